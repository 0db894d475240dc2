/*
 * Runs one SIP or SMS thread: it loads and polls the messages, sends, retries and deletes them,
 * and prepares what the view shows. Requests pass through `command()` to the service and return in
 * callbacks that hold a QPointer, since the page may be gone by then. Callbacks change the fields
 * and call `publish()`, which rebuilds the rows and signals the groups of values that differ.
 * `messages_` is kept oldest first, while the view gets its rows newest first. `loading_` and
 * `sending_` keep a second load or send from starting while one is under way.
 */
#include "ui/messaging/sip/sip_message_screen_state.h"

#include <algorithm>

#include <QJSEngine>
#include <QUrl>
#include <cstdio>
#include <map>

#include "ui/desktop/list_deletion.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/attachment_preview_loader.h"
#include "ui/messaging/attachments/sip_message_attachment_repository.h"
#include "ui/messaging/byo/byo_mms_attachment_repository.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip/sip_message_controls.h"
#include "ui/messaging/sip/sip_variant.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

std::string trim(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n");
  // For " a b " the first kept character is at 1 and the last at 3, giving a length of 3 and "a
  // b". Blank text has no first character and must return early, as `substr` throws for a start
  // past the end.
  return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

// For flags that arrive as numbers: 1 counts, while `true`, "1", null and a missing key do not.
bool equals_one(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number() && *it == 1;
}

// For flags that arrive as JSON booleans; a number 1 is not accepted here, the reverse of
// `equals_one`.
bool is_true(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// None for a missing key, null, a string or a fraction, so callers can tell "no value" from 0.
std::optional<int64_t> integer(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// Only an error from the platform side with a text of its own is shown as it came; everything else
// becomes the general message.
std::string sip_error_text(const AppError& e) {
  return e.kind == AppError::Kind::kPlatform && !e.message.empty() ? e.message : kSipActionFailed;
}

// Format, size, type and argument errors explain themselves, so their text is shown unchanged. The
// default covers the remaining kinds, including the one `send()` raises when there is no
// attachment store.
std::string attachment_error_text(const AppError& e) {
  switch (e.kind) {
    case AppError::Kind::kFormat:
    case AppError::Kind::kAttachmentSize:
    case AppError::Kind::kAttachmentType:
    case AppError::Kind::kArgument:
      return e.message;
    case AppError::Kind::kPlatform:
      return e.message.empty() ? "Unable to send attachment." : e.message;
    default:
      return "Unable to send attachment. Check your connection and try again.";
  }
}

std::string pending_label(const AttachmentDraft& d) {
  if (d.content_type.rfind("video/", 0) == 0) return tr("Video");
  // `rfind` from position 0 tests the beginning of the type. SVG is left out of the photos and
  // goes by its file name, like any other document.
  if (d.content_type.rfind("image/", 0) == 0 && d.content_type != "image/svg+xml") return tr("Photo");
  return d.filename;
}

// The attachment envelope a row's text carries, if any.
auto row_attachment(const json& row) {
  // A missing or non-string type is read as plain text rather than as an error.
  const std::string type = row.contains("contentType") && row["contentType"].is_string() ? text(row, "contentType") : "text/plain";
  return SipAttachmentMessage::parse(text(row, "text"), type);
}

// With QV_SIP_MESSAGE_TRACE set, what the screen shows goes to stderr as a
// "QV_SIP_MESSAGE <kind> ..." line whenever it changes (end-to-end runs read
// it); an `event` line goes out every time. UI thread only.
void trace_shown(const std::string& kind, const std::string& line, bool event = false) {
  // The variable is read once per process, and the last lines are kept per kind and not per
  // screen; two open screens that alternate would each count as a change.
  static const bool on = qEnvironmentVariableIsSet("QV_SIP_MESSAGE_TRACE");
  static std::map<std::string, std::string> last;
  if (!on || (!event && last[kind] == line)) return;
  last[kind] = line;
  std::string flat = line;
  for (char& c : flat) {
    // A message may contain line breaks; they become spaces so that one record stays on one line.
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "QV_SIP_MESSAGE %s %s\n", kind.c_str(), flat.c_str());
}

}  // namespace

std::unique_ptr<AttachmentPreviewRepository> make_sip_message_attachment_store(SipCommand command) {
  // MMS of bring-your-own accounts goes through the service that routes their commands.
  return make_sip_message_attachment_repository(std::move(command), ByoMessagingService::installed());
}

SipMessageScreenState::SipMessageScreenState(SipMessageScreenInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), service_(*inputs_.channel), to_text_(inputs_.uri) {
  effective_profile_ = inputs_.profile_id;
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle s) { lifecycleChanged(s); });
  }
  // The page may be closed before the delay ends, hence the check; with `this` as context Qt drops
  // the call if the state is destroyed first.
  QTimer::singleShot(inputs_.first_load, this, [this] {
    if (open()) load();
  });
  poll_.setInterval(inputs_.poll);
  connect(&poll_, &QTimer::timeout, this, [this] {
    // Paused or covered pages skip the poll. `load()` is stricter and refuses any lifecycle state
    // but resumed.
    if (inputs_.lifecycle && inputs_.lifecycle->state() == AppLifecycle::kPaused) return;
    if (route_current_) load();
  });
  poll_.start();
  // Fills the rows and remembered values at once, so the view has something to bind to before the
  // first reply.
  publish();
}

