#pragma once

// The Messages tab: the hosted conversations (cache first, then the portal),
// or the local threads of the snapshot when no profile is active with team
// chat; kept current by realtime changes, a poll and foreground returns.

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/hosted/hosted_message_repository.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/async.h"

namespace quillon::ui {

struct MessagesScreenInputs {
  std::function<void(Callback<UiSnapshot>)> metadata;  // the metadata snapshot
  HostedMessageRepository* hosted = nullptr;
  AppLifecycleSource* lifecycle = nullptr;  // none: always resumed
  SnackBarMessenger* messenger = nullptr;
  std::chrono::milliseconds poll{15000};
  // Each runs `closed` when the page it opened is gone.
  std::function<void(const Conversation&, const std::string& peer, std::function<void()> closed)> open_conversation;
  std::function<void(std::function<void()> closed)> open_new_chat;
  // The group picker for a new group: the created conversation, or none.
  std::function<void(std::function<void(std::optional<Conversation>)>)> open_new_group;
  std::function<void(const MessageSummary&)> open_local;
  std::function<void(const std::string& number, std::function<void(Status)> done)> call_peer;
  std::function<void(const std::string& title, const std::string& text, std::function<void(bool)>)> confirm_deletion;
};

class MessagesScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(quillon::ui::ChatAvatarRules* avatarRules READ avatar_rules CONSTANT)
  // "loading", "unified" (no hosted profile) or "hosted".
  Q_PROPERTY(QString layout READ layout NOTIFY flagsChanged)
  // "loading", "local", "error" or "hosted".
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  // The hosted conversations by id, and the local threads by id.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* localRows READ local_row_model CONSTANT)
  Q_PROPERTY(QString query READ query NOTIFY textsChanged)

 public:
  ChatAvatarRules* avatar_rules() { return &avatar_rules_; }
  explicit MessagesScreenState(MessagesScreenInputs inputs, QObject* parent = nullptr);
  ~MessagesScreenState() override;

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void setQuery(const QString& query);
  Q_INVOKABLE void reload() { reloadHosted(); }
  Q_INVOKABLE void open(const QString& conversation_id);
  // The local thread of that id among those shown; none: nothing opens.
  Q_INVOKABLE void openLocal(const QVariant& id);
  Q_INVOKABLE void newChat(bool group);
  Q_INVOKABLE quillon::ui::DesktopListContextMenuState* rowMenu(const QString& conversation_id);

  QString layout() const { return QString::fromStdString(layout_); }
  QString list_state() const { return QString::fromStdString(list_state_); }
  QString query() const { return QString::fromStdString(query_); }
  QVariantList rows() const;
  QVariantList local_rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  KeyedListModel* local_row_model() { return &local_row_model_; }

  // The conversations the search keeps, in the repository's order.
  std::vector<Conversation> shownConversations() const;
  std::vector<MessageSummary> shownLocal() const;
  // The context menu's entries for a conversation.
  void conversationActions(const Conversation& conversation, std::function<void(Result<DesktopListActions>)> done);
  // Single-flight: a request while one runs is dropped.
  void reloadHosted();
  bool reloading() const { return reloading_; }
  int hostedLoads() const { return hosted_loads_; }
  void realtimeChange(const QString& table);

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void flagsChanged();
  void textsChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  bool resumed() const;
  void load(bool prefer_cache);
  void loadDirectory();
  std::string peerOf(const Conversation& c) const;
  std::string subtitle(const Conversation& c) const;

  MessagesScreenInputs inputs_;
  std::string layout_ = "loading";
  std::string list_state_ = "loading";
  std::string query_;
  std::string own_id_;
  std::vector<Conversation> conversations_;
  std::vector<MessageSummary> local_;
  std::vector<TeamMember> members_;
  bool directory_requested_ = false;
  bool reloading_ = false;
  bool started_ = false, disposed_ = false;
  int generation_ = 0;
  int hosted_loads_ = 0;
  QTimer poll_;
  ChatAvatarRules avatar_rules_;
  std::map<std::string, std::unique_ptr<DesktopListContextMenuState>> menus_;
  KeyedListModel row_model_{
      QStringLiteral("id"),
      {"title", "group", "avatarUrl", "peer", "unread", "kindIcon", "preview", "fallback", "members", "ownId"}};
  KeyedListModel local_row_model_{QStringLiteral("id"), {"name", "text", "jid", "group", "unread", "when"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
