#pragma once

// The Team tab: the hosted directory's members with their presence, a call
// (or the destination of a call waiting for one) per tap, video and chat
// buttons; reloaded 400 ms after the last presence, call-log or conference
// change and on each return to the foreground.

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/calls/native_call_gateway.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/messaging/hosted/hosted_message_repository.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/contacts_services.h"

namespace quillon::ui {

struct TeamScreenInputs {
  NativeHostedDirectoryRepository* directory = nullptr;
  HostedMessageRepository* hosted = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  ObservableCall* call_destination = nullptr;
  std::function<void(const std::string& number, bool video, std::function<void(Result<std::string>)>)> dial;
  std::function<void(const CallSession&, std::function<void(Status)>)> present_call;
  std::function<void(const AppError&, const std::string& title)> show_call_error;
  std::function<void(const std::string& target, std::function<void(Status)>)> on_call_destination;
  std::function<void(const Conversation&, const std::string& peer)> open_conversation;
  std::function<void(const std::string&)> notify;  // translated text
  std::chrono::milliseconds debounce{400};
};

class TeamScreenState : public QObject {
  Q_OBJECT
  // "loading", "error" or "list".
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  // Keyed by extensionId; empty unless listState is "list".
  Q_PROPERTY(quillon::ui::KeyedListModel* members READ member_model CONSTANT)
  // A pull-to-refresh runs: its indicator shows until the load ends.
  Q_PROPERTY(bool pulling READ pulling NOTIFY flagsChanged)
  // The destination icon while a call waits for one; empty otherwise.
  Q_PROPERTY(QString destinationIcon READ destination_icon NOTIFY destinationChanged)

 public:
  explicit TeamScreenState(TeamScreenInputs inputs, QObject* parent = nullptr);
  ~TeamScreenState() override;

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void load();
  // The list pulled down: a load with its indicator.
  Q_INVOKABLE void pull();
  bool pulling() const { return pulling_; }
  Q_INVOKABLE void setQuery(const QString& query);
  Q_INVOKABLE void call(const QString& extension_id, bool video);
  Q_INVOKABLE void message(const QString& extension_id);

  QString list_state() const;
  QVariantList member_rows() const;
  KeyedListModel* member_model() { return &member_model_; }
  QString destination_icon() const;
  void realtimeChange(const QString& table);
  int loads() const { return loads_; }

 signals:
  void flagsChanged();
  void destinationChanged();

 private:
  bool shown() const { return started_ && !disposed_; }
  std::optional<TeamMember> member(const QString& extension_id) const;
  // Tells the view what changed since the last time.
  void publish();

  TeamScreenInputs inputs_;
  std::optional<std::vector<TeamMember>> members_;
  bool failed_ = false;
  bool pulling_ = false;
  int generation_ = 0;
  int loads_ = 0;
  QString query_;
  bool started_ = false, disposed_ = false;
  QTimer reload_;
  KeyedListModel member_model_{
      QStringLiteral("extensionId"),
      {"extensionId", "name", "extension", "avatarUrl", "availability", "connected", "subtitle", "presenceLabel"}};
  ChangeNotice flags_;
};

}  // namespace quillon::ui
