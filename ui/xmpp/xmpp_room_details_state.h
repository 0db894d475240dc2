#pragma once

// One room of an account: its texts and members, and what the user's
// affiliation lets them do (settings, invite, remove, leave, delete).

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/navigator.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/xmpp_pages.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

struct XmppRoomDetailsInputs {
  uikit::UiChannel* channel = nullptr;
  Navigator* navigator = nullptr;  // the questions; none answers no
  XmppPageOpen open;               // the settings form
  std::function<void(const std::string&)> notify;  // an action error, translated
  std::chrono::milliseconds poll{3000};
  int64_t profile_id = 0;
  std::string jid;
};

class XmppRoomDetailsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(QString jid READ jid CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY textsChanged)
  Q_PROPERTY(QString nick READ nick NOTIFY textsChanged)
  Q_PROPERTY(QString description READ description NOTIFY textsChanged)
  Q_PROPERTY(QString topic READ topic NOTIFY textsChanged)
  Q_PROPERTY(QString roomState READ room_state NOTIFY textsChanged)
  // The room avatar's inputs, read as values.
  Q_PROPERTY(QVariantList participants READ participants NOTIFY peopleChanged)
  Q_PROPERTY(QVariantList roster READ roster NOTIFY peopleChanged)
  Q_PROPERTY(int affiliation READ affiliation NOTIFY flagsChanged)
  Q_PROPERTY(bool owner READ owner NOTIFY flagsChanged)
  Q_PROPERTY(bool canInvite READ can_invite NOTIFY flagsChanged)
  // Keyed by the occupant's nickname.
  Q_PROPERTY(quillon::ui::KeyedListModel* members READ member_model CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)

 public:
  explicit XmppRoomDetailsState(XmppRoomDetailsInputs inputs, QObject* parent = nullptr);
  ~XmppRoomDetailsState() override;

  bool loaded() const { return row_.has_value(); }
  QString jid() const { return QString::fromStdString(inputs_.jid); }
  QString name() const;  // the address while no row is present
  QString nick() const;
  QString description() const;
  QString topic() const;
  QString room_state() const;  // "Loading" while no row is present
  QVariantList participants() const;
  QVariantList roster() const;
  int affiliation() const;
  bool owner() const { return affiliation() == 3; }
  bool can_invite() const { return room_state() == QStringLiteral("Joined"); }
  // {nick, role, removable} per occupant.
  QVariantList members() const;
  KeyedListModel* member_model() { return &member_model_; }
  bool busy() const { return busy_; }
  QString error() const { return error_; }

  static QString roleLabel(int affiliation);

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void load();
  Q_INVOKABLE void openSettings();
  // Fetches the buddies, then asks the view for the invite sheet.
  Q_INVOKABLE void invite();
  Q_INVOKABLE void inviteChosen(const QString& address);
  Q_INVOKABLE void remove(const QString& nick);
  Q_INVOKABLE void leave();
  Q_INVOKABLE void destroyRoom();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void textsChanged();
  void flagsChanged();
  void peopleChanged();
  // {jid, title, subtitle} per buddy of the account.
  void inviteSheetRequested(const QVariantList& buddies);
  void closeRequested(const QVariant& result);

 private:
  bool shown() const { return started_ && !disposed_; }
  void action(const std::string& op, nlohmann::json extra);
  void ask(const std::string& question, std::function<void()> yes);
  std::vector<nlohmann::json> account_roster(const nlohmann::json& snapshot) const;
  // Tells the view what changed since the last time.
  void publish();

  XmppRoomDetailsInputs inputs_;
  XmppService xmpp_;
  std::optional<nlohmann::json> row_;
  std::vector<nlohmann::json> roster_;
  std::string last_invitation_error_;
  QString error_;
  bool busy_ = false;
  bool started_ = false, disposed_ = false;
  QTimer timer_;
  KeyedListModel member_model_{QStringLiteral("nick"), {"nick", "role", "removable"}};
  ChangeNotice texts_, flags_, people_;
};

}  // namespace quillon::ui
