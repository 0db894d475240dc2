/*
 * Holds the state of one XMPP conversation page, for a contact or a room. A timer calls load(),
 * which fetches messages and room data from the engine and replaces the cached rows; publish()
 * then derives the view's rows from them and emits the change signals. Joining, sending and
 * deleting go through command() or the attachment store and reload after success, so the engine
 * stays the source of truth. Replies can arrive after the page is gone, so the callbacks that
 * touch it hold a QPointer and test it first. Nothing is fetched until start(), and dispose() ends
 * the work for good.
 */
#include "ui/xmpp/xmpp_chat_screen_state.h"

#include <algorithm>

#include <QByteArray>
#include <QJSEngine>
#include <QPointer>
#include <QUrl>

#include <cstdio>

#include "ui/desktop/list_deletion.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/attachments/xmpp_attachment.h"
#include "ui/messaging/chat/attachment_preview_loader.h"
#include "ui/messaging/sip/sip_message_controls.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Missing keys and values of another type both give an empty string. The library's own value()
// would throw on a wrong type, which one odd row from the engine could trigger.
std::string text_of(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Flags arrive as numbers, so 1 and 1.0 count as set. A missing key, any other number and a JSON
// true count as unset.
bool is_one(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number() && it->get<double>() == 1;
}

bool blank(const std::string& t) { return t.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The sentence under a failed send or pick.
std::string compose_error(const AppError& e) {
  switch (e.kind) {
    // These kinds carry a sentence meant for the user, such as the one pick() builds for several
    // files. Other kinds are translated by userFacingError().
    case AppError::Kind::kFormat:
    case AppError::Kind::kAttachmentSize:
    case AppError::Kind::kAttachmentType:
    case AppError::Kind::kHttp:
      return e.message;
    default:
      return userFacingError(e);
  }
}

}  // namespace

// The service is built from the member inputs_, as the parameter has already been moved from;
// inputs_ must therefore be declared before service_, and the channel must not be null. The
// closing publish() gives the view initial values before any reply.
XmppChatScreenState::XmppChatScreenState(XmppChatScreenInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), service_(*inputs_.channel) {
  poll_.setInterval(inputs_.poll);
  connect(&poll_, &QTimer::timeout, this, &XmppChatScreenState::load);
  connect(this, &XmppChatScreenState::changed, this, &XmppChatScreenState::trace);
  publish();
}

XmppChatScreenState::~XmppChatScreenState() { dispose(); }

// Works once, and not after dispose(). The first load runs at once so that the page does not stay
// empty for a whole poll interval.
void XmppChatScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  // Pending previews retry only while the application is in the foreground.
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      for (auto& [id, tile] : tiles_) tile->setForeground(state == AppLifecycle::kResumed);
    });
  }
  load();
  openConversation();
  poll_.start();
}

// The destructor calls this too, so a second call does nothing. The timer and the lifecycle signal
// are cut first, so they start no new work while the upload is cancelled and the tiles close. The
// tiles stay owned by tiles_ until destruction.
void XmppChatScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  poll_.stop();
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  if (transfer_) transfer_->cancel();
  // The view lets go of the tiles when the garbage collector gets to it; a
  // save of theirs ends with the page.
  for (auto& [id, tile] : tiles_) tile->close();
}

// For a contact the loaded buddy record wins over the name the page was opened with, so the result
// can change after a load. The address is the last resort.
std::string XmppChatScreenState::peer_name() const {
  if (inputs_.room) return XmppService::roomName(!inputs_.name.empty() ? inputs_.name : inputs_.jid);
  if (buddy_) return XmppService::buddyName(*buddy_);
  return !inputs_.name.empty() ? inputs_.name : inputs_.jid;
}

bool XmppChatScreenState::room_busy() const {
  return room_state_ == "Joining" || room_state_ == "Configuring" || room_state_ == "Loading";
}