// The page's own dispose() clears the attention focus. A state it never
// disposed goes with the QML engine at exit, after the app and the channel
// it would send on: it only stops what it runs itself.
SipMessageScreenState::~SipMessageScreenState() {
  disposed_ = true;
  poll_.stop();
  if (transfer_) transfer_->cancel();
}

std::string SipMessageScreenState::to() const { return trim(to_text_); }

// Compose mode comes first, then the name given with the page, then a label derived from the
// address.
QString SipMessageScreenState::title() const {
  if (composeMode()) return QString::fromStdString(quillon::ui::tr("New message"));
  return QString::fromStdString(!inputs_.name.empty() ? inputs_.name : sipMessageLabel(to()));
}

QString SipMessageScreenState::fromLine() const {
  if (!inputs_.sms || trim(inputs_.account_label).empty() || composeMode()) return {};
  return QString::fromStdString(quillon::ui::tr("From") + ": " + inputs_.account_label);
}

QString SipMessageScreenState::warning() const {
  // The warning is stored untranslated and translated on each read, so code that sets one passes
  // the English text.
  const QString shown = warning_ ? QString::fromStdString(quillon::ui::tr(*warning_)) : QString();
  trace_shown("warning", "uri=" + to() + " text=" + shown.toStdString());
  return shown;
}

bool SipMessageScreenState::canSend() const {
  // Blank text is enough if a file is attached, but there must be a recipient. `send()` repeats
  // the same conditions because it can be called without going through the button.
  return !sending_ && (!trim(composer_).empty() || pending_) && !to().empty();
}

QVariantMap SipMessageScreenState::pending() const {
  if (!pending_) {
    trace_shown("pending", "uri=" + to() + " none");
    return {};
  }
  trace_shown("pending", "uri=" + to() + " name=" + pending_->filename + " label=" + pending_label(*pending_) +
                             " size=" + attachment_size_label(pending_->byte_size));
  return {{"fileName", QString::fromStdString(pending_->filename)},
          {"contentType", QString::fromStdString(pending_->content_type)},
          {"label", QString::fromStdString(pending_label(*pending_))},
          {"sizeText", QString::fromStdString(attachment_size_label(pending_->byte_size))},
          {"path", QString::fromStdString(pending_->path)},
          {"url", QUrl::fromLocalFile(QString::fromStdString(pending_->path))},
          {"canCancel", sending_ && upload_progress_ < 0.95}};
}

