/*
 * Routes a new page to the detail pane's stack while that stack has a view, and to the app's stack
 * otherwise. A scope's push hands the scope itself to DesktopNavigation::push, where one overload
 * picks the stack and the other does the pushing. Scopes get their stacks and pane mode from
 * outside through set and set_app_pages, and changed makes QML bindings read them again.
 */
#include "ui/desktop/desktop_navigation.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace quillon::ui {

void DesktopNavigationScope::set(PageStack* detail, bool two_pane) {
  // The outer scope never shows two panes.
  two_pane = two_pane && in_detail_pane_;
  if (detail_ == detail && two_pane_ == two_pane) return;
  detail_ = detail;
  two_pane_ = two_pane;
  // Both fields are stored before the signal, so a handler reads a matching pair.
  emit changed();
}

int DesktopNavigationScope::push(const QString& route, const QVariantMap& properties, bool animated) {
  if (!app_pages_) return 0;
  return DesktopNavigation::push(this, *app_pages_, route, properties, {}, animated);
}

QObject* DesktopNavigationScope::instantiate(QQmlComponent* component, const QVariantMap& properties,
                                            QObject* parent) {
  if (!component) return nullptr;
  QQmlContext* outer = component->creationContext();
  if (!outer) outer = qmlContext(this);
  if (!outer && qmlEngine(component)) outer = qmlEngine(component)->rootContext();
  if (!outer) return nullptr;
  auto* context = new QQmlContext(outer);
  // Must precede beginCreate, so that the new object's bindings can resolve the name.
  context->setContextProperty(QStringLiteral("desktopNavigation"), this);
  QObject* object = component->beginCreate(context);
  if (!object) {
    delete context;
    return nullptr;
  }
  // Goes between beginCreate and completeCreate, so Component.onCompleted already sees these
  // values.
  component->setInitialProperties(object, properties);
  // From here the context is deleted with the object; the failure path above has to delete it by
  // hand.
  context->setParent(object);
  if (parent) object->setParent(parent);
  auto* item = qobject_cast<QQuickItem*>(object);
  if (auto* parent_item = qobject_cast<QQuickItem*>(parent); item && parent_item) item->setParentItem(parent_item);
  component->completeCreate();
  // The view destroys it when it is done with it.
  QQmlEngine::setObjectOwnership(object, QQmlEngine::JavaScriptOwnership);
  return object;
}

int DesktopNavigation::push(PageStack* detail, bool inside_detail, PageStack& app, const QString& route,
                            const QVariantMap& properties, std::function<void(QVariant)> done, bool animated) {
  if (!detail) return app.push(route, properties, animated, std::move(done));
  // A caller outside the pane starts afresh: with two pages open, its push leaves one, while a
  // push from inside makes three.
  if (!inside_detail) detail->popToFirst();
  return detail->push(route, properties, animated, std::move(done));
}

int DesktopNavigation::push(const DesktopNavigationScope* scope, PageStack& app, const QString& route,
                            const QVariantMap& properties, std::function<void(QVariant)> done, bool animated) {
  PageStack* detail = scope && scope->detail() && scope->detail()->exists() ? scope->detail() : nullptr;
  return push(detail, scope && scope->in_detail_pane(), app, route, properties, std::move(done), animated);
}

}  // namespace quillon::ui
