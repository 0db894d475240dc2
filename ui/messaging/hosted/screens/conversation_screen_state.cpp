/*
 * Keeps one hosted conversation current for its page and sends what the user writes there. start()
 * settles which conversation it is, and begin() subscribes and shows the cache. From then on
 * conversation changes, poll ticks and returns to the foreground meet in reload(), whose result
 * passes through merge() into the list that publish() turns into rows and signals. Answers that
 * touch the state first check a guard pointer, for a destroyed object, and then shown(), for a
 * disposed page. A failed send leaves a draft that can be retried until its text or files change.
 */
#include "ui/messaging/hosted/screens/conversation_screen_state.h"

#include <QJSEngine>
#include <QPointer>
#include <QUrl>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/hosted/hosted_chat_trace.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"
#include "ui/messaging/chat/attachment_preview_loader.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {

ConversationScreenState::ConversationScreenState(ConversationScreenInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  poll_.setInterval(static_cast<int>(inputs_.poll.count()));
  connect(&poll_, &QTimer::timeout, this, [this] {
    // The timer keeps ticking in the background, but those ticks load nothing.
    if (!inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed) reload();
  });
  publish();
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
ConversationScreenState::~ConversationScreenState() {
  // Set before the cancel: guard pointers are cleared only in QObject's own destructor, so a
  // callback that runs from cancel() has to be turned away by shown().
  disposed_ = true;
  poll_.stop();
  if (transfer_) transfer_->cancel();
}

bool ConversationScreenState::resumed_or_unknown() const {
  return !inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed;
}

void ConversationScreenState::start() {
  if (started_ || disposed_ || !inputs_.hosted) return;
  // Set before the request below, as its answer is ignored unless shown() holds.
  started_ = true;
  if (inputs_.conversation.conversation_id.empty() && !inputs_.direct_extension_id.empty()) {
    inputs_.hosted->ensureDirect(inputs_.direct_extension_id, [this, guard = QPointer(this)](Result<Conversation> c) {
      if (!guard || !shown()) return;
      if (!c.ok()) {
        loading_ = false;
        error_ = kUnableToLoadMessages;
        publish();
        return;
      }
      // The conversation has to be in place before begin(), which reads its id and decides by
      // group() whether to follow membership.
      inputs_.conversation = c.value();
      publish();
      begin();
    });
    return;
  }
  begin();
}

void ConversationScreenState::begin() {
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      for (auto& [id, tile] : tiles_) tile->setForeground(state == AppLifecycle::kResumed);
      if (state == AppLifecycle::kResumed) reload();
    });
  }
  connect(inputs_.hosted, &HostedMessageRepository::conversationChanged, this, [this] { reload(); });
  if (group()) connect(inputs_.hosted, &HostedMessageRepository::membershipChanged, this, [this] { refreshGroup(); });
  poll_.start();
  // The first reload waits for the cache to answer, whether or not it had anything.
  inputs_.hosted->cachedConversation(
      inputs_.conversation.conversation_id,
      [this, guard = QPointer(this)](Result<std::optional<std::vector<MessageEntry>>> cached) {
        if (!guard || !shown()) return;
        // An unreadable cache changes nothing, nor does one that comes after
        // a finished load: the reload follows as usual.
        if (cached.ok() && cached.value() && loading_) {
          messages_ = *cached.value();
          loading_ = false;
          publish();
          emit jumpToEndRequested();
        }
        reload();
      });
}

void ConversationScreenState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  poll_.stop();
  // Null for signal and slot drops every connection from the source to this object.
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  if (inputs_.hosted) disconnect(inputs_.hosted, nullptr, this, nullptr);
  if (transfer_) transfer_->cancel();
  // The view lets go of the tiles when the garbage collector gets to it; a
  // save of theirs ends with the page.
  for (auto& [id, tile] : tiles_) tile->close();
  // This works on a disposed page too, as it does not ask shown(). A failed message must not stay
  // in the outbox once the page that could retry it is gone.
  abandonFailedDraft();
}

void ConversationScreenState::notify(const std::string& text) {
  if (inputs_.notify) inputs_.notify(text);
}