// Builds the rows from `messages_` in its own order, oldest first, so `i - 1` is the earlier
// message and `i + 1` the later one. `publish()` turns the list round afterwards; the grouping has
// to be worked out before that.
QVariantList SipMessageScreenState::messages() const {
  QVariantList out;
  const std::string peer = to();
  auto sender = [&](const json& row) { return equals_one(row, "outgoing") ? std::string("self") : peer; };
  // Two rows belong together when sender and local day agree. A missing neighbour, an index past
  // the end or an unreadable date on either side means no, so an undated row stands as a group of
  // its own.
  auto same_group = [&](size_t a, std::optional<size_t> b) {
    if (!b || *b >= messages_.size()) return false;
    const auto da = sipMessageDate(messages_[a].value("date", json()));
    const auto db = sipMessageDate(messages_[*b].value("date", json()));
    return sender(messages_[a]) == sender(messages_[*b]) && da && db && sameCalendarDay(*da, *db);
  };
  const std::string name = title().toStdString();
  std::string shown = "uri=" + peer + " count=" + std::to_string(messages_.size());
  for (size_t i = 0; i < messages_.size(); ++i) {
    const json& row = messages_[i];
    QVariantMap item;
    const bool outgoing = equals_one(row, "outgoing");
    const int status = static_cast<int>(integer(row, "status").value_or(0));
    const std::string body = text(row, "text");
    const auto attachment = row_attachment(row);
    item["id"] = json_to_qvariant(row.value("id", json()));
    item["outgoing"] = outgoing;
    item["sender"] = QString::fromStdString(name);
    item["peer"] = QString::fromStdString(peer);
    item["invalid"] = attachment && attachment->invalid;
    // An attachment envelope is JSON, so its caption is shown in place of the raw text.
    item["text"] = QString::fromStdString(attachment ? attachment->caption() : body);
    QVariantList files;
    if (attachment) {
      for (const auto& a : attachment->attachments) {
        files.append(QVariantMap{{"id", QString::fromStdString(a.attachment_id)},
                                 {"fileName", QString::fromStdString(a.filename)},
                                 {"contentType", QString::fromStdString(a.content_type)},
                                 {"sizeText", QString::fromStdString(attachment_size_label(a.byte_size))},
                                 {"byteSize", static_cast<qint64>(a.byte_size)}});
      }
    }
    item["attachments"] = files;
    const auto when = sipMessageDate(row.value("date", json()));
    const auto before = i > 0 ? sipMessageDate(messages_[i - 1].value("date", json())) : std::nullopt;
    // The view draws the day and time texts from the date.
    item["date"] = when ? *when : QDateTime();
    // A dated row opens a day when it is the first, follows an undated one or falls on another day
    // than the row before. An undated row never does.
    item["newDay"] = when && (!before || !sameCalendarDay(*when, *before));
    item["groupStart"] = !same_group(i, i > 0 ? std::optional<size_t>(i - 1) : std::nullopt);
    // For the last row `i + 1` equals the size; `same_group` rejects it, and the newest message
    // closes its group.
    item["groupEnd"] = !same_group(i, i + 1);
    if (outgoing) {
      const auto look = sipSendStatus(status, text(row, "detail"));
      item["statusLabel"] = QString::fromStdString(look.label);
      item["statusIcon"] = QString::fromStdString(look.icon);
      item["statusFailed"] = look.failed;
    }
    // An outgoing 404 can be retried, a 202 can't. While anything is being sent no row offers it,
    // nor do threads with provider messaging or rows marked `httpSms`.
    item["canRetry"] = outgoing && status >= 300 && !sending_ && !provider_messaging_ && !equals_one(row, "httpSms");
    // For an incoming row `statusLabel` was never set; reading it here adds an empty entry to this
    // row's map.
    shown += " | out=" + std::string(outgoing ? "1" : "0") + " status=" + item["statusLabel"].toString().toStdString() +
             " retry=" + (item["canRetry"].toBool() ? "1" : "0") + " files=" + std::to_string(files.size()) +
             " text=" + item["text"].toString().toStdString();
    out.append(item);
  }
  trace_shown("rows", shown);
  return out;
}

// Every request of this page, including those of the attachment store, goes out here. A profile
// given with the page replaces any `profileId` the caller has put in; without one the caller's
// value stands.
void SipMessageScreenState::command(const json& command, std::function<void(Result<json>)> done) {
  json copy = command;
  const std::string op = copy.value("op", "");
  if (op == "send" || op == "attachmentConfig") copy["sms"] = inputs_.sms;
  if (inputs_.profile_id) copy["profileId"] = *inputs_.profile_id;
  service_.command(copy, std::move(done));
}

