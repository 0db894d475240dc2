#pragma once

// The state of the Outlook import page: the companion's contacts read and
// ticked, then saved through a MacContactImportSession that a Retry goes on
// with. Its texts are shown as they are, without translation.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ui/contacts/contact_import.h"
#include "ui/contacts/io/outlook_contacts.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

struct OutlookImportInputs {
  NativeUiSnapshotRepository* repository = nullptr;
  std::function<void(std::function<void(CorvaneRead)>)> read;  // readCorvane
  std::function<void()> back_to_csv;                           // "Import CSV instead"
  std::function<void(const QString&)> show_message;
  std::function<void(bool)> close;
};

class OutlookContactImportState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool choosing READ choosing NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool nothingFound READ nothing_found NOTIFY flagsChanged)
  // Keyed by id.
  Q_PROPERTY(quillon::ui::KeyedListModel* contacts READ contact_model CONSTANT)
  Q_PROPERTY(bool allSelected READ all_selected NOTIFY flagsChanged)
  Q_PROPERTY(QString importLabel READ import_label NOTIFY textsChanged)
  Q_PROPERTY(bool canImport READ can_import NOTIFY flagsChanged)

 public:
  explicit OutlookContactImportState(OutlookImportInputs inputs, QObject* parent = nullptr);
  ~OutlookContactImportState() override;

  bool busy() const { return busy_; }
  bool choosing() const { return !busy_ && !session_; }
  QString error() const { return QString::fromStdString(error_); }
  bool nothing_found() const { return read_done_ && contacts_.empty(); }
  // {id, title, number, selected} a contact.
  QVariantList contacts() const;
  KeyedListModel* contact_model() { return &contact_model_; }
  bool all_selected() const { return !contacts_.empty() && selected_.size() == contacts_.size(); }
  QString import_label() const;
  bool can_import() const { return !busy_ && !selected_.empty(); }

  Q_INVOKABLE void read();
  Q_INVOKABLE void importSelected();
  Q_INVOKABLE void setSelected(const QString& id, bool on);
  Q_INVOKABLE void selectAll(bool on);
  Q_INVOKABLE void importCsvInstead();
  Q_INVOKABLE bool canGoBack() const { return !busy_; }

 signals:
  void flagsChanged();
  void textsChanged();

 private:
  void set_busy(bool on);
  // Tells the view what changed since the last time.
  void publish();

  OutlookImportInputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool busy_ = false;
  bool read_done_ = false;
  std::string error_;
  std::vector<ImportedContact> contacts_;
  std::set<std::string> selected_;  // import identifiers
  std::unique_ptr<MacContactImportSession> session_;
  KeyedListModel contact_model_{QStringLiteral("id"), {"id", "title", "number", "selected"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
