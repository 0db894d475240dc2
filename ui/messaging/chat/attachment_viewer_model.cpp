/*
 * Forwards the viewer state's change callback to the Qt signal and offers its local path as a URL.
 */
#include "ui/messaging/chat/attachment_viewer_model.h"

namespace quillon::ui {

AttachmentViewerModel::AttachmentViewerModel(std::shared_ptr<const MessageAttachment> attachment,
                                             AttachmentPreviewRepository* store, AttachmentSaveDialog* dialog,
                                             std::function<void(const std::string&)> notify, QObject* parent)
    : QObject(parent), state_(std::move(attachment), store, dialog, std::move(notify), [this] { emit changed(); }) {}

// Empty until a download succeeds and again after `load` clears the path, so the player has no
// source meanwhile.
QUrl AttachmentViewerModel::localSource() const {
  const auto& path = state_.localPath();
  return path ? QUrl::fromLocalFile(QString::fromStdString(*path)) : QUrl();
}

}  // namespace quillon::ui