// Picking and sending exclude each other, so the pending file cannot be swapped during an upload.
// In a room the state must be exactly "Joined"; "Joining" is not enough.
bool XmppChatScreenState::can_compose() const {
  return !sending_ && !picking_ && (!inputs_.room || room_state_ == "Joined");
}

void XmppChatScreenState::command(const json& c, std::function<void(Result<json>)> done) {
  service_.command(c, std::move(done));
}

void XmppChatScreenState::notify(const std::string& text) {
  if (inputs_.notify) inputs_.notify(text);
}

void XmppChatScreenState::actionFailed(const AppError& error) {
  if (shown()) notify(XmppService::errorText(error));
}

// Runs one load at a time: a tick that arrives during a load is dropped, not queued. A contact
// needs one command, while a room needs messages, snapshot and rooms in turn. Results are applied
// together in loaded(), so the view does not see new messages with an old room state.
void XmppChatScreenState::load() {
  if (loading_ || !shown()) return;
  if (inputs_.lifecycle && inputs_.lifecycle->state() == AppLifecycle::kPaused) return;
  loading_ = true;
  auto guard = QPointer(this);
  auto failed = [guard](const AppError& e) {
    if (!guard) return;
    // Cleared before the shown() test, since a reply that is otherwise ignored must not leave
    // later loads blocked.
    guard->loading_ = false;
    if (!guard->shown()) return;
    guard->error_ = XmppService::errorText(e);
    // Replaces just the initial wait. A state already known, such as "Joined", survives a failed
    // poll, so a brief error does not lock the composer.
    if (guard->room_state_ == "Loading") guard->room_state_ = "Unable to load room";
    guard->publish();
  };
  auto loaded = [guard](json reply, std::optional<json> room, std::optional<std::vector<json>> roster) {
    if (!guard) return;
    XmppChatScreenState& s = *guard;
    s.loading_ = false;
    if (!s.shown()) return;
    s.error_.reset();
    s.messages_ = XmppService::rows(reply.value("messages", json()));
    const auto buddy = reply.find("buddy");
    s.buddy_ = buddy != reply.end() && buddy->is_object() ? std::optional<json>(*buddy) : std::nullopt;
    s.photo_ = s.buddy_ ? QString::fromStdString(XmppService::buddyImageUrl(*s.buddy_)) : QString();
    if (s.inputs_.room) {
      s.room_row_ = room;
      const std::string state = room ? text_of(*room, "state") : std::string();
      // A room that is absent from the engine's list, or listed without a state, counts as not
      // joined.
      s.room_state_ = state.empty() ? "Not joined" : state;
      // No value means that the snapshot failed, and the old roster is kept. An empty list is a
      // real answer and clears it.
      if (roster) s.roster_ = std::move(*roster);
    }
    s.publish();
  };
  command(xmpp_commands::messages(inputs_.profile_id, inputs_.jid, inputs_.room),
          [guard, failed, loaded](Result<json> reply) {
            if (!guard) return;
            if (!reply.ok()) return failed(reply.error());
            if (!guard->inputs_.room) return loaded(std::move(reply.value()), std::nullopt, std::nullopt);
            guard->service_.snapshot([guard, failed, loaded, messages = std::move(reply.value())](Result<json> snap) {
              if (!guard) return;
              std::optional<std::vector<json>> roster;
              // A failed snapshot does not fail the load, because the roster supplies names and
              // photos while messages and room state come from the other two replies.
              if (snap.ok()) {
                roster.emplace();
                for (auto& row : XmppService::rows(snap.value().value("roster", json()))) {
                  const auto id = row.find("profileId");
                  if (id != row.end() && id->is_number_integer() && id->get<int64_t>() == guard->inputs_.profile_id) {
                    roster->push_back(std::move(row));
                  }
                }
              }
              guard->command(xmpp_commands::rooms(guard->inputs_.profile_id),
                             [guard, failed, loaded, messages, roster](Result<json> rooms) {
                               if (!guard) return;
                               if (!rooms.ok()) return failed(rooms.error());
                               std::optional<json> found;
                               for (auto& row : XmppService::rows(rooms.value().value("rooms", json()))) {
                                 if (text_of(row, "jid") == guard->inputs_.jid) {
                                   found = std::move(row);
                                   break;
                                 }
                               }
                               loaded(messages, std::move(found), roster);
                             });
            });
          });
}

