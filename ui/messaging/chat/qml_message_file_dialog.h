#pragma once

// The file picker's dialog on the desktop: the toolkit's open-files dialog,
// which always hands over local paths.

#include <QObject>
#include <QPointer>

#include "ui/messaging/attachments/message_file_picker.h"

class QQmlEngine;
class QWindow;

namespace quillon::ui {

namespace detail {
// Hears the dialog's answer; the QML type's signals reach it by name.
class FileDialogRelay : public QObject {
  Q_OBJECT
 public:
  FileDialogRelay(QObject* dialog, std::function<void(std::vector<PickedFile>)> done);

 public slots:
  void accepted();
  void rejected();

 private:
  void finish(std::vector<PickedFile> files);
  std::function<void(std::vector<PickedFile>)> done_;
};
}  // namespace detail

class QmlMessageFileDialog : public MessageFileDialog {
 public:
  QmlMessageFileDialog(QQmlEngine& engine, QWindow* parent_window);
  ~QmlMessageFileDialog() override;

  void choose(MessageFileKind kind, const std::string& title,
              std::function<void(std::vector<PickedFile>)> done) override;
  // The open dialog, if any.
  QObject* current() const { return dialog_; }

 private:
  QQmlEngine& engine_;
  QPointer<QWindow> parent_window_;
  QPointer<QObject> dialog_;
};

}  // namespace quillon::ui
