#pragma once

// The file chooser of every open and save in the UI, for QML as
// `FileChooser` (module Quillon.Files), with the properties and signals of
// the toolkit's FileDialog that the pages use. It shows the widgets file
// dialog, which is the desktop's own chooser (the XDG portal's or the
// platform theme's) wherever the platform offers one. It starts in the
// folder last chosen, or the home folder, and takes a typed full path.
// Without a widget application (unit tests) it only records that it is open.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWindow>

class QFileDialog;

namespace quillon::ui {

class FileChooser : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(int fileMode READ fileMode WRITE setFileMode NOTIFY changed)
  Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY changed)
  Q_PROPERTY(QUrl selectedFile READ selectedFile WRITE setSelectedFile NOTIFY changed)
  Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY changed)
  Q_PROPERTY(QUrl currentFolder READ currentFolder WRITE setCurrentFolder NOTIFY changed)
  Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY changed)
  Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY changed)
  Q_PROPERTY(QWindow* parentWindow READ parentWindow WRITE setParentWindow NOTIFY changed)
  Q_PROPERTY(bool visible READ visible NOTIFY changed)

 public:
  // The toolkit dialog's values, so pages and callers keep theirs.
  enum FileMode { OpenFile = 0, OpenFiles = 1, SaveFile = 2 };
  Q_ENUM(FileMode)

  explicit FileChooser(QObject* parent = nullptr);
  ~FileChooser() override;

  QString title() const { return title_; }
  void setTitle(const QString& t);
  int fileMode() const { return mode_; }
  void setFileMode(int mode);
  QStringList nameFilters() const { return filters_; }
  void setNameFilters(const QStringList& filters);
  QUrl selectedFile() const { return selected_.isEmpty() ? QUrl() : selected_.front(); }
  void setSelectedFile(const QUrl& url);
  QList<QUrl> selectedFiles() const { return selected_; }
  QUrl currentFolder() const { return folder_; }
  void setCurrentFolder(const QUrl& folder);
  QString acceptLabel() const { return accept_label_; }
  void setAcceptLabel(const QString& label);
  QString defaultSuffix() const { return suffix_; }
  void setDefaultSuffix(const QString& suffix);
  QWindow* parentWindow() const { return parent_window_; }
  void setParentWindow(QWindow* window);
  bool visible() const { return visible_; }
  // The shown dialog, if any.
  QFileDialog* dialog() const;

  // The folder a chooser opens in when the page names none: the last one
  // chosen in this run, else the home folder.
  static QString startFolder();
  static void rememberFolder(const QString& folder);

  Q_INVOKABLE void open();
  Q_INVOKABLE void close() { reject(); }
  // Answers as the dialog's own buttons do.
  Q_INVOKABLE void accept();
  Q_INVOKABLE void reject();

 signals:
  void changed();
  void accepted();
  void rejected();

 private:
  void finish(bool accepted);

  QString title_;
  int mode_ = OpenFile;
  QStringList filters_;
  QList<QUrl> selected_;
  QUrl folder_;
  QString accept_label_;
  QString suffix_;
  QPointer<QWindow> parent_window_;
  QPointer<QObject> dialog_;  // a QFileDialog; widgets stay out of this header
  bool visible_ = false;
};

// Makes `FileChooser` known to QML (module Quillon.Files 1.0).
void register_file_chooser_qml();

}  // namespace quillon::ui