// Runs at most one load at a time. Calls that come meanwhile collapse into one flag, so three of
// them lead to a single further load once the current one ends, whether it succeeded or failed.
void ConversationScreenState::reload() {
  if (!shown() || inputs_.conversation.conversation_id.empty()) return;
  refreshGroup();
  if (reloading_) {
    reload_again_ = true;
    return;
  }
  reloading_ = true;
  ++loads_;
  inputs_.hosted->loadConversation(
      inputs_.conversation.conversation_id, [this, guard = QPointer(this)](Result<std::vector<MessageEntry>> loaded) {
        if (!guard) return;
        reloading_ = false;
        if (!shown()) return;
        if (loaded.ok()) {
          // Taken before publish() changes the rows. A view without a position counts as being at
          // the end; at 79 it follows new messages, at 80 it stays where the user scrolled.
          const bool at_end = distance_from_end_ < 0 || distance_from_end_ < 80;
          merge(loaded.value());
          loading_ = false;
          error_.reset();
          const bool current = !inputs_.route_current || inputs_.route_current();
          // Messages are marked read only if the user can be looking at them: app in the
          // foreground or state unknown, page on top or no route known. back() needs a non-empty
          // list.
          if (resumed_or_unknown() && current && !loaded.value().empty()) {
            ++mark_reads_;
            inputs_.hosted->markRead(inputs_.conversation.conversation_id, loaded.value().back().id, [](Result<Ok>) {});
          }
          publish();
          if (at_end) emit jumpToEndRequested();
        } else {
          // A failed load keeps the messages already held and only adds the error.
          loading_ = false;
          error_ = kUnableToLoadMessages;
          publish();
        }
        if (reload_again_) {
          // Cleared before the call, or the next load would end by starting yet another.
          reload_again_ = false;
          reload();
        }
      });
}

// The map removes duplicates and sorts by id, and a loaded message replaces the one held. Holding
// 1, 2, 3 and loading 3, 4 gives 1, 2, the new 3 and 4; ids absent from the load stay.
void ConversationScreenState::merge(const std::vector<MessageEntry>& loaded) {
  std::map<int64_t, MessageEntry> by_id;
  for (const auto& m : messages_) by_id[m.id] = m;
  for (const auto& m : loaded) by_id[m.id] = m;
  messages_.clear();
  for (auto& [id, m] : by_id) messages_.push_back(std::move(m));
}

// A call during a running request is dropped, not queued. Once `removed_` is set it stays set, and
// the group is not asked about again.
void ConversationScreenState::refreshGroup() {
  if (!group() || group_refreshing_ || removed_ || !shown()) return;
  group_refreshing_ = true;
  inputs_.hosted->groupDetails(inputs_.conversation.conversation_id,
                               [this, guard = QPointer(this)](Result<GroupChatDetails> details) {
                                 if (!guard) return;
                                 group_refreshing_ = false;
                                 if (!shown()) return;
                                 if (details.ok()) {
                                   details_ = details.value();
                                   publish();
                                 } else if (isGroupMembershipEnded(details.error())) {
                                   removed_ = true;
                                   publish();
                                 }
                               });
}

void ConversationScreenState::showGroupInfo() {
  if (!group() || removed_ || !inputs_.open_group_info) return;
  inputs_.open_group_info(inputs_.conversation.conversation_id, [this, guard = QPointer(this)](QVariant result) {
    if (!guard || !shown()) return;
    // True means the user left, so the page closes. Any other result may follow a change to the
    // group, so its details are read again.
    if (result.toBool()) {
      removed_ = true;
      publish();
      emit closeRequested(QVariant());
      return;
    }
    refreshGroup();
  });
}

QVariantList ConversationScreenState::members() const {
  QVariantList out;
  if (!details_) return out;
  for (const auto& m : details_->members) out.push_back(teamMemberMap(m));
  return out;
}

QVariantList ConversationScreenState::message_rows() const { return chatThreadRows(messages_, group()); }

