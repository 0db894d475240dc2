#pragma once

// The accounts page: the SIP accounts with their live registration state,
// the dial-out choice, the XMPP accounts, and the start of adding one.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/controls/keyed_field_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/sip_account_registration.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "ui/settings/provisioning_service.h"
#include "ui/xmpp/xmpp_service.h"
#include "uikit/channel.h"

namespace quillon::ui {

// The page that adds an account by setup link (a page of the app module).
inline constexpr char kAddAccountSignInPage[] = "qrc:/qt/qml/Quillon/App/ProviderSignInScreen.qml";

struct AccountsInputs {
  NativeUiSnapshotRepository* accounts = nullptr;  // reader and writer
  uikit::UiChannel* channel = nullptr;             // registration and XMPP reads
  SnackBarMessenger* messenger = nullptr;
  PagePusher push;
  // A provisioning service that adds accounts, one per add flow.
  std::function<std::unique_ptr<ProvisioningService>()> add_provisioning;
  std::chrono::milliseconds poll{1000};
};

class AccountsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  // Keyed by `key`; the dial-out items by `id`, which is a role of its own
  // with `text` and `enabled`.
  Q_PROPERTY(quillon::ui::KeyedListModel* accountRows READ account_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* dialOutItems READ dial_out_model CONSTANT)
  Q_PROPERTY(int dialOutValue READ dial_out_value NOTIFY dialOutChanged)
  // The chosen account's place among the items, -1 for none: it moves when
  // an account before it comes or goes, as the value itself does not.
  Q_PROPERTY(int dialOutIndex READ dial_out_index NOTIFY dialOutChanged)
  Q_PROPERTY(QString dialOutKey READ dial_out_key NOTIFY dialOutChanged)
  Q_PROPERTY(QString dialOutHelper READ dial_out_helper NOTIFY dialOutChanged)
  Q_PROPERTY(bool changingAccount READ changing_account NOTIFY flagsChanged)
  Q_PROPERTY(quillon::ui::KeyedListModel* xmppRows READ xmpp_model CONSTANT)
  Q_PROPERTY(bool adding READ adding NOTIFY flagsChanged)
  Q_PROPERTY(bool addSheetOpen READ add_sheet_open NOTIFY flagsChanged)
  Q_PROPERTY(bool addSheetXmpp READ add_sheet_xmpp NOTIFY flagsChanged)
  Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY flagsChanged)

 public:
  AccountsScreenState(AccountsInputs inputs, QObject* parent = nullptr);
  ~AccountsScreenState() override;

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();

  bool loaded() const { return snapshot_.has_value(); }
  const std::optional<UiSnapshot>& snapshot() const { return snapshot_; }
  const std::optional<SipAccountRegistration>& registration() const { return registration_; }
  // Rows: key, id, title, subtitle, statusLabel, statusCode (0: none).
  QVariantList account_rows() const;
  // Items: id, text, enabled.
  QVariantList dial_out_items() const;
  // The chosen account's id, 0 for none (the hint shows).
  int dial_out_value() const;
  int dial_out_index() const;
  QString dial_out_key() const;
  QString dial_out_helper() const;
  bool changing_account() const { return changing_account_; }
  // Rows: key, id, title, subtitle, state, enabled.
  QVariantList xmpp_rows() const;
  KeyedListModel* account_model() { return &account_model_; }
  KeyedListModel* dial_out_model() { return &dial_out_model_; }
  KeyedListModel* xmpp_model() { return &xmpp_model_; }
  bool adding() const { return adding_; }
  bool add_sheet_open() const { return sheet_open_; }
  bool add_sheet_xmpp() const { return sheet_xmpp_; }
  // Another page lies over this one (besides the ones it opened itself).
  bool covered() const { return covered_ || open_pages_ > 0; }
  void setCovered(bool covered);

  Q_INVOKABLE void chooseDialOut(int id);
  Q_INVOKABLE void openAccount(int id);
  Q_INVOKABLE void openXmppAccount(const QString& id);
  Q_INVOKABLE void add();
  // The add sheet's answer: "QR", "XMPP", or "" when it was dismissed.
  Q_INVOKABLE void answerAddSheet(const QString& choice);
  // The sign-in page's state in add-account mode, owned by that page.
  Q_INVOKABLE QObject* makeSignInState(const QString& setupLink, bool pushed);

  // failed: what an error of this read is handed to; without it the error
  // goes on to the caller of the answer.
  void refreshRegistration(std::function<void(const std::string&)> failed = {});
  void refreshXmpp();
  void reload();

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  // The dial-out choice, its place and its helper text.
  void dialOutChanged();

 private:
  bool shown() const { return started_ && !disposed_; }
  void readSnapshot();
  // Tells the view what changed since the last time.
  void publish();
  void loadXmpp(std::function<void(Result<nlohmann::json>)> done);
  void replaceXmpp(Result<nlohmann::json> result);
  void setActive(int64_t id);
  void push(const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done);
  void finishAdd();
  void addFailed(const AppError& error);
  std::optional<int64_t> chosen_id() const;

  AccountsInputs inputs_;
  XmppService xmpp_service_;
  std::optional<UiSnapshot> snapshot_;
  int snapshot_generation_ = 0;
  std::optional<SipAccountRegistration> registration_;
  bool registration_running_ = false;
  bool changing_account_ = false;
  bool xmpp_running_ = false;
  bool adding_ = false;
  nlohmann::json xmpp_ = nlohmann::json::object();
  int xmpp_generation_ = 0;
  nlohmann::json sheet_snapshot_;
  bool sheet_open_ = false;
  bool sheet_xmpp_ = false;
  std::unique_ptr<ProvisioningService> add_provisioning_;
  bool covered_ = false;
  int open_pages_ = 0;
  bool started_ = false;
  bool disposed_ = false;
  QVariantList traced_rows_;
  QTimer timer_;
  KeyedListModel account_model_{QStringLiteral("key"), {"key", "id", "title", "subtitle", "statusLabel", "statusCode"}};
  KeyedFieldListModel dial_out_model_{QStringLiteral("id"),
                                      {QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("enabled")}};
  KeyedListModel xmpp_model_{QStringLiteral("key"), {"key", "id", "title", "subtitle", "state", "enabled"}};
  ChangeNotice flags_, dial_out_;
};

}  // namespace quillon::ui
