#pragma once

// The state of the contact import page: a CSV file picked and previewed,
// then saved through a ContactImportSession that a Retry goes on with. The
// page's dialogs, file access and closing come in as callables.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/contacts/contact_import.h"
#include "ui/contacts/io/outlook_contacts.h"

namespace quillon::ui {

class OutlookContactImportState;

struct ContactImportInputs {
  NativeUiSnapshotRepository* repository = nullptr;
  // The open-file dialog (title, extensions): a path, or none when cancelled.
  // Without one the view shows its own and answers through fileChosen.
  std::function<void(const std::string& title, const std::vector<std::string>& extensions,
                     std::function<void(std::optional<std::string>)>)>
      open_file;
  // The file's bytes, or none when it cannot be read; without one the file
  // is read from disk, at most one byte past what the parser accepts.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  // The replacement question: true for Replace.
  std::function<void(std::function<void(bool)>)> confirm_replace;
  std::function<void(const QString&)> show_message;  // a snack bar
  std::function<void(bool)> close;                   // pops the page with its result
  // The Outlook import's reader; readCorvane when none is given.
  std::function<void(std::function<void(CorvaneRead)>)> read_outlook;
};

class ContactImportScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool outlook READ outlook NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString fileName READ file_name NOTIFY changed)
  Q_PROPERTY(QString readyText READ ready_text NOTIFY changed)
  Q_PROPERTY(QVariantList preview READ preview NOTIFY changed)
  Q_PROPERTY(QString moreText READ more_text NOTIFY changed)
  Q_PROPERTY(bool replace READ replace NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString progressText READ progress_text NOTIFY changed)
  // The share saved so far, from 0 to 1; -1 without a session.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString importLabel READ import_label NOTIFY changed)
  Q_PROPERTY(bool choosing READ choosing NOTIFY changed)  // Browse, Outlook and the switch
  Q_PROPERTY(bool canImport READ can_import NOTIFY changed)
  // The Outlook import shown in this page's place while `outlook` is set.
  Q_PROPERTY(QObject* outlookImport READ outlook_import NOTIFY changed)

 public:
  static constexpr int kPreviewRows = 5;

  explicit ContactImportScreenState(ContactImportInputs inputs, QObject* parent = nullptr);
  ~ContactImportScreenState() override;

  bool outlook() const { return outlook_; }
  bool busy() const { return busy_; }
  QString file_name() const { return QString::fromStdString(file_name_); }
  QString ready_text() const;
  QVariantList preview() const;
  QString more_text() const;
  bool replace() const { return replace_; }
  QString error() const { return QString::fromStdString(error_); }
  QString progress_text() const;
  double progress() const {
    return session_ && session_->total() > 0 ? static_cast<double>(session_->saved()) / session_->total() : -1;
  }
  QString import_label() const;
  bool choosing() const { return !busy_ && !session_; }
  bool can_import() const { return !busy_ && !contacts_.empty(); }
  bool session_started() const { return session_ != nullptr; }
  QObject* outlook_import() const;

  Q_INVOKABLE void browse();
  Q_INVOKABLE void startImport();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void setReplace(bool on);
  Q_INVOKABLE void setOutlook(bool on);
  // The view's own file dialog: the chosen local path, or "" when cancelled.
  Q_INVOKABLE void fileChosen(const QString& path);
  // Back is blocked while busy.
  Q_INVOKABLE bool canGoBack() const { return !busy_; }

 signals:
  void changed();
  // Asks the view for its file dialog when none was injected.
  void openFileRequested(const QString& title, const QStringList& nameFilters);
  // The page closes with this result.
  void closeRequested(bool result);

 private:
  void run_session();
  void set_busy(bool on);
  void picked(std::optional<std::string> path);
  void finish(bool result);

  ContactImportInputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool outlook_ = false;
  bool busy_ = false;
  bool replace_ = false;
  std::string file_name_;
  std::string error_;
  std::string traced_;
  std::vector<ImportedContact> contacts_;
  std::unique_ptr<ContactImportSession> session_;
  bool awaiting_file_ = false;
  OutlookContactImportState* outlook_state_ = nullptr;  // a child, while shown
};

}  // namespace quillon::ui