// Asks for history on opening, and for a room joins first if needed. Each path that still has a
// page ends in history(), including a failed room list or a failed join, so that stored messages
// can appear even when joining does not work.
void XmppChatScreenState::openConversation() {
  auto guard = QPointer(this);
  auto history = [guard] {
    if (!guard || !guard->shown()) return;
    // The reply is ignored on purpose; rows reach the page through load().
    guard->command(xmpp_commands::history(guard->inputs_.profile_id, guard->inputs_.jid, guard->inputs_.room),
                   [](Result<json>) {});
  };
  if (!inputs_.room) return history();
  command(xmpp_commands::rooms(inputs_.profile_id), [guard, history](Result<json> rooms) {
    if (!guard) return;
    if (!rooms.ok()) {
      guard->actionFailed(rooms.error());
      return history();
    }
    std::string state;
    for (const auto& row : XmppService::rows(rooms.value().value("rooms", json()))) {
      if (text_of(row, "jid") != guard->inputs_.jid) continue;
      state = text_of(row, "state");
      break;
    }
    // A join that is done or under way must not be started again. For any other state, including a
    // room missing from the list, the join goes ahead.
    if (state == "Joined" || state == "Joining" || state == "Configuring" || !guard->shown()) return history();
    guard->command(xmpp_commands::joinRoom(guard->inputs_.profile_id, guard->inputs_.jid),
                   [guard, history](Result<json> joined) {
                     if (!guard) return;
                     if (!joined.ok()) guard->actionFailed(joined.error());
                     else guard->load();
                     history();
                   });
  });
}

void XmppChatScreenState::join() {
  if (!shown() || !inputs_.room) return;
  command(xmpp_commands::joinRoom(inputs_.profile_id, inputs_.jid), [guard = QPointer(this)](Result<json> r) {
    if (!guard) return;
    if (!r.ok()) return guard->actionFailed(r.error());
    guard->load();
  });
}

void XmppChatScreenState::setComposerText(const QString& text) {
  const std::string t = text.toStdString();
  // Equal text emits nothing, which stops a text field bound both ways from setting and signalling
  // in a loop.
  if (t == composer_) return;
  composer_ = t;
  emit composerChanged();
}

// Creates the store on first use and keeps it for the page, so what it remembers from one send is
// there for the next. The result is null when no factory was supplied, and callers must allow for
// that.
AttachmentPreviewRepository* XmppChatScreenState::attachments() {
  if (!store_ && inputs_.attachments) {
    store_ = inputs_.attachments(
        [guard = QPointer(this)](const json& c, std::function<void(Result<json>)> done) {
          // The store still gets an answer when the page is gone; dropping the callback would
          // leave its operation waiting.
          if (!guard) return done(AppError::of(AppError::Kind::kOther, kXmppActionFailed));
          guard->command(c, std::move(done));
        },
        inputs_.profile_id, inputs_.room);
  }
  return store_.get();
}