// Made on first use and kept. Returns null when the page was given no factory, which callers have
// to expect.
AttachmentPreviewRepository* SipMessageScreenState::attachmentStore() {
  if (!store_ && inputs_.attachments) {
    store_ = inputs_.attachments([guard = QPointer(this)](const json& c, std::function<void(Result<json>)> done) {
      // The store may still send after the page has gone; it then gets an error instead of
      // silence, so its own operation can end.
      if (!guard) return done(AppError::of(AppError::Kind::kOther, kSipActionFailed));
      guard->command(c, std::move(done));
    });
  }
  return store_.get();
}

void SipMessageScreenState::setWarning(std::optional<std::string> warning) {
  warning_ = std::move(warning);
  publish();
}

void SipMessageScreenState::setToText(const QString& text) {
  to_text_ = text.toStdString();
  publish();
}

void SipMessageScreenState::setComposerText(const QString& text) {
  composer_ = text.toStdString();
  publish();
}

// Fetches the thread in two requests, attention focus first and messages second. `done` runs on
// every path, also at once when the load is refused, so it tells that loading is over and not that
// new rows came in.
void SipMessageScreenState::load(std::function<void()> done) {
  const auto state = inputs_.lifecycle ? inputs_.lifecycle->state() : AppLifecycle::kResumed;
  if (loading_ || to().empty() || state != AppLifecycle::kResumed || !route_current_ || !open()) {
    if (done) done();
    return;
  }
  loading_ = true;
  // Kept to compare with the recipient when the reply arrives, because the user may have edited it
  // meanwhile.
  const std::string address = to();
  auto guard = QPointer(this);
  // Each way out of the requests must pass through here: `loading_` is cleared nowhere else, and
  // left set it would block every later load. An error also sets `loaded_`, so the view stops
  // waiting and shows the warning.
  auto finish = [guard, done](std::optional<AppError> error) {
    if (guard) {
      guard->loading_ = false;
      if (error && guard->open()) {
        guard->warning_ = sip_error_text(*error);
        guard->loaded_ = true;
        guard->publish();
      }
    }
    if (done) done();
  };
  command({{"op", "attentionFocus"}, {"uri", address}}, [guard, address, finish](Result<json> focused) {
    if (!guard || !guard->open()) return finish(std::nullopt);
    if (!focused.ok()) return finish(focused.error());
    guard->command({{"op", "messages"}, {"uri", address}}, [guard, address, finish](Result<json> reply) {
      // A reply for a recipient who has since been changed is dropped; its rows belong to another
      // thread.
      if (!guard || !guard->open() || guard->to() != address) return finish(std::nullopt);
      if (!reply.ok()) return finish(reply.error());
      SipMessageScreenState& s = *guard;
      const json& r = reply.value();
      auto rows = SipSimpleService::rows(r.value("messages", json()));
      // Compares the newest ids only: going from 60 to 61 is an arrival, a new status on 60 is
      // not. It must be worked out before `messages_` is replaced.
      const bool arrived = !rows.empty() && (s.messages_.empty() || rows.back().value("id", json()) != s.messages_.back().value("id", json()));
      // An offset of 99 follows the new message, one of 100 leaves the reader alone; with no
      // offset reported yet the thread counts as being at the newest.
      const bool near = !s.scroll_offset_ || *s.scroll_offset_ < 100;
      s.messages_ = std::move(rows);
      // These flags matter for SMS pages alone; on a SIP page they stay false whatever the reply
      // says.
      s.provider_messaging_ = s.inputs_.sms && is_true(r, "providerMessaging");
      s.http_sms_ = s.inputs_.sms && is_true(r, "httpSms");
      s.customer_hosted_mms_ = s.inputs_.sms && is_true(r, "customerHostedMms");
      // The reply's profile wins, then that of the oldest row, then the one the page was opened
      // with. Deletions use the result.
      s.effective_profile_ = integer(r, "profileId");
      if (!s.effective_profile_ && !s.messages_.empty()) s.effective_profile_ = integer(s.messages_.front(), "profileId");
      if (!s.effective_profile_) s.effective_profile_ = s.inputs_.profile_id;
      s.loaded_ = true;
      s.publish();
      // Comes after `publish()`, so that the view already holds the new row when it scrolls to it.
      if (arrived && near) emit s.showLatestRequested();
      finish(std::nullopt);
    });
  });
}