void ConversationScreenState::publish() {
  QVariantList rows = message_rows();
  // message_rows() is oldest first, while the model holds the newest first.
  std::reverse(rows.begin(), rows.end());
  message_model_.setRows(rows);
  pending_model_.setRows(pending_rows());
  if (texts_.update({title(), conversation_id(), group(), avatar_url(), own_id(), error()})) emit textsChanged();
  if (flags_.update({loading(), sending(), picking(), removed(), can_compose(), cancel_enabled()})) emit flagsChanged();
  if (members_.update(members())) emit membersChanged();
  if (progress_notice_.update({progress()})) emit progressChanged();
  // Before the count: the pending files and, in a group, its members.
  std::string line = inputs_.conversation.conversation_id + " pending=" + std::to_string(pending_.size());
  if (details_) {
    line += " members=";
    for (size_t i = 0; i < details_->members.size(); ++i) {
      const TeamMember& member = details_->members[i];
      line += (i ? "," : "") + (member.display_name.empty() ? member.extension : member.display_name);
    }
  }
  line += std::string(picking_ ? " picking" : "") + (removed_ ? " removed" : "") +
          " count=" + std::to_string(messages_.size());
  // One received message "hi" in conversation c1 gives "c1 pending=0 count=1 | in files=0
  // text=hi".
  for (const auto& m : messages_) {
    line += std::string(" | ") + (m.incoming ? "in" : "out") + " files=" + std::to_string(m.attachments.size()) +
            " text=" + m.text;
  }
  traceHostedChat("thread", line);
}

QVariantList ConversationScreenState::pending_rows() const {
  QVariantList out;
  for (const auto& d : pending_) {
    out.push_back(QVariantMap{{"path", QString::fromStdString(d.path)},
                              {"url", QUrl::fromLocalFile(QString::fromStdString(d.path))},
                              {"fileName", QString::fromStdString(d.filename)},
                              {"contentType", QString::fromStdString(d.content_type)},
                              {"sizeText", QString::fromStdString(attachment_size_label(d.byte_size))}});
  }
  return out;
}

void ConversationScreenState::setComposerText(const QString& text) {
  const std::string t = text.toStdString();
  // Setting the same text again emits nothing and leaves a failed draft alone.
  if (t == composer_) return;
  composer_ = t;
  if (failed_ && failed_->text != composer_) abandonFailedDraft();
  emit composerChanged();
}

void ConversationScreenState::abandonFailedDraft() {
  if (!failed_ || !inputs_.hosted) return;
  const FailedDraft draft = std::move(*failed_);
  // Emptied before the discard call, so that a nested call finds no draft and cannot discard it
  // twice.
  failed_.reset();
  auto ignore = [](Result<Ok>) {};
  if (draft.files.empty()) {
    inputs_.hosted->discardPending(inputs_.conversation.conversation_id, draft.text, ignore);
  } else {
    inputs_.hosted->discardPendingAttachments(inputs_.conversation.conversation_id, draft.text, draft.files, ignore);
  }
}

void ConversationScreenState::setPendingForTest(std::vector<AttachmentDraft> drafts) {
  pending_ = std::move(drafts);
  publish();
}

void ConversationScreenState::pick(const QString& kind) {
  if (picking_ || sending_ || removed_ || !inputs_.files) return;
  if (pending_.size() >= static_cast<size_t>(kAttachmentCountLimit)) {
    notify(ui::tr("Unable to add attachment: {arg0}",
              {{"arg0", ui::tr(userFacingError(AppError::of(AppError::Kind::kFormat, "Choose at most 10 attachments.")))}}));
    return;
  }
  // Any other word is treated as "files".
  const MessageFileKind k = kind == QLatin1String("images")   ? MessageFileKind::images
                            : kind == QLatin1String("videos") ? MessageFileKind::videos
                                                              : MessageFileKind::files;
  if (!picker_) picker_ = std::make_unique<MessageFilePicker>(*inputs_.files);
  picking_ = true;
  publish();
  picker_->pick(k, [this, guard = QPointer(this)](Result<std::vector<AttachmentDraft>> picked) {
    if (!guard) return;
    picking_ = false;
    if (!shown()) return;
    if (!picked.ok()) {
      notify(ui::tr("Unable to add attachment: {arg0}", {{"arg0", ui::tr(userFacingError(picked.error()))}}));
    } else if (pending_.size() + picked.value().size() > static_cast<size_t>(kAttachmentCountLimit)) {
      notify(ui::tr("Unable to add attachment: {arg0}",
                {{"arg0", ui::tr(userFacingError(AppError::of(AppError::Kind::kFormat, "Choose at most 10 attachments.")))}}));
    } else {
      // More files make it a different message, so the failed one is given up. An empty pick keeps
      // it for a retry.
      if (failed_ && !picked.value().empty()) abandonFailedDraft();
      for (auto& d : picked.value()) pending_.push_back(std::move(d));
    }
    publish();
  });
}