// Sends either the text alone or the pending file with the text as its caption, which may be
// blank. Both paths end in finished(), which lifts the sending state that can_compose() checks.
void XmppChatScreenState::send() {
  if (!shown() || !can_compose() || (blank(composer_) && !pending_)) return;
  sending_ = true;
  publish();
  auto guard = QPointer(this);
  auto finished = [guard](std::optional<AppError> error) {
    if (!guard) return;
    guard->transfer_.reset();
    if (!guard->shown()) return;
    if (!error) {
      // Text and file are cleared on success alone, so after a failure or a cancellation the user
      // can send the same draft again.
      guard->composer_.clear();
      guard->pending_.reset();
      emit guard->composerChanged();
    } else if (!is_transfer_cancelled(*error)) {
      // A cancelled transfer does not get here, as the user asked for it and needs no message.
      guard->notify(compose_error(*error));
    }
    guard->sending_ = false;
    guard->publish();
    if (!error) guard->load();
  };
  if (!pending_) {
    command(xmpp_commands::send(inputs_.profile_id, inputs_.jid, inputs_.room, composer_), [finished](Result<json> r) {
      r.ok() ? finished(std::nullopt) : finished(r.error());
    });
    return;
  }
  // The token must exist before the store starts, since cancelUpload() and dispose() reach the
  // running transfer through it.
  transfer_ = TransferCancellation::make();
  progress_ = 0;
  AttachmentPreviewRepository* store = attachments();
  if (!store) return finished(AppError::of(AppError::Kind::kOther, ""));
  store->sendAttachments(
      inputs_.jid, composer_, {*pending_}, transfer_,
      [guard](double progress) {
        if (!guard || !guard->shown()) return;
        guard->progress_ = progress;
        guard->publish();
      },
      [finished](Result<MessageEntry> r) { r.ok() ? finished(std::nullopt) : finished(r.error()); });
}

// Any kind other than "images" or "videos" opens the general file picker. The picking state is
// published before the picker opens, so the composer is locked while it is up.
void XmppChatScreenState::pick(const QString& kind) {
  if (!shown() || !can_compose() || !inputs_.files) return;
  const MessageFileKind k = kind == "images"   ? MessageFileKind::images
                            : kind == "videos" ? MessageFileKind::videos
                                               : MessageFileKind::files;
  if (!picker_) picker_ = std::make_unique<MessageFilePicker>(*inputs_.files);
  picking_ = true;
  publish();
  picker_->pick(k, [guard = QPointer(this)](Result<std::vector<AttachmentDraft>> r) {
    if (!guard) return;
    XmppChatScreenState& s = *guard;
    s.picking_ = false;
    if (!s.shown()) return;
    if (!r.ok()) {
      s.notify(compose_error(r.error()));
    } else if (r.value().size() > 1) {
      // Several files are refused as a whole instead of silently taking the first. An empty result
      // changes nothing, so a file picked earlier stays pending.
      s.notify(compose_error(AppError::of(AppError::Kind::kFormat, "Choose one attachment at a time.")));
    } else if (r.value().size() == 1) {
      s.pending_ = r.value().front();
      s.progress_ = 0;
    }
    s.publish();
  });
}

// An empty map tells the view that no file is pending. Cancelling is offered while a send is
// running and its progress is below 1; at 1 the store has reported the work as complete.
QVariantMap XmppChatScreenState::pending() const {
  if (!pending_) return {};
  return {{"fileName", QString::fromStdString(pending_->filename)},
          {"contentType", QString::fromStdString(pending_->content_type)},
          {"sizeText", QString::fromStdString(attachment_size_label(pending_->byte_size))},
          {"path", QString::fromStdString(pending_->path)},
          {"url", QUrl::fromLocalFile(QString::fromStdString(pending_->path))},
          {"canCancel", sending_ && progress_ < 1}};
}

void XmppChatScreenState::removePending() {
  // During a send the file belongs to the transfer, and cancelUpload() is the way to stop it.
  if (sending_) return;
  pending_.reset();
  publish();
}

void XmppChatScreenState::cancelUpload() {
  // This just signals the token. The sending state ends later, when the store reports the
  // cancellation and send()'s finished() runs.
  if (transfer_) transfer_->cancel();
}

void XmppChatScreenState::deleteMessage(const QVariant& id) {
  if (!shown()) return;
  const int64_t message = id.toLongLong();
  command(xmpp_commands::deleteMessage(message, inputs_.profile_id, inputs_.jid, inputs_.room),
          [guard = QPointer(this), message](Result<json> r) {
            if (!guard) return;
            if (!r.ok()) return guard->actionFailed(r.error());
            if (!guard->shown()) return;
            // The row is erased here as well as reloaded, because load() returns at once if
            // another load is running and the deleted message would stay visible until a later
            // poll.
            std::erase_if(guard->messages_, [&](const json& m) { return m.value("id", json()) == json(message); });
            guard->publish();
            guard->load();
          });
}

