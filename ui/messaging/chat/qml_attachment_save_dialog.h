#pragma once

// The save dialog of tiles and viewers on the desktop: the toolkit's
// save-file dialog, opened in the downloads folder with the attachment's
// name suggested; the chosen place gets a copy of the downloaded file.

#include <QPointer>
#include <QString>

#include "ui/messaging/chat/attachment_save_dialog.h"

class QQmlEngine;
class QWindow;

namespace quillon::ui {

class QmlAttachmentSaveDialog : public AttachmentSaveDialog {
 public:
  // folder: where the dialog opens; the user's downloads folder when empty.
  QmlAttachmentSaveDialog(QQmlEngine& engine, QWindow* parent_window, QString folder = {});
  ~QmlAttachmentSaveDialog() override;

  void save(const std::string& title, const std::string& suggested_name, const std::string& source_path,
            std::function<void(Result<bool>)> done) override;
  // The open dialog, if any.
  QObject* current() const { return dialog_; }

  // The last segment of a sender's file name, without control characters:
  // the dialog offers a name, never a place.
  static QString suggestedName(const std::string& name);

 private:
  void choose(const std::string& title, const std::string& name, std::function<void(std::optional<std::string>)> done);

  QQmlEngine& engine_;
  QPointer<QWindow> parent_window_;
  QString folder_;
  QPointer<QObject> dialog_;
  PathAttachmentSaveDialog copy_;
};

}  // namespace quillon::ui
