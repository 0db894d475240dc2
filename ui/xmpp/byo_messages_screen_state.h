#pragma once

// The Messages tab's list without a hosted profile: SIP and SMS threads,
// XMPP chats and rooms in one list, with pending XMPP invitations on top,
// search, filter tabs by kind, new-conversation entries and row actions.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/messaging/hosted/realtime_timers.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/xmpp/byo_messaging_policy.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct ByoMessagesInputs {
  uikit::UiChannel* channel = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  std::shared_ptr<RealtimeTimers> timers;  // Qt timers when unset
  std::chrono::milliseconds poll{3000};
  // Whether the list's page is the topmost one (none: always).
  std::function<bool()> route_current;
  // Opens a page by its view's name ("SipMessageScreen", "XmppChatScreen",
  // "MessageDetailScreen", "XmppRoomActionScreen", "MessageRecipientScreen")
  // with its arguments; closed gets the page's result.
  std::function<void(const QString& page, const QVariantMap& args, std::function<void(QVariant)> closed)> push;
  // The list deletion question; answers true for "Delete".
  std::function<void(const std::string& title, const std::string& message, std::function<void(bool)>)> confirm_deletion;
  // Calls a peer address.
  std::function<void(const std::string& peer)> call_peer;
  // Opens a room chat accepted from an invitation's review.
  XmppPagePush chat_push;
};

class ByoMessagesScreenState : public QObject {
  Q_OBJECT
  // The filter tabs: {name}, English filter names; the view translates them.
  Q_PROPERTY(quillon::ui::KeyedListModel* filters READ filter_model CONSTANT)
  Q_PROPERTY(QString filter READ filter NOTIFY textsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool hasContent READ has_content NOTIFY flagsChanged)
  // "loading", "error" or "list".
  Q_PROPERTY(QString body READ body NOTIFY flagsChanged)
  // The visible rows: {key, sip, row (for the SIP tile), name, subtitle,
  // unread, dateText, room, jid, participants, ownNick, roster (rooms)}.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  // Keyed by the account and the invitation's id.
  Q_PROPERTY(quillon::ui::KeyedListModel* invitations READ invitation_model CONSTANT)
  // "No results", "No messages" or "" (English).
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY textsChanged)
  // The "New message" entries: {kind ("im", "room", "sms"), label (English)}.
  Q_PROPERTY(quillon::ui::KeyedListModel* newEntries READ new_entry_model CONSTANT)
  Q_PROPERTY(bool offersAny READ offers_any NOTIFY flagsChanged)

 public:
  explicit ByoMessagesScreenState(ByoMessagesInputs inputs, QObject* parent = nullptr);
  ~ByoMessagesScreenState() override;

  QStringList filters() const;
  QString filter() const { return QString::fromStdString(filter_); }
  QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  bool has_content() const;
  QString body() const;
  QVariantList rows() const;
  QVariantList invitations() const;
  QString empty_text() const;
  QVariantList new_entries() const;
  bool offers_any() const { return !policy().filters().empty(); }
  KeyedListModel* filter_model() { return &filter_model_; }
  KeyedListModel* row_model() { return &row_model_; }
  KeyedListModel* invitation_model() { return &invitation_model_; }
  KeyedListModel* new_entry_model() { return &new_entry_model_; }

  const std::optional<nlohmann::json>& data() const { return data_; }
  ByoMessagingPolicy policy() const;
  // The rows shown for the filter and search, newest first.
  std::vector<nlohmann::json> visible() const;
  bool loading() const { return loading_; }

  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void selectFilter(const QString& name);
  Q_INVOKABLE void load();
  // By the row's `key`; a row no longer shown opens nothing.
  Q_INVOKABLE void open(const QString& key);
  // "im", "room" or "sms".
  Q_INVOKABLE void compose(const QString& kind);
  // The context menu of the row of that key, owned by the view. Its entries
  // are those of the row as it is when the menu opens; none once it is gone.
  Q_INVOKABLE quillon::ui::DesktopListContextMenuState* makeRowMenu(const QString& key);
  Q_INVOKABLE void dispose();

  // The row's menu entries ("Call", "Delete").
  struct Action {
    std::string label;
    // done carries what the engine answered, so a refusal can be shown.
    std::function<void(std::function<void(Status)> done)> run;
    bool destructive = false;
  };
  std::vector<Action> actions(const nlohmann::json& row);

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void textsChanged();
  void flagsChanged();

 private:
  // The shown row of that key.
  std::optional<nlohmann::json> find(const QString& key) const;
  // Tells the view what changed since the last time.
  void publish();
  bool shown() const { return !disposed_; }
  void finish(nlohmann::json data, std::optional<std::string> problem);
  void reload_if_shown() {
    if (shown()) load();
  }
  void push_closed(const QString& page, const QVariantMap& args);

  ByoMessagesInputs in_;
  std::shared_ptr<RealtimeTimers> timers_;
  std::unique_ptr<RealtimeTimers::Handle> poll_;
  std::optional<nlohmann::json> data_;
  std::optional<std::string> error_;
  std::string query_;
  std::string filter_ = "All";
  // What the last trace printed (QV_PAGE_TRACE).
  std::string traced_;
  void trace();
  bool loading_ = false;
  bool disposed_ = false;
  QMetaObject::Connection lifecycle_connection_;
  KeyedListModel filter_model_{QStringLiteral("name"), {"name"}};
  KeyedListModel row_model_{QStringLiteral("key"),
                            {"key", "sip", "row", "name", "jid", "subtitle", "translateSubtitle", "unread", "dateText",
                             "room", "participants", "ownNick", "roster"}};
  KeyedListModel invitation_model_;
  KeyedListModel new_entry_model_{QStringLiteral("kind"), {"kind", "label"}};
  ChangeNotice texts_, flags_;
};

}  // namespace quillon::ui