// The page knows its conversation by address, but the engine deletes by id, so the id is looked up
// in a fresh snapshot before the user is asked.
void XmppChatScreenState::deleteConversation() {
  if (!shown() || !delete_conversation_enabled()) return;
  auto guard = QPointer(this);
  service_.snapshot([guard](Result<json> snap) {
    if (!guard || !guard->shown()) return;
    if (!snap.ok()) return guard->actionFailed(snap.error());
    XmppChatScreenState& s = *guard;
    std::optional<int64_t> id;
    for (const auto& row : XmppService::rows(snap.value().value("conversations", json()))) {
      const auto profile = row.find("profileId");
      const auto row_id = row.find("id");
      // All of transport, profile, address and group flag must match. The address alone is not
      // enough, since two profiles may hold a conversation with the same contact.
      if (!is_one(row, "xmpp") || profile == row.end() || *profile != json(s.inputs_.profile_id) ||
          text_of(row, "jid") != s.inputs_.jid || is_one(row, "group") != s.inputs_.room || row_id == row.end() ||
          !row_id->is_number_integer()) {
        continue;
      }
      id = row_id->get<int64_t>();
      break;
    }
    // No stored conversation means there is nothing to confirm, so the page just refreshes.
    if (!id) return s.load();
    auto confirmed = [guard, id = *id](bool yes) {
      if (!yes || !guard || !guard->shown()) return;
      guard->command(xmpp_commands::deleteConversation(id, guard->inputs_.profile_id, guard->inputs_.jid),
                     [guard](Result<json> r) {
                       if (!guard) return;
                       if (!r.ok()) return guard->actionFailed(r.error());
                       if (guard->shown()) emit guard->closeRequested(QVariant());
                     });
    };
    // Without a navigator the question cannot be asked, and that counts as a no.
    if (!s.inputs_.navigator) return confirmed(false);
    confirmListDeletion(*s.inputs_.navigator, "Delete conversation?",
                        "This deletes the conversation history on this device.", std::move(confirmed));
  });
}

void XmppChatScreenState::openRoomDetails() {
  if (!shown() || !inputs_.room || !inputs_.roomDetails) return;
  inputs_.roomDetails(inputs_.profile_id, inputs_.jid, [guard = QPointer(this)](QVariant result) {
    if (!guard || !guard->shown()) return;
    // A true result closes this page too and is passed on to whoever opened it. The type is
    // checked first because toBool() would also accept a non-zero number or most non-empty
    // strings. Any other result reloads the room.
    if (result.typeId() == QMetaType::Bool && result.toBool()) return emit guard->closeRequested(true);
    guard->load();
  });
}

QString XmppChatScreenState::room_nick() const {
  return room_row_ ? QString::fromStdString(text_of(*room_row_, "nick")) : QString();
}

QVariantList XmppChatScreenState::room_participants() const {
  QVariantList out;
  if (!room_row_) return out;
  const auto list = room_row_->find("participants");
  if (list == room_row_->end() || !list->is_array()) return out;
  for (const json& p : *list) {
    if (p.is_string()) out.push_back(QString::fromStdString(p.get<std::string>()));
  }
  return out;
}

QVariantList XmppChatScreenState::room_roster() const {
  QVariantList out;
  for (const json& row : roster_) {
    out.push_back(QVariantMap{{"jid", QString::fromStdString(text_of(row, "jid"))},
                              {"name", QString::fromStdString(text_of(row, "name"))},
                              {"imageHex", QString::fromStdString(text_of(row, "imageHex"))}});
  }
  return out;
}

