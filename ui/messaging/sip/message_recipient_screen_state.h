#pragma once

// The other party of a new SMS or IM conversation: a phone number of a
// local contact (or typed) with the SMS line to send from, or a buddy.

#include <QObject>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class MessageRecipientScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString tab READ tab NOTIFY changed)
  Q_PROPERTY(QStringList tabs READ tabs NOTIFY changed)
  Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
  Q_PROPERTY(QVariant selectedLine READ selectedLine NOTIFY changed)
  Q_PROPERTY(QString numberError READ numberError NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool askContacts READ askContacts NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  // kind: "SMS" or "IM".
  MessageRecipientScreenState(uikit::UiChannel& channel, NativeUiSnapshotRepository& repository, QString kind,
                              int buddy_limit_ms = 2000, QObject* parent = nullptr);

  QString tab() const { return QString::fromStdString(tab_); }
  QStringList tabs() const;
  QVariantList lines() const;
  QVariant selectedLine() const;
  QString numberError() const { return QString::fromStdString(number_error_); }
  QString error() const { return QString::fromStdString(error_); }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool askContacts() const;
  // SMS: {name, number}; IM: {name, address, title}.
  QVariantList rows() const;

  Q_INVOKABLE void selectTab(const QString& tab);
  Q_INVOKABLE void selectLine(qint64 profile_id);
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void numberEdited() { number_error_.clear(); emit changed(); }
  Q_INVOKABLE void submitNumber(const QString& text);
  Q_INVOKABLE void chooseSms(int index);
  Q_INVOKABLE void chooseBuddy(int index);
  Q_INVOKABLE void allowContacts();

 signals:
  void changed();
  // The MessageRecipient: address, name, profileId, xmpp, lineLabel.
  void chosen(const QVariantMap& recipient);

 private:
  struct Candidate {
    std::string name;
    std::string number;
  };
  void load();
  std::vector<nlohmann::json> smsLines() const;
  std::vector<Candidate> candidates() const;
  std::vector<nlohmann::json> buddies() const;
  void sms(const std::string& number, const std::string& name);

  uikit::UiChannel& channel_;
  NativeUiSnapshotRepository& repository_;
  std::string kind_;
  int buddy_limit_ms_;
  std::string tab_;
  std::string number_error_, error_, query_, permission_;
  bool loading_ = true, busy_ = false;
  std::optional<nlohmann::json> line_;
  ByoBuddyData buddy_data_;
  std::vector<ContactSummary> contacts_;
};

}  // namespace quillon::ui
