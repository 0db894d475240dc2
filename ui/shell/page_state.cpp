/*
 * Gives a routed page its state object as the route is pushed. PageStates::fill finds the page by
 * its file name, has the registered maker build the state, puts it into the route's properties and
 * wraps the route's close callback. Calling that callback ends the state's life and then passes
 * the result on.
 */
#include "ui/shell/page_state.h"

#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace quillon::ui {

void with_page_state(QVariantMap& properties, const QString& property, QObject* state) {
  properties.insert(property, QVariant::fromValue(state));
  QStringList required = properties.value(QStringLiteral("required")).toStringList();
  if (!required.contains(property)) required.append(property);
  properties.insert(QStringLiteral("required"), required);
}

std::function<void(QVariant)> kept_until_closed(QObject* state, QObject* owner,
                                                std::function<void(QVariant)> closed) {
  // The page only reads it: the script engine must not collect it first.
  QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
  state->setParent(owner);
  // The QPointer goes null if the owner dies first and takes its child state with it; `closed` is
  // still called then.
  return [state = QPointer(state), closed = std::move(closed)](QVariant result) {
    if (state) {
      if (state->metaObject()->indexOfMethod("dispose()") >= 0) QMetaObject::invokeMethod(state, "dispose");
      // Deferred to the event loop, so `closed` below runs before the state is gone.
      state->deleteLater();
    }
    if (closed) closed(result);
  };
}

void PageStates::add(const QString& page, const QString& property, Make make) {
  pages_[page] = {property, std::move(make)};
}

void PageStates::fill(QObject* owner, int id, QVariantMap& properties, std::function<void(QVariant)>& done) const {
  // For example "qrc:/a/AboutScreen.qml" gives "AboutScreen.qml", then the key "AboutScreen".
  const QString file = QUrl(properties.value(QStringLiteral("qml")).toString()).fileName();
  if (!file.endsWith(QLatin1String(".qml"))) return;
  const auto it = pages_.find(file.chopped(4));
  if (it == pages_.end() || properties.contains(it->second.property)) return;
  // `pageId` goes into a copy, so the maker sees it and the page does not.
  QVariantMap made_from = properties;
  made_from.insert(QStringLiteral("pageId"), id);
  QObject* state = it->second.make(made_from);
  if (!state) return;
  with_page_state(properties, it->second.property, state);
  done = kept_until_closed(state, owner, std::move(done));
}

}  // namespace quillon::ui
