/*
 * Shows a widgets file dialog for a QML page and turns its outcome into an accepted or rejected
 * signal. open() works out folder and name, builds the dialog and holds it in dialog_; the
 * dialog's finished signal, accept() and reject() lead to finish(), which answers at most once per
 * opening. The setters only store values, so they must run before open() to shape the dialog. The
 * last chosen folder is shared by all choosers in the process.
 */
#include "ui/platform/file_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace quillon::ui {
namespace {

QString& last_folder() {
  static QString folder;
  return folder;
}

// The first pattern's extension of the first filter ("CSV (*.csv)" gives
// "csv"), so that a typed name without one still gets it.
QString suffix_of(const QStringList& filters) {
  if (filters.isEmpty()) return {};
  // Takes the first match only: "Images (*.png *.jpg)" gives "png", and "All files (*)" gives no
  // suffix.
  static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
  const auto match = pattern.match(filters.front());
  return match.hasMatch() ? match.captured(1) : QString();
}

// With QV_FILE_CHOOSER_TRACE set, each opening and answer goes to stderr
// (whole-program tests read it).
void trace(const QString& line) {
  // Read once, at the first trace; changing the variable later has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_FILE_CHOOSER_TRACE");
  if (on) std::fprintf(stderr, "QV_FILE_CHOOSER %s\n", qPrintable(line));
}

}  // namespace

FileChooser::FileChooser(QObject* parent) : QObject(parent) {}

// The dialog is created without a parent, so the chooser must delete it; the pointer is null if it
// is already gone.
FileChooser::~FileChooser() { delete dialog_.data(); }

QFileDialog* FileChooser::dialog() const { return qobject_cast<QFileDialog*>(dialog_.data()); }

void FileChooser::setTitle(const QString& t) {
  if (t == title_) return;
  title_ = t;
  emit changed();
}

void FileChooser::setFileMode(int mode) {
  if (mode == mode_) return;
  mode_ = mode;
  emit changed();
}

void FileChooser::setNameFilters(const QStringList& filters) {
  if (filters == filters_) return;
  filters_ = filters;
  emit changed();
}

// Replaces the whole selection with one file, or with none for an empty address.
void FileChooser::setSelectedFile(const QUrl& url) {
  selected_ = url.isEmpty() ? QList<QUrl>{} : QList<QUrl>{url};
  emit changed();
}

void FileChooser::setCurrentFolder(const QUrl& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  emit changed();
}

void FileChooser::setAcceptLabel(const QString& label) {
  if (label == accept_label_) return;
  accept_label_ = label;
  emit changed();
}

void FileChooser::setDefaultSuffix(const QString& suffix) {
  if (suffix == suffix_) return;
  suffix_ = suffix;
  emit changed();
}

void FileChooser::setParentWindow(QWindow* window) {
  if (window == parent_window_) return;
  parent_window_ = window;
  emit changed();
}

