/*
 * Asks where to save an attachment, using a file chooser written in QML. save() hands the request
 * to copy_, which comes back through choose() for the destination path. choose() builds a fresh
 * dialog each time and answers with the chosen local path, or with nothing when the dialog is
 * cancelled or cannot be created.
 */
#include "ui/messaging/chat/qml_attachment_save_dialog.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

#include <cstdio>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"

namespace quillon::ui {
namespace {

constexpr char kDialog[] = R"(
import QtQuick
import Quillon.Files
FileChooser { fileMode: FileChooser.SaveFile }
)";

constexpr qsizetype kNameBytes = 255;

// With QV_ATTACHMENT_SAVE_TRACE set, each opening and answer of the dialog
// goes to stderr (end-to-end runs read it).
void trace(const QString& line) {
  // The variable is read once, at the first trace, so setting it later in the process changes
  // nothing.
  static const bool on = qEnvironmentVariableIsSet("QV_ATTACHMENT_SAVE_TRACE");
  if (on) std::fprintf(stderr, "QV_ATTACHMENT_SAVE %s\n", qPrintable(line));
}

}  // namespace

QmlAttachmentSaveDialog::QmlAttachmentSaveDialog(QQmlEngine& engine, QWindow* parent_window, QString folder)
    : engine_(engine),
      parent_window_(parent_window),
      folder_(std::move(folder)),
      copy_([this](const std::string& title, const std::string& name,
                   std::function<void(std::optional<std::string>)> done) { choose(title, name, std::move(done)); }) {
  // Without a folder from the caller the downloads folder is used, and the home folder when the
  // platform names none.
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder_.isEmpty()) folder_ = QDir::homePath();
}

// An object made by a QQmlComponent belongs to its caller, so a dialog still open is deleted here.
QmlAttachmentSaveDialog::~QmlAttachmentSaveDialog() { delete dialog_; }

void QmlAttachmentSaveDialog::save(const std::string& title, const std::string& suggested_name,
                                   const std::string& source_path, std::function<void(Result<bool>)> done) {
  copy_.save(title, suggested_name, source_path, std::move(done));
}

QString QmlAttachmentSaveDialog::suggestedName(const std::string& name) {
  QString text = QString::fromStdString(name);
  // Both kinds of separator count, whatever the platform: "a/b\c.txt" gives "c.txt". With no
  // separator both searches return -1 and the whole name stays; a name that ends in one becomes
  // empty and falls back below.
  text = text.mid(std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\'))) + 1);
  text.removeIf([](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
  text = text.trimmed();
  if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) return QStringLiteral("attachment");
  // A name holds 255 bytes: cut on a code point, keeping the extension.
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  // A leading dot starts no extension, so ".profile" is all base. An ending of more than 16
  // characters, dot included, counts as part of the base and may be cut.
  const QString extension = dot > 0 && text.size() - dot <= 16 ? text.mid(dot) : QString();
  QString base = text.left(text.size() - extension.size());
  // The limit is in UTF-8 bytes while the string holds UTF-16 units, so the size is measured again
  // after each cut. 300 letters "a" with ".pdf" end as 251 letters plus 4 bytes; 200 letters "é",
  // at two bytes each, end as 125.
  while (!base.isEmpty() && (base + extension).toUtf8().size() > kNameBytes) {
    base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
  }
  return base.isEmpty() ? QStringLiteral("attachment") : base + extension;
}

void QmlAttachmentSaveDialog::choose(const std::string& title, const std::string& name,
                                     std::function<void(std::optional<std::string>)> done) {
  delete dialog_;  // one choice at a time; an abandoned one answers nothing
  QQmlComponent component(&engine_);
  component.setData(kDialog, QUrl(QStringLiteral("qrc:/attachment_save_dialog.qml")));
  const QUrl folder = QUrl::fromLocalFile(folder_);
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("title"), QString::fromStdString(tr(title))},
       {QStringLiteral("acceptLabel"), QString::fromStdString(tr("Save"))},
       {QStringLiteral("currentFolder"), folder},
       {QStringLiteral("selectedFile"), QUrl::fromLocalFile(QDir(folder_).filePath(suggestedName(name)))},
       {QStringLiteral("parentWindow"), QVariant::fromValue(parent_window_.data())}});
  if (!dialog) {
    qWarning("save dialog: %s", qPrintable(component.errorString()));
    // The caller still gets its answer, as if the user had cancelled.
    return done(std::nullopt);
  }
  dialog_ = dialog;
  // The picker's relay reads the one chosen file the same way.
  new detail::FileDialogRelay(dialog, [done = std::move(done)](std::vector<PickedFile> files) {
    // A file without a local path counts as a cancel, since the answer has to be a path.
    if (files.empty() || !files.front().local_path) {
      trace(QStringLiteral("cancelled"));
      return done(std::nullopt);
    }
    trace(QStringLiteral("chosen path=") + QString::fromStdString(*files.front().local_path));
    done(*files.front().local_path);
  });
  // Opened after the relay is in place, so that it is there before the user can answer.
  QMetaObject::invokeMethod(dialog, "open");
  trace(QStringLiteral("open name=") + suggestedName(name));
}

}  // namespace quillon::ui
