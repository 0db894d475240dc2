/*
 * Picks the XMPP account that a new room belongs to, and opens the pages for creating a room,
 * joining one or adding an account. load keeps the usable accounts and selects the first, and
 * select moves the choice. Both end in publish, which refreshes the list model and signals the
 * view. Creating and joining pass on only the selected account's id.
 */
#include "ui/xmpp/xmpp_room_action_state.h"

#include <QPointer>

namespace quillon::ui {
namespace {

using nlohmann::json;

std::optional<int64_t> id_of(const json& row) {
  const auto it = row.find("id");
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

}  // namespace

XmppRoomActionState::XmppRoomActionState(uikit::UiChannel& channel, XmppPageOpen open, QObject* parent)
    : QObject(parent), xmpp_(channel), open_(std::move(open)) {}

QVariantList XmppRoomActionState::accounts() const {
  QVariantList out;
  for (const json& row : accounts_) {
    const auto name = row.find("name");
    out.push_back(QVariantMap{
        {"id", QVariant::fromValue<qint64>(*id_of(row))},
        {"name", name != row.end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString()}});
  }
  return out;
}

// The model's keys are text, so id 7 is looked up as "7".
int XmppRoomActionState::selected_index() const {
  return selected_ ? account_model_.indexOfKey(QString::number(*selected_)) : -1;
}

QString XmppRoomActionState::selected_name() const {
  const int index = selected_index();
  return index < 0 ? QString() : account_model_.at(index).value(QStringLiteral("name")).toString();
}

void XmppRoomActionState::publish() {
  // The rows must be set before flags_ is updated, because selected_index() and selected_name()
  // read the model and not accounts_.
  account_model_.setRows(accounts());
  if (flags_.update({loaded(), account_picker(), no_account(), selected(), selected_index(), selected_name(), can_act()}))
    emit flagsChanged();
  if (texts_.update({error_})) emit textsChanged();
  emit changed();
}

void XmppRoomActionState::load() {
  xmpp_.snapshot([guard = QPointer(this)](Result<json> reply) {
    if (!guard) return;
    if (!reply.ok()) {
      // The accounts and the selection of the last good load stay in place.
      guard->error_ = QString::fromStdString(XmppService::errorText(reply.error()));
      guard->publish();
      return;
    }
    guard->snapshot_ = std::move(reply.value());
    guard->accounts_.clear();
    for (auto& row : XmppService::rows(guard->snapshot_->value("accounts", json()))) {
      // Dropping rows without an integer id is what lets accounts() dereference id_of(row)
      // unchecked.
      if (XmppService::configuredAccount(row) && id_of(row)) guard->accounts_.push_back(std::move(row));
    }
    guard->selected_ = guard->accounts_.empty() ? std::nullopt : id_of(guard->accounts_.front());
    guard->error_.clear();
    guard->publish();
  });
}

void XmppRoomActionState::select(qint64 id) {
  // An id that is not in the list changes nothing and signals nothing.
  for (const json& row : accounts_) {
    if (id_of(row) != id) continue;
    selected_ = id;
    publish();
    return;
  }
}

void XmppRoomActionState::addAccount() {
  // Needs a loaded snapshot, since the page is given its domain; a missing domain is passed as an
  // empty text.
  if (!snapshot_ || !open_) return;
  const auto domain = snapshot_->find("domain");
  const QString text =
      domain != snapshot_->end() && domain->is_string() ? QString::fromStdString(domain->get<std::string>()) : QString();
  open_(QString::fromLatin1(kXmppAccountRoute), {{"account", QVariant()}, {"defaultDomain", text}},
        [guard = QPointer(this)](QVariant) {
          // Loads again whatever the page's result was, which also puts the selection back to the
          // first account.
          if (guard) guard->load();
        });
}

void XmppRoomActionState::createRoom() {
  // selected_ is empty before the first load and when no account is usable.
  if (!selected_ || !open_) return;
  open_(QString::fromLatin1(kXmppRoomFormRoute), {{"profileId", QVariant::fromValue<qint64>(*selected_)}},
        [](QVariant) {});
}

void XmppRoomActionState::joinRoom() {
  if (!selected_ || !open_) return;
  open_(QString::fromLatin1(kXmppRoomsRoute), {{"profileId", QVariant::fromValue<qint64>(*selected_)}},
        [](QVariant) {});
}

}  // namespace quillon::ui