// Sends the text, or the pending file with the text as its caption. `sending_` stays up until the
// reload after a successful send is over, so the composer and retry remain blocked in between.
void SipMessageScreenState::send() {
  if (sending_ || (trim(composer_).empty() && !pending_) || to().empty()) return;
  sending_ = true;
  warning_.reset();
  publish();
  auto guard = QPointer(this);
  // Remembered now, since the pending file may be removed before the reply and the wording of an
  // error depends on it.
  const bool with_attachment = pending_.has_value();
  // The text and the pending file are left in place, so the user can try again. A cancelled upload
  // ends without a warning.
  auto failed = [guard, with_attachment](const AppError& e) {
    if (!guard) return;
    guard->transfer_.reset();
    if (!guard->open()) return;
    guard->sending_ = false;
    if (!is_transfer_cancelled(e)) guard->warning_ = with_attachment ? attachment_error_text(e) : sip_error_text(e);
    guard->publish();
  };
  // `kept` is a warning that came with a successful send.
  auto sent = [guard](std::optional<std::string> kept) {
    if (!guard) return;
    guard->transfer_.reset();
    if (!guard->open()) return;
    guard->composer_.clear();
    emit guard->composerCleared();
    guard->sent_once_ = true;
    guard->pending_.reset();
    guard->publish();
    // The send ends once the thread holds the message.
    guard->load([guard, kept] {
      if (!guard || !guard->open()) return;
      guard->sending_ = false;
      // Set after the reload, so it replaces a warning that the reload itself may have left.
      if (kept) guard->setWarning(kept);
      guard->publish();
      emit guard->showLatestRequested();
    });
  };
  if (!with_attachment) {
    command({{"op", "send"}, {"uri", to()}, {"text", composer_}}, [failed, sent](Result<json> r) {
      if (!r.ok()) return failed(r.error());
      const auto it = r.value().find("warning");
      sent(it != r.value().end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt);
    });
    return;
  }
  // A new token for each upload, because `cancelUpload()`, `dispose()` and the destructor cancel
  // whichever one is stored here.
  transfer_ = TransferCancellation::make();
  upload_progress_ = 0;
  AttachmentPreviewRepository* store = attachmentStore();
  if (!store) return failed(AppError::of(AppError::Kind::kOther, ""));
  store->sendAttachments(
      to(), composer_, {*pending_}, transfer_,
      [guard](double progress) {
        if (!guard) return;
        // Publishing each step also updates `canCancel`, which depends on the progress.
        guard->upload_progress_ = progress;
        guard->publish();
      },
      [failed, sent](Result<MessageEntry> r) {
        if (!r.ok()) return failed(r.error());
        sent(std::nullopt);
      });
}

void SipMessageScreenState::pick(const QString& kind) {
  if (picking_ || sending_ || !inputs_.files) return;
  // Any word other than "images" or "videos" opens the general file choice.
  const MessageFileKind k = kind == "images" ? MessageFileKind::images
                            : kind == "videos" ? MessageFileKind::videos
                                               : MessageFileKind::files;
  if (!picker_) picker_ = std::make_unique<MessageFilePicker>(*inputs_.files);
  trace_shown("pick", "kind=" + kind.toStdString(), true);
  picking_ = true;
  publish();
  picker_->pick(k, [guard = QPointer(this)](Result<std::vector<AttachmentDraft>> r) {
    if (!guard || !guard->open()) return;
    SipMessageScreenState& s = *guard;
    // An error or more than one file leaves the earlier draft in place and sets a warning. A
    // choice of no files changes neither, and just ends the picking.
    if (!r.ok()) {
      s.warning_ = attachment_error_text(r.error());
    } else if (r.value().size() > 1) {
      s.warning_ = "Choose one attachment at a time.";
    } else if (r.value().size() == 1) {
      s.pending_ = r.value().front();
      s.upload_progress_ = 0;
      s.warning_.reset();
    }
    s.picking_ = false;
    s.publish();
  });
}

