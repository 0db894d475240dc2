#pragma once

// The tile's state as its view binds to it. `open` makes the viewer's model,
// which the view shows in a full-screen dialog; closing it hands it back.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "ui/controls/change_notice.h"
#include "ui/messaging/chat/attachment_tile_state.h"
#include "ui/messaging/chat/attachment_viewer_model.h"

namespace quillon::ui {

class MessageAttachmentTileModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
  Q_PROPERTY(QString contentType READ contentType NOTIFY changed)
  Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
  Q_PROPERTY(QUrl previewSource READ previewSource NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // Apart, so that a save's progress repaints its bar and nothing else.
  Q_PROPERTY(double saveProgress READ saveProgress NOTIFY progressChanged)
  Q_PROPERTY(quillon::ui::AttachmentViewerModel* viewer READ viewer NOTIFY viewerChanged)

 public:
  // `timer` is the pending-media retry timer; none gives a QTimer.
  MessageAttachmentTileModel(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store,
                             AttachmentSaveDialog* dialog, std::function<void(const std::string&)> notify,
                             AttachmentPreviewLoader::Timer timer = {}, QObject* parent = nullptr);

  // The bubble's record of it: another size or store reloads the preview,
  // the same one changes nothing.
  void setAttachment(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store);
  // The application's state and whether the tile's screen is on top: a
  // pending preview retries only while both hold.
  void setForeground(bool foreground) { state_->preview().setForeground(foreground); }
  void setRouteCurrent(bool current) { state_->preview().setRouteCurrent(current); }
  bool routeCurrent() const { return state_->preview().routeCurrent(); }

  QString fileName() const { return QString::fromStdString(state_->attachment().filename); }
  QString contentType() const { return QString::fromStdString(state_->attachment().content_type); }
  QString sizeText() const;
  QUrl previewSource() const;
  bool loading() const { return state_->preview().loading(); }
  bool failed() const { return state_->preview().failed(); }
  bool busy() const { return state_->saver().busy(); }
  double saveProgress() const { return state_->saver().progress(); }
  AttachmentViewerModel* viewer() const { return viewer_; }

  Q_INVOKABLE void retryPreview() { state_->preview().load(); }
  Q_INVOKABLE void save() { state_->saver().start(state_->attachment()); }
  // Images, videos and audio open the viewer; other files are saved.
  Q_INVOKABLE void open();
  Q_INVOKABLE void closeViewer();
  // Its conversation closed: the viewer goes, the preview load and a running
  // save end without a word, and nothing starts again. What it shows stays
  // for the view that is going away.
  void close();

 signals:
  void changed();
  void progressChanged();
  void viewerChanged();

 private:
  void publish();

  std::shared_ptr<const MessageAttachment> attachment_;
  AttachmentPreviewRepository* store_;
  AttachmentSaveDialog* dialog_;
  std::function<void(const std::string&)> notify_;
  QTimer retry_timer_;
  std::unique_ptr<MessageAttachmentTileState> state_;
  QPointer<AttachmentViewerModel> viewer_;
  bool closed_ = false;
  ChangeNotice looks_, progress_;
};

}  // namespace quillon::ui
