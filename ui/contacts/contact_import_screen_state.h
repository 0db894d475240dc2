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
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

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
  Q_PROPERTY(bool outlook READ outlook NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(QString fileName READ file_name NOTIFY textsChanged)
  Q_PROPERTY(QString readyText READ ready_text NOTIFY textsChanged)
  // {key, name, subtitle, group} of the file's first rows; a new file's rows
  // have new keys.
  Q_PROPERTY(quillon::ui::KeyedListModel* preview READ preview_model CONSTANT)
  Q_PROPERTY(QString moreText READ more_text NOTIFY textsChanged)
  Q_PROPERTY(bool replace READ replace NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(QString progressText READ progress_text NOTIFY progressChanged)
  // The share saved so far, from 0 to 1; -1 without a session.
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString importLabel READ import_label NOTIFY textsChanged)
  Q_PROPERTY(bool choosing READ choosing NOTIFY flagsChanged)  // Browse, Outlook and the switch
  Q_PROPERTY(bool canImport READ can_import NOTIFY flagsChanged)
  // The Outlook import shown in this page's place while `outlook` is set.
  Q_PROPERTY(quillon::ui::OutlookContactImportState* outlookImport READ outlook_import NOTIFY flagsChanged)

 public:
  static constexpr int kPreviewRows = 5;

  explicit ContactImportScreenState(ContactImportInputs inputs, QObject* parent = nullptr);
  ~ContactImportScreenState() override;

  bool outlook() const { return outlook_; }
  bool busy() const { return busy_; }
  QString file_name() const { return QString::fromStdString(file_name_); }
  QString ready_text() const;
  QVariantList preview() const;
  KeyedListModel* preview_model() { return &preview_model_; }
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
  OutlookContactImportState* outlook_import() const;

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
  void flagsChanged();
  void textsChanged();
  void progressChanged();
  // Asks the view for its file dialog when none was injected.
  void openFileRequested(const QString& title, const QStringList& nameFilters);
  // The page closes with this result.
  void closeRequested(bool result);

 private:
  void run_session();
  void set_busy(bool on);
  void picked(std::optional<std::string> path);
  void finish(bool result);
  // Tells the view what changed since the last time.
  void publish();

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
  int file_generation_ = 0;  // one more for each file read
  KeyedListModel preview_model_{QStringLiteral("key"), {"key", "name", "subtitle", "group"}};
  ChangeNotice flags_, texts_, progress_;
};

}  // namespace quillon::ui