void ConversationScreenState::removePending(const QString& path) {
  if (sending_) return;
  // The same file picked twice is one draft twice: either copy may go.
  const auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const AttachmentDraft& d) { return QString::fromStdString(d.path) == path; });
  if (it == pending_.end()) return;
  // Reached only when a file really goes, so an unknown path does not cost the user the retry.
  abandonFailedDraft();
  pending_.erase(it);
  publish();
}

void ConversationScreenState::cancelUpload() {
  if (transfer_) transfer_->cancel();
}

void ConversationScreenState::send() {
  const std::string text = QString::fromStdString(composer_).trimmed().toStdString();
  if (removed_ || sending_ || picking_ || !shown() || (text.empty() && pending_.empty())) return;
  // Blocks a second send, picking and removing files until the answer arrives.
  sending_ = true;
  // A copy, as the callback needs the exact files for the failed draft.
  const std::vector<AttachmentDraft> files = pending_;
  auto done = [this, guard = QPointer(this), text, files](Result<MessageEntry> sent) {
    if (!guard) return;
    transfer_.reset();
    if (!shown()) return;
    sending_ = false;
    if (sent.ok()) {
      failed_.reset();
      composer_.clear();
      emit composerChanged();
      pending_.clear();
      // Shows the sent message at once, without waiting for a reload. If a later load brings the
      // same id, it replaces this entry.
      merge({sent.value()});
      publish();
      emit jumpToEndRequested();
      return;
    }
    publish();
    // A cancelled send gives no notice and records no new draft; the text and files stay in the
    // composer.
    if (is_transfer_cancelled(sent.error())) return;
    // Kept, so that Send again retries the same outbox entry.
    failed_ = FailedDraft{text, files};
    notify(ui::tr("Unable to send: {arg0}", {{"arg0", ui::tr(userFacingError(sent.error()))}}));
  };
  if (files.empty()) {
    publish();
    inputs_.hosted->send(inputs_.conversation.conversation_id, text, std::move(done));
    return;
  }
  transfer_ = TransferCancellation::make();
  // Back to 0 before publishing, as a 1.0 left from the last upload would keep cancel disabled.
  progress_ = 0;
  publish();
  inputs_.hosted->sendAttachments(inputs_.conversation.conversation_id, text, files, transfer_,
                                  [this, guard = QPointer(this)](double f) {
                                    if (!guard || !shown()) return;
                                    progress_ = f;
                                    publish();
                                  },
                                  std::move(done));
}

MessageAttachmentTileModel* ConversationScreenState::attachmentTile(const QString& attachment_id) {
  const std::string id = attachment_id.toStdString();
  std::shared_ptr<MessageAttachment> record;
  for (const auto& m : messages_) {
    for (const auto& a : m.attachments) {
      if (a.attachment_id == id) record = std::make_shared<MessageAttachment>(a);
    }
  }
  // A known id gets the same tile again, refreshed with the current record, so pointers held by
  // the view stay valid. If the thread no longer has the attachment, the old tile is returned
  // unchanged.
  if (auto it = tiles_.find(id); it != tiles_.end()) {
    if (record && inputs_.hosted) it->second->setAttachment(std::move(record), inputs_.hosted);
    return it->second.get();
  }
  if (!record || !inputs_.hosted) return nullptr;
  auto tile = std::make_unique<MessageAttachmentTileModel>(std::move(record), inputs_.hosted, inputs_.save.get(),
                                                           [notify = inputs_.notify](const std::string& t) {
                                                             if (notify) notify(t);
                                                           });
  // A new tile has missed earlier foreground and route changes, so it is given the present state
  // here.
  tile->setForeground(!inputs_.lifecycle || inputs_.lifecycle->state() == AppLifecycle::kResumed);
  tile->setRouteCurrent(page_current_);
  // An object without a parent that is returned to QML would otherwise belong to the JavaScript
  // engine, whose collector could delete it while `tiles_` still owns it.
  QJSEngine::setObjectOwnership(tile.get(), QJSEngine::CppOwnership);
  return (tiles_[id] = std::move(tile)).get();
}

void ConversationScreenState::setRouteCurrent(bool current) {
  // Remembered for tiles made later. Marking messages read depends on `inputs_.route_current`
  // instead.
  page_current_ = current;
  for (auto& [id, tile] : tiles_) tile->setRouteCurrent(current);
}

}  // namespace quillon::ui
