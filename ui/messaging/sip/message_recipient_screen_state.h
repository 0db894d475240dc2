#pragma once

// The other party of a new SMS or IM conversation: a phone number of a
// local contact (or typed) with the SMS line to send from, or a buddy.

#include <QObject>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class MessageRecipientScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString tab READ tab NOTIFY textsChanged)
  // Rows of `id`, the tab's name.
  Q_PROPERTY(quillon::ui::KeyedListModel* tabs READ tabModel CONSTANT)
  // Rows of profileId and label.
  Q_PROPERTY(quillon::ui::KeyedListModel* lines READ lineModel CONSTANT)
  Q_PROPERTY(QVariant selectedLine READ selectedLine NOTIFY textsChanged)
  // The selected line's place among the lines (-1: none) and its label,
  // which follow the list as it changes around the selection.
  Q_PROPERTY(int selectedLineIndex READ selectedLineIndex NOTIFY textsChanged)
  Q_PROPERTY(QString selectedLineLabel READ selectedLineLabel NOTIFY textsChanged)
  Q_PROPERTY(QString numberError READ numberError NOTIFY textsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool askContacts READ askContacts NOTIFY flagsChanged)
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ rowModel CONSTANT)

 public:
  // kind: "SMS" or "IM".
  MessageRecipientScreenState(uikit::UiChannel& channel, NativeUiSnapshotRepository& repository, QString kind,
                              int buddy_limit_ms = 2000, QObject* parent = nullptr);

  QString tab() const { return QString::fromStdString(tab_); }
  QStringList tabs() const;
  QVariantList lines() const;
  QVariant selectedLine() const;
  int selectedLineIndex() const;
  QString selectedLineLabel() const;
  QString numberError() const { return QString::fromStdString(number_error_); }
  QString error() const { return QString::fromStdString(error_); }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool askContacts() const;
  // SMS: {key, name, number}; IM: {key, name, address, photo, title}.
  QVariantList rows() const;
  KeyedListModel* tabModel() { return &tab_model_; }
  KeyedListModel* lineModel() { return &line_model_; }
  KeyedListModel* rowModel() { return &row_model_; }

  Q_INVOKABLE void selectTab(const QString& tab);
  Q_INVOKABLE void selectLine(qint64 profile_id);
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void numberEdited() { number_error_.clear(); publish(); }
  Q_INVOKABLE void submitNumber(const QString& text);
  // The row of that key among those shown; one gone meanwhile: nothing.
  Q_INVOKABLE void chooseSms(const QString& key);
  Q_INVOKABLE void chooseBuddy(const QString& key);
  Q_INVOKABLE void allowContacts();

 signals:
  void flagsChanged();
  void textsChanged();
  // The MessageRecipient: address, name, profileId, xmpp, lineLabel.
  void chosen(const QVariantMap& recipient);

 private:
  struct Candidate {
    std::string name;
    std::string number;
  };
  void load();
  // Tells the view what changed since the last time.
  void publish();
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
  KeyedListModel tab_model_{QStringLiteral("id"), {"id"}};
  KeyedListModel line_model_{QStringLiteral("profileId"), {"profileId", "label"}};
  KeyedListModel row_model_{QStringLiteral("key"), {"key", "name", "number", "address", "photo", "title"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