QString FileChooser::startFolder() {
  const QString& last = last_folder();
  // Checked at each call, since the remembered folder may have been removed meanwhile.
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void FileChooser::rememberFolder(const QString& folder) {
  if (!folder.isEmpty()) last_folder() = folder;
}

void FileChooser::open() {
  delete dialog_.data();  // one choice at a time
  // The page's folder, else the last one; a suggested name may be a bare
  // name ("file:contacts.csv") or a whole path.
  QString folder = folder_.isLocalFile() ? folder_.toLocalFile() : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = startFolder();
  QString name;
  if (!selected_.isEmpty()) {
    const QUrl& url = selected_.front();
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QFileInfo info(path);
    // An existing whole path wins over the page's folder: "/data/out/list.csv" gives folder
    // "/data/out" and name "list.csv". A bare "contacts.csv" is relative, so it sets only the
    // name.
    if (info.isAbsolute() && info.dir().exists()) folder = info.absolutePath();
    name = info.fileName();
  }
  // Set before the widget check, so that accept() and reject() can still answer when no dialog is
  // shown.
  visible_ = true;
  emit changed();
  trace(QStringLiteral("open mode=%1 folder=%2 name=%3").arg(mode_).arg(folder, name));
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;

  auto* dialog = new QFileDialog(nullptr, title_, folder);
  dialog_ = dialog;
  dialog->setNameFilters(filters_);
  if (mode_ == SaveFile) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix_.isEmpty() ? suffix_of(filters_) : suffix_);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode_ == OpenFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!accept_label_.isEmpty()) dialog->setLabelText(QFileDialog::Accept, accept_label_);
  if (!name.isEmpty()) dialog->selectFile(name);
  dialog->setWindowModality(Qt::ApplicationModal);
  // A page's chooser lies over the page's window.
  QPointer<QWindow> over_window = parent_window_;
  // Without a set window, climbs the parents until an item that sits in a window is found.
  for (QObject* o = parent(); !over_window && o; o = o->parent()) {
    if (auto* item = qobject_cast<QQuickItem*>(o)) over_window = item->window();
  }
  if (QWindow* parent_window = over_window.data()) {
    dialog->winId();  // a native window, to be kept above the program's
    if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(parent_window);
    // Over the program's window, within its screen.
    const QRect over = parent_window->geometry();
    // Each side takes the larger value: a hint of 400 x 500 becomes 560 x 500.
    QRect area = QRect(QPoint(0, 0), dialog->sizeHint().expandedTo(QSize(560, 420)));
    area.moveCenter(over.center());
    if (const QScreen* screen = parent_window->screen()) {
      const QRect room = screen->availableGeometry();
      // Shrink first: std::clamp needs its lower bound not above its upper one. With a room from 0
      // to 1919 and a width of 560, left may run from 0 to 1360.
      area.setSize(area.size().boundedTo(room.size()));
      area.moveLeft(std::clamp(area.left(), room.left(), room.right() - area.width() + 1));
      area.moveTop(std::clamp(area.top(), room.top(), room.bottom() - area.height() + 1));
    }
    dialog->setGeometry(area);
  }
  connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
    // reject() and a new open() let go of the old dialog, whose late result must not count.
    if (dialog_.data() != dialog) return;
    if (result == QDialog::Accepted) {
      selected_.clear();
      for (const QString& path : dialog->selectedFiles()) selected_.push_back(QUrl::fromLocalFile(path));
    }
    // Let go before finish(), so that a handler may call open() again without deleting this
    // dialog. It is still emitting its signal here, hence deleteLater().
    dialog_ = nullptr;
    dialog->deleteLater();
    finish(result == QDialog::Accepted && !selected_.isEmpty());
  });
  dialog->open();
}

void FileChooser::accept() {
  // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
  // dialog's own checks still run.
  if (QFileDialog* shown = dialog()) return static_cast<QDialog*>(shown)->accept();
  finish(!selected_.isEmpty());
}

void FileChooser::reject() {
  if (QObject* shown = dialog_.data()) {
    // Cleared first, so the finished handler ignores this dialog and the answer comes from the
    // call below.
    dialog_ = nullptr;
    shown->deleteLater();
  }
  finish(false);
}

// chosen requires a non-empty selected_, as its first entry is read.
void FileChooser::finish(bool chosen) {
  if (!visible_) return;
  // Cleared before the signals, so a second answer does nothing and a handler may open the chooser
  // again.
  visible_ = false;
  if (chosen) rememberFolder(QFileInfo(selected_.front().toLocalFile()).absolutePath());
  emit changed();
  trace(chosen ? QStringLiteral("chosen path=") + selected_.front().toLocalFile() : QStringLiteral("cancelled"));
  if (chosen) emit accepted();
  else emit rejected();
}

void register_file_chooser_qml() {
  // Must run before QML that imports the module is loaded.
  qmlRegisterType<FileChooser>("Quillon.Files", 1, 0, "FileChooser");
}

}  // namespace quillon::ui
