/*
 * Puts a custom accessible interface on the one item whose objectName is "dialKey0", by way of a
 * QAccessible factory. The factory returns null for any other object, which lets Qt go on to the
 * factories installed earlier. Since Qt caches one interface per object, adopt_zero_key also
 * evicts an interface of another class, so that the next query builds ours.
 */
#include "ui/dialer/keypad_accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillon::ui {

namespace {

// The "0" key: one button, its label from the item's accessibleLabel, with
// press and long-press actions that call the item's press() and longPress().
class ZeroKeyInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit ZeroKeyInterface(QQuickItem* item) : item_(item) {}

  // Qt's cache may hold the interface while the item goes away. The QPointer then turns null,
  // which is why the methods that use the item test it first.
  bool isValid() const override { return item_ != nullptr; }
  QObject* object() const override { return item_; }
  QWindow* window() const override { return item_ ? item_->window() : nullptr; }
  QAccessibleInterface* parent() const override {
    if (!item_) return nullptr;
    // Items in between may have no interface of their own, so the nearest ancestor that has one is
    // the parent, and failing that the window.
    for (QQuickItem* p = item_->parentItem(); p; p = p->parentItem()) {
      if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(p)) return i;
    }
    return item_->window() ? QAccessible::queryAccessibleInterface(item_->window()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!item_ || t != QAccessible::Name) return {};
    return item_->property("accessibleLabel").toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // In screen coordinates: item to scene, then scene to global through the window. Without a
  // window there is no position, hence an empty rectangle.
  QRect rect() const override {
    if (!item_ || !item_->window()) return {};
    const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    return QRect(item_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    s.invisible = item_ && !item_->isVisible();
    return s;
  }
  // Qt reaches the actions only through this cast; without it the key would offer none.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return {pressAction(), QString::fromLatin1(kLongPressAction)}; }
  void doAction(const QString& name) override {
    if (!item_) return;
    if (name == pressAction()) QMetaObject::invokeMethod(item_, "press");
    if (name == QLatin1String(kLongPressAction)) QMetaObject::invokeMethod(item_, "longPress");
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QQuickItem> item_;
};

QAccessibleInterface* zero_key_factory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item || item->objectName() != QLatin1String("dialKey0")) return nullptr;
  return new ZeroKeyInterface(item);
}

}  // namespace

void adopt_zero_key(QObject* item) {
  // Must come before the query: if nothing is cached yet, the query itself creates the interface
  // and should find our factory first.
  install_keypad_accessibility();
  if (!item) return;
  QAccessibleInterface* current = QAccessible::queryAccessibleInterface(item);
  if (current && !dynamic_cast<ZeroKeyInterface*>(current)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
  }
}

void install_keypad_accessibility() {
  // installFactory ignores a factory that is already in the list, so without the removal a
  // repeated call would leave ours behind those added since.
  QAccessible::removeFactory(zero_key_factory);
  QAccessible::installFactory(zero_key_factory);
}

}  // namespace quillon::ui
