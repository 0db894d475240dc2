/*
 * Gives items that carry the marker property an accessible button interface. Qt asks
 * action_factory for an object's interface; a null answer leaves other objects to the remaining
 * factories. The interface keeps no state of its own: each query reads the item's properties, and
 * actions go back to the item as methods invoked by name. adopt_accessible_action() handles items
 * for which Qt already holds another interface.
 */
#include "ui/controls/action_accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillon::ui {

namespace {

// Only AccessibleAction declares it.
constexpr char kMarker[] = "accessibleActionNode";

// The lookup includes inherited properties, so types derived from the marked one count too. Null
// gives false.
bool is_action_item(const QObject* object) {
  return object && object->metaObject()->indexOfProperty(kMarker) >= 0;
}

// One button: its name, checked and selected states from the item's
// properties; press and long press only while the item offers them.
class ActionInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit ActionInterface(QQuickItem* item) : item_(item) {}

  bool isValid() const override { return item_ != nullptr; }
  QObject* object() const override { return item_; }
  QWindow* window() const override { return item_ ? item_->window() : nullptr; }
  QAccessibleInterface* parent() const override {
    if (!item_) return nullptr;
    // Ancestors without an interface are skipped, so the button hangs under the nearest one that
    // has one, or else under the window.
    for (QQuickItem* p = item_->parentItem(); p; p = p->parentItem()) {
      if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(p)) return i;
    }
    return item_->window() ? QAccessible::queryAccessibleInterface(item_->window()) : nullptr;
  }
  // The content inside reads as part of the button.
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!item_ || t != QAccessible::Name) return {};
    return item_->property("accessibleName").toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!item_ || !item_->window()) return {};
    // For a scaled or rotated item this is the bounding rectangle in the scene, which is then
    // moved to screen coordinates.
    const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!item_) return s;
    const bool actionable = flag("actionable");
    s.disabled = !item_->isEnabled() || !flag("accessibleEnabled");
    s.focusable = actionable;
    s.focused = item_->hasActiveFocus();
    // An item at zero opacity still reports isVisible(), hence the separate test.
    s.invisible = !item_->isVisible() || !item_->window() || !item_->window()->isVisible() ||
                  qFuzzyIsNull(item_->opacity());
    const QVariant toggled = item_->property("toggled");
    // A missing or null toggled means a plain button; toggled false means a checkable one that is
    // unchecked.
    s.checkable = toggled.isValid() && !toggled.isNull();
    s.checked = toggled.toBool();
    s.selected = item_->property("selected").toBool();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Without this cast Qt would not find the actions below.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (flag("actionable")) names << pressAction();
    if (flag("longPressable")) names << QString::fromLatin1(kLongPressAction);
    return names;
  }
  void doAction(const QString& name) override {
    if (!item_) return;
    // The flags are tested again because the item may have changed since the names were listed.
    if (name == pressAction() && flag("actionable")) QMetaObject::invokeMethod(item_, "accessiblePress");
    if (name == QLatin1String(kLongPressAction) && flag("longPressable")) {
      QMetaObject::invokeMethod(item_, "accessibleLongPress");
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // False for a destroyed or disabled item and for a property it lacks, as an invalid QVariant
  // converts to false.
  bool flag(const char* name) const { return item_ && item_->isEnabled() && item_->property(name).toBool(); }

  // Becomes null when the item is destroyed, which may happen while Qt still holds this interface;
  // methods that read the item test it first.
  QPointer<QQuickItem> item_;
};

QAccessibleInterface* action_factory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!is_action_item(item)) return nullptr;
  // Qt's interface cache takes ownership, hence the bare new.
  return new ActionInterface(item);
}

}  // namespace

// Installs first, so that a query for an item without an interface already reaches our factory. If
// the cache holds a foreign interface, deleting it makes the next query ask the factories again.
void adopt_accessible_action(QObject* item) {
  install_action_accessibility();
  if (!is_action_item(item)) return;
  QAccessibleInterface* current = QAccessible::queryAccessibleInterface(item);
  if (current && !dynamic_cast<ActionInterface*>(current)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
  }
}

void install_action_accessibility() {
  // Qt ignores a factory that is already installed and asks the latest one first; removing it
  // first moves it back to the front.
  QAccessible::removeFactory(action_factory);
  QAccessible::installFactory(action_factory);
}

}  // namespace quillon::ui
