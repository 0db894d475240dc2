/*
 * Holds one account's room list and turns it into filtered rows for a view. Timer ticks,
 * successful declines and closed chats lead to load(), which replaces the held rows and publishes
 * them; a filter change republishes the held rows without a request. Replies may come after the
 * object has gone, so each reply callback checks a QPointer before touching it, and dispose()
 * makes late replies change nothing the view shows.
 */
#include "ui/xmpp/xmpp_rooms_state.h"

#include <QPointer>

#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

QString text_of(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  // A missing key, a value that is not a string and a row that is not an object all give a null
  // QString; find() returns end() for non-objects.
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

XmppRoomsState::XmppRoomsState(uikit::UiChannel& channel, int64_t profile_id, XmppPagePush push,
                               std::chrono::milliseconds poll, QObject* parent)
    : QObject(parent), xmpp_(channel), profile_id_(profile_id), push_(std::move(push)) {
  timer_.setInterval(poll);
  connect(&timer_, &QTimer::timeout, this, [this] { load(); });
  discover();
  timer_.start();
}

QVariantList XmppRoomsState::rooms() const {
  const QString needle = filter_.toLower();
  QVariantList out;
  for (const auto& row : rows_) {
    const QString name = text_of(row, "name");
    const QString jid = text_of(row, "jid");
    // A match may span the joining space: name "Lab" and address "lab@x" give "lab lab@x", which
    // holds "b la".
    if (!needle.isEmpty() && !(name.toLower() + ' ' + jid.toLower()).contains(needle)) continue;
    out.push_back(QVariantMap{{"jid", jid},
                              {"name", name},
                              {"title", name.isEmpty() ? jid : name},
                              {"invitedBy", text_of(row, "invitedBy")},
                              {"reason", text_of(row, "reason")},
                              {"state", text_of(row, "state")}});
  }
  return out;
}

void XmppRoomsState::publish() {
  // The model is filled before any signal goes out, so a handler that reads the rows sees the new
  // ones.
  room_model_.setRows(rooms());
  if (texts_.update({filter_, error_})) emit textsChanged();
  if (flags_.update({busy_})) emit flagsChanged();
  emit changed();
}

void XmppRoomsState::setFilter(const QString& text) {
  if (text == filter_) return;
  filter_ = text;
  publish();
}

void XmppRoomsState::fail(const AppError& e) {
  error_ = QString::fromStdString(XmppService::errorText(e));
  publish();
}

void XmppRoomsState::dispose() {
  disposed_ = true;
  timer_.stop();
}

void XmppRoomsState::load(std::function<void()> done) {
  // One listing at a time.
  if (loading_ || disposed_) {
    // With a listing already under way, done runs at once, before that listing's rows have
    // arrived. Callers may rely on being called, not on fresh rows.
    if (done) done();
    return;
  }
  loading_ = true;
  xmpp_.command({{"op", "rooms"}, {"profileId", profile_id_}, {"browse", true}},
                [guard = QPointer(this), done = std::move(done)](Result<nlohmann::json> reply) {
                  if (!guard) return;
                  // Cleared before publishing, so a handler that calls load() from a signal is not
                  // turned away.
                  guard->loading_ = false;
                  if (guard->disposed_) return;
                  if (reply.ok()) {
                    // An earlier error stays until the next join.
                    guard->rows_ = XmppService::rows(reply.value().value("rooms", nlohmann::json()));
                    guard->publish();
                  } else {
                    guard->fail(reply.error());
                  }
                  // Runs after a failed listing too, so discover() still sends its request then.
                  if (done) done();
                });
}

void XmppRoomsState::discover() {
  load([this, guard = QPointer(this)] {
    if (!guard) return;
    // A successful reply needs no handling: rows change only through load(), so rooms found here
    // appear with a later listing.
    xmpp_.command({{"op", "discoverRooms"}, {"profileId", profile_id_}}, [guard](Result<nlohmann::json> reply) {
      if (guard && !guard->disposed_ && !reply.ok()) guard->fail(reply.error());
    });
  });
}

void XmppRoomsState::join(const QString& text) {
  const QString address = text.trimmed();
  if (busy_ || disposed_ || address.isEmpty()) return;
  // Stays set until finish(), which also covers the time the chat is open, so a second join is
  // ignored until then.
  busy_ = true;
  error_.clear();
  publish();
  xmpp_.command({{"op", "joinRoom"}, {"profileId", profile_id_}, {"jid", address.toStdString()}},
                [guard = QPointer(this)](Result<nlohmann::json> reply) {
                  if (!guard || guard->disposed_) return;
                  auto finish = [guard] {
                    if (!guard) return;
                    guard->busy_ = false;
                    guard->publish();
                  };
                  if (!reply.ok()) {
                    guard->fail(reply.error());
                    return finish();
                  }
                  const QString jid = text_of(reply.value(), "jid");
                  // Runs once the chat has closed, or at once when there is no push callback. The
                  // state may have been deleted meanwhile, hence the new guard check.
                  auto after_chat = [guard, finish] {
                    if (!guard) return;
                    guard->load();
                    finish();
                  };
                  if (!guard->push_) return after_chat();
                  guard->push_(QStringLiteral("/xmpp-chat"),
                               {{"jid", jid}, {"profileId", QVariant::fromValue<qint64>(guard->profile_id_)}, {"room", true}},
                               after_chat);
                });
}

void XmppRoomsState::decline(const QString& jid) {
  xmpp_.command({{"op", "declineRoom"}, {"profileId", profile_id_}, {"jid", jid.toStdString()}},
                [guard = QPointer(this)](Result<nlohmann::json> reply) {
                  if (!guard || guard->disposed_) return;
                  if (!reply.ok()) return guard->fail(reply.error());
                  // The row is not removed here; it goes when a listing no longer holds it. If one
                  // is already running this call does nothing, and the next tick lists again.
                  guard->load();
                });
}

}  // namespace quillon::ui
