/*
 * Exposes an `AttachmentViewerState` to QML, with text converted to `QString` and the local path
 * to a `QUrl`. QML calls the invokable methods, the state does the work and reports back, and
 * `changed` then makes the bindings read their values again.
 */
#pragma once

// The viewer's state as the view binds to it: opened as a dialog by the
// tile, it downloads on `load` and hears the player's failures.

#include <QObject>
#include <QUrl>

#include <memory>

#include "ui/messaging/chat/attachment_tile_state.h"

namespace quillon::ui {

// One signal serves the four changing properties, so a progress step also refreshes the others.
// The name and type are constant because the state keeps the same attachment for its whole life.
class AttachmentViewerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString fileName READ fileName CONSTANT)
  Q_PROPERTY(QString contentType READ contentType CONSTANT)
  Q_PROPERTY(QUrl localSource READ localSource NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  AttachmentViewerModel(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store,
                        AttachmentSaveDialog* dialog, std::function<void(const std::string&)> notify,
                        QObject* parent = nullptr);

  QString fileName() const { return QString::fromStdString(state_.attachment().filename); }
  QString contentType() const { return QString::fromStdString(state_.attachment().content_type); }
  QUrl localSource() const;
  double progress() const { return state_.progress(); }
  QString error() const { return QString::fromStdString(state_.error()); }
  bool saving() const { return state_.saving(); }

  Q_INVOKABLE void load() { state_.load(); }
  Q_INVOKABLE void save() { state_.save(); }
  Q_INVOKABLE void playbackFailed() { state_.playbackFailed(); }

 signals:
  void changed();

 private:
  // Held by value, so destroying the model also cancels a running download.
  AttachmentViewerState state_;
};

}  // namespace quillon::ui