void SipMessageScreenState::removePending() {
  pending_.reset();
  publish();
}

void SipMessageScreenState::cancelUpload() {
  // Only asks for the end; the flags are reset when the store reports the cancellation to `failed`
  // in `send()`.
  if (transfer_) transfer_->cancel();
}

void SipMessageScreenState::dismissWarning() { setWarning(std::nullopt); }

// The index counts from the oldest message, as in `messages_`, not from the top of the published
// rows. Out-of-range values, including the -1 of `index_of`, do nothing.
void SipMessageScreenState::deleteMessage(int index) {
  if (index < 0 || static_cast<size_t>(index) >= messages_.size()) return;
  const json row = messages_[index];
  json c = {{"op", "deleteMessage"}, {"id", row.value("id", json())}, {"uri", to()}};
  const auto profile = integer(row, "profileId");
  // The row's own profile goes before the thread's, and null is sent if neither is known.
  c["profileId"] = profile ? json(*profile) : effective_profile_ ? json(*effective_profile_) : json();
  command(c, [guard = QPointer(this), id = row.value("id", json())](Result<json> r) {
    if (!guard || !guard->open()) return;
    if (!r.ok()) return guard->setWarning(sip_error_text(r.error()));
    // Removed by id, because a poll may have replaced `messages_` since the request. Doing it here
    // makes the row vanish even if the load below is refused.
    std::erase_if(guard->messages_, [&](const json& m) { return m.value("id", json()) == id; });
    guard->publish();
    guard->load();
  });
}

// The view hands back the id in the form it was published in, so the stored ids are converted the
// same way before comparing. Returns -1 when a reload has removed the row.
int SipMessageScreenState::index_of(const QVariant& id) const {
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (json_to_qvariant(messages_[i].value("id", json())) == id) return static_cast<int>(i);
  }
  return -1;
}

void SipMessageScreenState::deleteMessageWithId(const QVariant& id) { deleteMessage(index_of(id)); }

void SipMessageScreenState::retryWithId(const QVariant& id) { retry(index_of(id)); }

// Call this after any change to a field the view shows. Messages 1, 2, 3 are handed over as 3, 2,
// 1. Each of the three groups signals only when `update` reports a change, so a poll that brings
// nothing new leaves them quiet.
void SipMessageScreenState::publish() {
  QVariantList rows = messages();
  std::reverse(rows.begin(), rows.end());
  rows_.setRows(rows);
  if (flags_.update({composeMode(), toEnabled(), loaded(), sending(), picking(), attachmentMenuVisible(), canSend(),
                     deleteConversationEnabled()}))
    emit flagsChanged();
  if (texts_.update({title(), peer(), fromLine(), toText(), warning()})) emit textsChanged();
  if (pending_notice_.update({pending(), uploadProgress()})) emit pendingChanged();
}

// Shares `sending_` with `send()`, so the two exclude each other, and publishing it takes the
// retry offer off every row.
void SipMessageScreenState::retry(int index) {
  if (sending_ || index < 0 || static_cast<size_t>(index) >= messages_.size()) return;
  sending_ = true;
  warning_.reset();
  publish();
  auto guard = QPointer(this);
  auto end = [guard](std::optional<std::string> warning) {
    if (!guard || !guard->open()) return;
    guard->sending_ = false;
    if (warning) guard->warning_ = warning;
    guard->publish();
  };
  command({{"op", "retryMessage"}, {"id", messages_[index].value("id", json())}}, [guard, end](Result<json> r) {
    if (!guard) return;
    if (!r.ok()) return end(sip_error_text(r.error()));
    // The flag drops after the reload, not on the reply. `load()` calls back even when refused, so
    // `sending_` can't be left up by that.
    guard->load([guard, end] {
      if (guard && guard->open()) emit guard->showLatestRequested();
      end(std::nullopt);
    });
  });
}