// Returns one model per attachment id and reuses it across polls, so download and preview state is
// not lost when the rows are rebuilt. A known tile is given the latest record and is still
// returned once its message has gone. An unknown id without a message gives null.
MessageAttachmentTileModel* XmppChatScreenState::attachmentTile(const QString& attachmentId) {
  const std::string id = attachmentId.toStdString();
  std::shared_ptr<XmppAttachment> record;
  for (const json& row : messages_) {
    auto parsed = XmppAttachment::parse(text_of(row, "text"));
    if (parsed && parsed->attachment.attachment_id == id) {
      record = std::make_shared<XmppAttachment>(std::move(parsed->attachment));
      break;
    }
  }
  if (auto it = tiles_.find(id); it != tiles_.end()) {
    if (record) it->second->setAttachment(std::move(record), attachments());
    return it->second.get();
  }
  if (!record) return nullptr;
  auto tile = std::make_unique<MessageAttachmentTileModel>(std::move(record), attachments(), inputs_.save.get(),
                                                           [guard = QPointer(this)](const std::string& t) {
                                                             if (guard) guard->notify(t);
                                                           });
  // A page without a lifecycle source is treated as being in the foreground; otherwise its
  // previews would not retry.
  tile->setForeground(!inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed);
  tile->setRouteCurrent(route_current_);
  // A parentless object returned to QML may be claimed and deleted by the JavaScript engine. The
  // tile belongs to tiles_, so that would free it twice.
  QJSEngine::setObjectOwnership(tile.get(), QJSEngine::CppOwnership);
  return (tiles_[id] = std::move(tile)).get();
}

void XmppChatScreenState::setRouteCurrent(bool current) {
  // Stored as well as forwarded, because tiles created later take their initial value from it.
  route_current_ = current;
  for (auto& [id, tile] : tiles_) tile->setRouteCurrent(current);
}

