/*
 * Opens the toolkit's file chooser from a small inline QML document and turns the user's answer
 * into a list of local files. choose() creates the dialog and hangs a relay on it as a child. The
 * relay calls back with the files on accept or with an empty list on reject, then schedules the
 * dialog for deletion, which takes the relay along.
 */
#include "ui/messaging/chat/qml_message_file_dialog.h"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

namespace quillon::ui {
namespace {

constexpr char kDialog[] = R"(
import QtQuick
import Quillon.Files
FileChooser { fileMode: FileChooser.OpenFiles }
)";

QStringList filters(MessageFileKind kind) {
  switch (kind) {
    case MessageFileKind::images:
      return {QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp)")};
    case MessageFileKind::videos:
      return {QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.3gp)")};
    case MessageFileKind::files:
      break;
  }
  return {};
}

}  // namespace

QmlMessageFileDialog::QmlMessageFileDialog(QQmlEngine& engine, QWindow* parent_window)
    : engine_(engine), parent_window_(parent_window) {}

QmlMessageFileDialog::~QmlMessageFileDialog() { delete dialog_; }

void QmlMessageFileDialog::choose(MessageFileKind kind, const std::string& title,
                                  std::function<void(std::vector<PickedFile>)> done) {
  delete dialog_;  // one choice at a time; an abandoned one answers nothing
  QQmlComponent component(&engine_);
  component.setData(kDialog, QUrl(QStringLiteral("qrc:/message_file_dialog.qml")));
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("title"), QString::fromStdString(title)},
       {QStringLiteral("nameFilters"), filters(kind)},
       {QStringLiteral("parentWindow"), QVariant::fromValue(parent_window_.data())}});
  // A dialog that can't be created answers like a cancelled one, with an empty list, so the caller
  // isn't left waiting.
  if (!dialog) {
    qWarning("file dialog: %s", qPrintable(component.errorString()));
    return done({});
  }
  dialog_ = dialog;
  // The dialog is the relay's QObject parent, so deleting the dialog also frees the relay and the
  // callback it holds.
  new detail::FileDialogRelay(dialog, std::move(done));
  QMetaObject::invokeMethod(dialog, "open");
}

namespace detail {

FileDialogRelay::FileDialogRelay(QObject* dialog, std::function<void(std::vector<PickedFile>)> done)
    : QObject(dialog), done_(std::move(done)) {
  connect(dialog, SIGNAL(accepted()), this, SLOT(accepted()));
  connect(dialog, SIGNAL(rejected()), this, SLOT(rejected()));
}

void FileDialogRelay::accepted() {
  std::vector<PickedFile> files;
  QList<QUrl> urls = parent()->property("selectedFiles").value<QList<QUrl>>();
  // A single choice may come only as the selected file.
  const QUrl single = parent()->property("selectedFile").toUrl();
  if (urls.isEmpty() && !single.isEmpty()) urls.append(single);
  for (const QUrl& url : urls) {
    // URLs that name no local file are dropped, so even an accepted dialog can answer with an
    // empty list.
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    files.push_back({info.fileName().toStdString(), info.absoluteFilePath().toStdString(), info.size(), {}});
  }
  finish(std::move(files));
}

void FileDialogRelay::rejected() { finish({}); }

void FileDialogRelay::finish(std::vector<PickedFile> files) {
  // The callback is moved out before it runs, so a second signal finds nothing to call. The dialog
  // goes through deleteLater() because this code runs inside a slot called by the dialog's own
  // signal.
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  parent()->deleteLater();
  done(std::move(files));
}

}  // namespace detail
}  // namespace quillon::ui
