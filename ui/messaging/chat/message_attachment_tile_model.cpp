/*
 * Puts a tile state's values in front of a view as properties. The state reports each change
 * through publish(), which hands the current values to two change notices and emits the signals
 * they call for. The model also owns the viewer: open() makes it, and closeViewer() or close()
 * lets it go. After close() no viewer can be opened again.
 */
#include "ui/messaging/chat/message_attachment_tile_model.h"

namespace quillon::ui {

MessageAttachmentTileModel::MessageAttachmentTileModel(std::shared_ptr<const MessageAttachment> attachment,
                                                       AttachmentPreviewRepository* store,
                                                       AttachmentSaveDialog* dialog,
                                                       std::function<void(const std::string&)> notify,
                                                       AttachmentPreviewLoader::Timer timer, QObject* parent)
    : QObject(parent), attachment_(attachment), store_(store), dialog_(dialog), notify_(std::move(notify)) {
  retry_timer_.setSingleShot(true);
  if (!timer) {
    // One timer serves every request, so a new one replaces the one before; without the disconnect
    // the earlier callbacks would fire as well. An empty callback just cancels. The timer is
    // declared before state_, so it is still there while the state is destroyed.
    timer = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      retry_timer_.stop();
      retry_timer_.disconnect();
      if (!fire) return;
      connect(&retry_timer_, &QTimer::timeout, this, [fire = std::move(fire)] { fire(); });
      retry_timer_.start(delay);
    };
  }
  state_ = std::make_unique<MessageAttachmentTileState>(std::move(attachment), store, std::move(timer), dialog,
                                                        notify_, [this] { publish(); });
  // Changes told during construction were skipped because state_ was still null, so the first
  // values go out here.
  publish();
}

void MessageAttachmentTileModel::publish() {
  if (!state_) return;  // a change told while the state is being made
  if (looks_.update({fileName(), contentType(), sizeText(), previewSource(), loading(), failed(), busy()})) emit changed();
  if (progress_.update({saveProgress()})) emit progressChanged();
}

void MessageAttachmentTileModel::setAttachment(std::shared_ptr<const MessageAttachment> attachment,
                                               AttachmentPreviewRepository* store) {
  // A null record is ignored. The same store, id and size count as the same attachment, and the
  // record already held stays.
  if (!attachment || (store == store_ && attachment->attachment_id == attachment_->attachment_id &&
                      attachment->byte_size == attachment_->byte_size))
    return;
  attachment_ = attachment;
  store_ = store;
  state_->setAttachment(std::move(attachment), store);
  publish();
}

QString MessageAttachmentTileModel::sizeText() const {
  return QString::fromStdString(attachment_size_label(state_->attachment().byte_size));
}

QUrl MessageAttachmentTileModel::previewSource() const {
  const auto& path = state_->preview().path();
  return path ? QUrl::fromLocalFile(QString::fromStdString(*path)) : QUrl();
}

void MessageAttachmentTileModel::close() {
  if (closed_) return;
  closed_ = true;
  state_->close();
  if (viewer_) {
    // Deleting it cancels its download.
    viewer_->deleteLater();
    // deleteLater() runs later and a QPointer clears only on destruction, so it is cleared by hand
    // for the view to read null when the signal arrives.
    viewer_ = nullptr;
    emit viewerChanged();
  }
  publish();
}

void MessageAttachmentTileModel::open() {
  if (closed_) return;
  if (!state_->opensViewer()) return save();
  // A second open while the viewer is up keeps the one there is.
  if (viewer_) return;
  viewer_ = new AttachmentViewerModel(attachment_, store_, dialog_, notify_, this);
  emit viewerChanged();
}

void MessageAttachmentTileModel::closeViewer() {
  if (!viewer_) return;
  // Deleting it cancels its download.
  viewer_->deleteLater();
  viewer_ = nullptr;
  emit viewerChanged();
  // Told only when the viewer alone closes; close() shuts the whole state down instead.
  state_->viewerClosed();
}

}  // namespace quillon::ui
