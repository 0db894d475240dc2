#pragma once

// A routed page that requires its state: the state rides in the route's
// properties, named in the route's `required` list, and lives until the page
// has closed.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>

namespace quillon::ui {

// Sets `state` as the route's `property`, one its page requires.
void with_page_state(QVariantMap& properties, const QString& property, QObject* state);

// Keeps `state` with `owner` until the page closes; then the state is
// disposed of (when it has a dispose()) and deleted, and `closed` is told.
std::function<void(QVariant)> kept_until_closed(QObject* state, QObject* owner,
                                                std::function<void(QVariant)> closed);

// The pages whose states are made as their routes are pushed, from C++ or
// from a view, by the page's file name ("AboutScreen").
class PageStates {
 public:
  // From the route's properties (its `qml` and the pusher's arguments),
  // with the page's id as "pageId".
  using Make = std::function<QObject*(const QVariantMap& properties)>;
  void add(const QString& page, const QString& property, Make make);
  // Makes the state of page `id` when its page is in the table, unless the
  // pusher gave one.
  void fill(QObject* owner, int id, QVariantMap& properties, std::function<void(QVariant)>& done) const;

 private:
  struct Entry {
    QString property;
    Make make;
  };
  std::map<QString, Entry> pages_;
};

}  // namespace quillon::ui
