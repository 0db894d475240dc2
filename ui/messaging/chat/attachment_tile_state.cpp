/*
 * Drives the preview, the save and the viewer's download for one attachment, reporting each change
 * through a `changed` callback. A save downloads the file unless a local copy is given, hands the
 * path to the dialog, and ends in `finish`. The viewer's `load` fills either the path or the
 * error, and its `save` reuses that path instead of downloading again. Answers may arrive after
 * the owner is gone or after a newer transfer began, so the download callbacks check a weak
 * `alive_` flag and compare their own token with the current one before touching any member.
 */
#include "ui/messaging/chat/attachment_tile_state.h"

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/l10n/app_localizations.h"

#include <cstdio>
#include <cstdlib>

namespace quillon::ui {
namespace {

constexpr char kSaveTitle[] = "Save attachment";  // passed to the dialog as it is
constexpr char kUnableToOpen[] = "Unable to open attachment. Please retry.";
constexpr char kUnableToPlay[] = "Unable to play this file. You can save it instead.";

// With QV_ATTACHMENT_VIEWER_TRACE set, what the viewer opens goes to stderr
// (end-to-end runs read it).
void trace_viewer(const std::string& line) {
  // The variable is read on the first call and kept for the life of the process, so setting it
  // later has no effect.
  static const bool on = std::getenv("QV_ATTACHMENT_VIEWER_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "QV_ATTACHMENT_VIEWER %s\n", line.c_str());
}

// A path without a slash comes back whole; "/cache/att-1/clip.mp4" gives "clip.mp4", and a path
// that ends in a slash gives an empty name.
std::string last_segment(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AttachmentSaveRun::AttachmentSaveRun(AttachmentPreviewRepository* store, AttachmentSaveDialog* dialog,
                                     std::function<void(const std::string&)> notify, std::function<void()> changed)
    : store_(store), dialog_(dialog), notify_(std::move(notify)), changed_(std::move(changed)) {}

AttachmentSaveRun::~AttachmentSaveRun() { close(); }

void AttachmentSaveRun::close() {
  closed_ = true;
  // The flag drops before the cancel, so a store that answers from inside `cancel` already finds
  // it expired and does not reach `finish`. `token_` is still null if no save ever started.
  alive_.reset();
  if (token_) token_->cancel();
}

void AttachmentSaveRun::start(const MessageAttachment& attachment, const std::optional<std::string>& local_path) {
  if (busy_ || closed_) return;
  token_ = TransferCancellation::make();
  busy_ = true;
  progress_ = 0;
  // Announced before any work begins, so the view shows the busy state even if the dialog or the
  // store answers at once.
  if (changed_) changed_();
  const std::weak_ptr<bool> alive = alive_;
  // Shared by both routes to the dialog. The download's completion keeps its own copy, because
  // `start` has returned by the time a slow store answers.
  const auto to_dialog = [this, alive](const std::string& path, const std::string& name) {
    if (!dialog_) return finish(AppError::of(AppError::Kind::kOther, "no save dialog"));
    dialog_->save(kSaveTitle, name, path, [this, alive](Result<bool> chosen) {
      if (!alive.expired()) finish(std::move(chosen));
    });
  };
  if (local_path) return to_dialog(*local_path, last_segment(*local_path));
  if (!store_) return finish(AppError::of(AppError::Kind::kOther, "no attachment store"));
  // The name is copied because `attachment` is only a reference and the completion may run after
  // the caller's record is gone.
  const std::string name = attachment.filename;
  const auto token = token_;
  store_->downloadAttachment(
      attachment, token,
      [this, alive, token](double p) {
        // `token_` is replaced when the next save starts, so progress still arriving from an
        // earlier one cannot overwrite the new value.
        if (alive.expired() || token != token_) return;
        progress_ = p;
        if (changed_) changed_();
      },
      [this, alive, token, name, to_dialog](Result<std::string> file) {
        if (alive.expired() || token != token_) return;
        // A failed or cancelled download goes straight to `finish`, and the dialog is not opened.
        if (!file.ok()) return finish(file.error());
        to_dialog(file.value(), name);
      });
}

void AttachmentSaveRun::finish(Result<bool> result) {
  // Cleared ahead of the callbacks, so a listener that reads `busy()` or starts another save sees
  // this one as ended.
  busy_ = false;
  if (result.ok()) {
    // Three endings matter here: true means saved and is announced, false means the user chose no
    // place and passes silently, and an error is announced unless it is a cancel.
    if (result.value() && notify_) notify_(tr(kAttachmentSaved));
  } else if (!is_transfer_cancelled(result.error())) {
    // End-to-end runs read why a save failed (the message names no key).
    static const bool trace = std::getenv("QV_ATTACHMENT_SAVE_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "QV_ATTACHMENT_SAVE failed %s\n", result.error().message.c_str());
    if (notify_) notify_(tr(kUnableToSaveAttachment));
  }
  if (changed_) changed_();
}

MessageAttachmentTileState::MessageAttachmentTileState(std::shared_ptr<const MessageAttachment> attachment,
                                                       AttachmentPreviewRepository* store,
                                                       AttachmentPreviewLoader::Timer timer,
                                                       AttachmentSaveDialog* dialog,
                                                       std::function<void(const std::string&)> notify,
                                                       std::function<void()> changed)
    : attachment_(std::move(attachment)),
      store_(store),
      loader_(
          [this](const MessageAttachment&, std::shared_ptr<TransferCancellation> token,
                 std::function<void(AttachmentPreviewLoader::PreviewResult)> done) {
            // The store sees the full record (a SIP or XMPP attachment), not the loader's copy.
            if (!store_) return done(std::optional<std::string>());
            store_->attachmentPreview(*attachment_, std::move(token), std::move(done));
          },
          std::move(timer), changed),
      save_(store, dialog, std::move(notify), changed) {
  // Called from the body because the fetch function reads `attachment_` and `store_` and a store
  // may answer at once; by now every member is built.
  loader_.show(*attachment_);
}

void MessageAttachmentTileState::setAttachment(std::shared_ptr<const MessageAttachment> attachment,
                                               AttachmentPreviewRepository* store) {
  // Compared before `store_` is overwritten. The new attachment and store are then set before the
  // loader runs, because its fetch function reads both members.
  const bool other_store = store != store_;
  attachment_ = std::move(attachment);
  store_ = store;
  save_.setStore(store);
  if (other_store) {
    loader_.load();  // same identifier, another store: load afresh anyway
    return;
  }
  loader_.show(*attachment_);
}

void MessageAttachmentTileState::viewerClosed() {
  if (loader_.pending()) loader_.load();
}

void MessageAttachmentTileState::close() {
  loader_.close();
  save_.close();
}

AttachmentViewerState::AttachmentViewerState(std::shared_ptr<const MessageAttachment> attachment,
                                             AttachmentPreviewRepository* store, AttachmentSaveDialog* dialog,
                                             std::function<void(const std::string&)> notify,
                                             std::function<void()> changed)
    : attachment_(std::move(attachment)),
      store_(store),
      changed_(changed),
      save_(store, dialog, std::move(notify), changed) {}

// Expires the flag first and then cancels, so an answer given during the cancel is dropped.
// `token_` has a value from construction on, so no null check is needed even if `load` never ran.
AttachmentViewerState::~AttachmentViewerState() {
  alive_.reset();
  token_->cancel();
}

void AttachmentViewerState::load() {
  token_->cancel();
  // The fresh token also marks this load as the current one: a late answer to the previous load
  // carries the old token and is ignored.
  token_ = TransferCancellation::make();
  error_.clear();
  progress_ = 0;
  path_.reset();
  if (changed_) changed_();
  if (!store_) {
    error_ = tr(kUnableToOpen);
    if (changed_) changed_();
    return;
  }
  trace_viewer("load type=" + attachment_->content_type);
  const auto token = token_;
  const std::weak_ptr<bool> alive = alive_;
  store_->downloadAttachment(
      *attachment_, token,
      [this, alive, token](double p) {
        if (alive.expired() || token != token_) return;
        progress_ = p;
        if (changed_) changed_();
      },
      [this, alive, token](Result<std::string> file) {
        if (alive.expired() || token != token_) return;
        if (file.ok()) {
          path_ = file.value();
          trace_viewer("shown type=" + attachment_->content_type + " path=" + *path_);
        } else if (!is_transfer_cancelled(file.error())) {
          error_ = tr(kUnableToOpen);
          trace_viewer("failed " + file.error().message);
        }
        if (changed_) changed_();
      });
}

// The path is kept, so `canSave` still holds and the text's advice to save the file can be
// followed.
void AttachmentViewerState::playbackFailed() {
  error_ = tr(kUnableToPlay);
  if (changed_) changed_();
}

// Does nothing until a download has succeeded. Passing the path makes the run skip its own
// download and suggest the cached file's name.
void AttachmentViewerState::save() {
  if (!path_) return;
  save_.start(*attachment_, path_);
}

std::string AttachmentViewerState::progressText() const {
  return tr("Downloading {arg0}%", {{"arg0", std::to_string(progress_percent(progress_))}});
}

// Audio is neither video nor image, so it falls through to the file name like any other type.
std::string AttachmentViewerState::title() const {
  if (attachment_->isVideo()) return tr("Video");
  if (attachment_->isImage()) return tr("Photo");
  return attachment_->filename;
}

}  // namespace quillon::ui