// Prints the page state to standard output when the environment variable is set, which is looked
// up once per process. Output equal to the last one is skipped, so idle polling does not repeat
// it.
void XmppChatScreenState::trace() {
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  if (!on || !shown()) return;
  // Line breaks in a message become spaces, which keeps every row on one line of the trace.
  const auto flat = [](QString t) { return t.replace('\n', ' ').replace('\r', ' ').toStdString(); };
  std::string text = "QV_XMPP_CHAT jid=" + inputs_.jid + " state=" + room_state_ +
                     " picking=" + (picking_ ? "1" : "0") + " sending=" + (sending_ ? "1" : "0") +
                     " pending=" + (pending_ ? pending_->filename : std::string()) + "\n";
  for (const QVariant& row : messages()) {
    const QVariantMap m = row.toMap();
    text += "QV_XMPP_CHAT row out=" + std::string(m.value("outgoing").toBool() ? "1" : "0") +
            " delivered=" + (m.value("delivered").toBool() ? "1" : "0") +
            " file=" + flat(m.value("attachment").toMap().value("fileName").toString()) +
            " text=" + flat(m.value("text").toString()) + "\n";
  }
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Call this after any change to the state. It refreshes the row model, emits the narrower signals
// for the groups whose update() returns true, and then emits changed() in every case, which also
// runs trace().
void XmppChatScreenState::publish() {
  QVariantList rows = messages();
  // Grouping and day marks are worked out in time order inside messages() and travel with the
  // rows, so the reversal must come after them. The view then gets the newest row first.
  std::reverse(rows.begin(), rows.end());
  message_model_.setRows(rows);
  if (texts_.update({title(), photo(), room_state(), error(), room_nick()})) emit textsChanged();
  if (flags_.update({room_status_shown(), room_busy(), sending(), picking(), can_compose(), delete_conversation_enabled()}))
    emit flagsChanged();
  if (pending_notice_.update({pending(), progress()})) emit pendingChanged();
  if (room_people_.update({room_participants(), room_roster()})) emit roomPeopleChanged();
  emit changed();
}

// Works in two passes: identities and dates are gathered for all rows first, because lastOfGroup
// has to look at the row that follows.
QVariantList XmppChatScreenState::messages() const {
  QVariantList out;
  const std::string peer = peer_name();
  std::vector<std::string> identity(messages_.size());
  std::vector<std::optional<QDateTime>> dates(messages_.size());
  for (size_t i = 0; i < messages_.size(); ++i) {
    const json& row = messages_[i];
    dates[i] = sipMessageDate(row.value("date", json()));
    // Rows group by this key: one for own messages, the address for a contact, the sender in a
    // room. A room message without a sender uses its id, as in "unknown:7", so that two unnamed
    // messages with different ids are not shown as one person's.
    if (!is_one(row, "incoming")) identity[i] = "self";
    else if (!inputs_.room) identity[i] = inputs_.jid;
    else if (const std::string sender = text_of(row, "sender"); !sender.empty()) identity[i] = sender;
    else identity[i] = "unknown:" + row.value("id", json()).dump();
  }
  auto same = [&](size_t a, size_t b) {
    // A row without a date joins no group, as its day cannot be compared.
    return identity[a] == identity[b] && dates[a] && dates[b] && sameCalendarDay(*dates[a], *dates[b]);
  };
  for (size_t i = 0; i < messages_.size(); ++i) {
    const json& row = messages_[i];
    const bool incoming = is_one(row, "incoming");
    const std::string body = text_of(row, "text");
    const std::string speaker = inputs_.room ? text_of(row, "sender") : peer;
    QVariantMap item;
    // The type test must come first, since indexing a constant object by a missing key is
    // undefined. A missing or non-integer id becomes 0.
    item["id"] = QVariant::fromValue<qint64>(row.value("id", json()).is_number_integer() ? row["id"].get<int64_t>() : 0);
    item["outgoing"] = !incoming;
    item["speaker"] = QString::fromStdString(speaker);
    item["hasDate"] = dates[i].has_value();
    item["date"] = dates[i] ? QVariant(*dates[i]) : QVariant();
    // Marks where a day heading belongs. For three rows from one sender dated Monday, Monday and
    // Tuesday, day is true, false, true; firstOfGroup is true, false, true; lastOfGroup is false,
    // true, true.
    item["day"] = dates[i] && (i == 0 || !dates[i - 1] || !sameCalendarDay(*dates[i], *dates[i - 1]));
    item["firstOfGroup"] = i == 0 || !same(i, i - 1);
    item["lastOfGroup"] = i + 1 == messages_.size() || !same(i, i + 1);
    item["delivered"] = !incoming && is_one(row, "delivered");
    if (inputs_.room) {
      // Room photos come from the roster by sender, so someone who is not on it gets an empty
      // photo.
      const auto member = XmppService::roomBuddy(speaker, roster_);
      item["photo"] = member ? QString::fromStdString(XmppService::buddyImageUrl(*member)) : QString();
    } else {
      item["photo"] = photo_;
    }
    // When the text parses as an attachment, the view shows and copies just the remaining caption,
    // and the file goes in its own map. The id in that map is what attachmentTile() looks up, and
    // the size stays empty when it is not known.
    if (const auto parsed = XmppAttachment::parse(body)) {
      item["text"] = QString::fromStdString(parsed->rest);
      item["copyText"] = QString::fromStdString(parsed->rest);
      item["attachment"] = QVariantMap{
          {"id", QString::fromStdString(parsed->attachment.attachment_id)},
          {"fileName", QString::fromStdString(parsed->attachment.filename)},
          {"contentType", QString::fromStdString(parsed->attachment.content_type)},
          {"sizeText", parsed->attachment.byte_size > 0
                           ? QString::fromStdString(attachment_size_label(parsed->attachment.byte_size))
                           : QString()},
      };
    } else {
      item["text"] = QString::fromStdString(body);
      item["copyText"] = QString::fromStdString(body);
    }
    out.append(item);
  }
  return out;
}

}  // namespace quillon::ui