void SipMessageScreenState::deleteConversation() {
  if (messages_.empty() || sending_) return;
  // What the user saw when asked: a later message survives the deletion.
  const json newest = messages_.back().value("id", json());
  const json profile = effective_profile_ ? json(*effective_profile_) : json();
  const std::string address = to();
  auto guard = QPointer(this);
  // Id, profile and recipient are held by value from the moment of asking; polling goes on behind
  // the dialog and may change the fields.
  auto confirmed = [guard, newest, profile, address](bool yes) {
    if (!yes || !guard || !guard->open()) return;
    guard->command({{"op", "deleteConversation"}, {"profileId", profile}, {"uri", address}, {"id", newest}},
                   [guard](Result<json> r) {
                     if (!guard || !guard->open()) return;
                     if (!r.ok()) return guard->setWarning(sip_error_text(r.error()));
                     // A page that can be popped closes itself; one that can't stays and reloads.
                     if (guard->poppable_) return emit guard->closeRequested();
                     guard->load();
                   });
  };
  // Without a navigator nobody can be asked, and that counts as a no.
  if (!inputs_.navigator) return confirmed(false);
  confirmListDeletion(*inputs_.navigator, "Delete conversation?", "This deletes the conversation history on this device.",
                      std::move(confirmed));
}

// Tiles hear of every change. Any state other than resumed gives up the attention focus, and
// resuming takes it back, since `load()` begins with that request.
void SipMessageScreenState::lifecycleChanged(AppLifecycle state) {
  for (auto& [id, tile] : tiles_) tile->setForeground(state == AppLifecycle::kResumed);
  if (state == AppLifecycle::kResumed) return load();
  focusNone();
}

void SipMessageScreenState::focusNone() {
  // Nothing is captured and the reply is ignored, so it may arrive after the page has gone.
  command({{"op", "attentionFocus"}, {"uri", ""}}, [](Result<json>) {});
}

// One tile per attachment id, built on first request and reused, so a download in it outlives
// reloads of the rows. Null is returned only for an id with neither a tile nor a row.
MessageAttachmentTileModel* SipMessageScreenState::attachmentTile(const QString& attachmentId) {
  const std::string id = attachmentId.toStdString();
  // The store needs the full record (its URL and key), so it comes from the rows.
  std::shared_ptr<SipAttachment> record;
  for (const json& row : messages_) {
    const auto parsed = row_attachment(row);
    if (!parsed) continue;
    for (const auto& a : parsed->attachments) {
      if (a.attachment_id == id) record = std::make_shared<SipAttachment>(a);
    }
    if (record) break;
  }
  if (auto it = tiles_.find(id); it != tiles_.end()) {
    // The rows may carry a newer record for the same id. If the message is gone, the tile keeps
    // the one it has.
    if (record) it->second->setAttachment(std::move(record), attachmentStore());
    return it->second.get();
  }
  if (!record) return nullptr;
  auto tile = std::make_unique<MessageAttachmentTileModel>(std::move(record), attachmentStore(), inputs_.save.get(),
                                                           [notify = inputs_.notify](const std::string& t) {
                                                             if (notify) notify(t);
                                                           });
  // A new tile has missed earlier changes, so it is given the present lifecycle and route state;
  // without a lifecycle source it counts as in the foreground.
  tile->setForeground(!inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed);
  tile->setRouteCurrent(route_current_);
  // An object without a parent that is returned to QML would otherwise belong to the JavaScript
  // engine, which could delete it while `tiles_` still owns it.
  QJSEngine::setObjectOwnership(tile.get(), QJSEngine::CppOwnership);
  return (tiles_[id] = std::move(tile)).get();
}

void SipMessageScreenState::setRouteCurrent(bool current) {
  // Also switches loading off and on, as both the poll timer and `load()` look at this flag.
  route_current_ = current;
  for (auto& [id, tile] : tiles_) tile->setRouteCurrent(current);
}

void SipMessageScreenState::setPendingForTest(AttachmentDraft draft) {
  pending_ = std::move(draft);
  publish();
}

void SipMessageScreenState::dispose() {
  // Runs once; a second call would send the focus request again.
  if (disposed_) return;
  disposed_ = true;
  // Cut first, so that a later resume can't start a load on a closed page.
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  focusNone();
  poll_.stop();
  if (transfer_) transfer_->cancel();
  // The view lets go of the tiles when the garbage collector gets to it; a
  // save of theirs ends with the page.
  for (auto& [id, tile] : tiles_) tile->close();
}

}  // namespace quillon::ui
