#pragma once

// Creating a room, or changing an existing room's settings and waiting
// until the engine reports them applied.

#include <QObject>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/xmpp_pages.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

struct XmppRoomFormInputs {
  uikit::UiChannel* channel = nullptr;
  int64_t profile_id = 0;
  std::optional<nlohmann::json> room;  // settings mode: the room's row
  // Creation: puts the new room's chat in the form's place.
  std::function<void(const QVariantMap& chat_args)> replace_with_chat;
  std::function<void(const std::string&)> notify;  // an action error, translated
  std::chrono::milliseconds confirm_poll{250};
  std::chrono::milliseconds confirm_limit{17'000};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class XmppRoomFormState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool creating READ creating CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY fieldsChanged)
  Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY fieldsChanged)
  Q_PROPERTY(bool isPublic READ is_public WRITE setPublic NOTIFY flagsChanged)
  Q_PROPERTY(bool invitesShown READ invites_shown NOTIFY flagsChanged)
  // The chosen addresses, {jid} in choice order.
  Q_PROPERTY(quillon::ui::KeyedListModel* invites READ invite_model CONSTANT)
  // Keyed by the buddy's address.
  Q_PROPERTY(quillon::ui::KeyedListModel* roster READ roster_model CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)

 public:
  explicit XmppRoomFormState(XmppRoomFormInputs inputs, QObject* parent = nullptr);
  ~XmppRoomFormState() override;

  bool creating() const { return !inputs_.room; }
  QString name() const { return name_; }
  QString description() const { return description_; }
  QString topic() const { return topic_; }
  bool is_public() const { return public_; }
  bool invites_shown() const { return creating() && !public_; }
  QStringList invites() const { return invites_; }
  // {jid, title, chosen} per roster row of the account.
  QVariantList roster() const;
  KeyedListModel* invite_model() { return &invite_model_; }
  KeyedListModel* roster_model() { return &roster_model_; }
  bool busy() const { return busy_; }
  QString error() const { return error_; }

  void setName(const QString& v);
  void setDescription(const QString& v);
  void setTopic(const QString& v);
  void setPublic(bool v);

  // Loads the account's buddies for the invite list.
  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void toggleInvite(const QString& jid);
  Q_INVOKABLE void setInvited(const QString& jid, bool chosen);
  Q_INVOKABLE void save();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void fieldsChanged();
  void flagsChanged();
  void textsChanged();
  void closeRequested(const QVariant& result);

 private:
  bool shown() const { return !disposed_; }
  void confirm(std::chrono::steady_clock::time_point deadline);
  void failed(const AppError& e);
  void finish();
  // Tells the view what changed since the last time.
  void publish();

  XmppRoomFormInputs inputs_;
  XmppService xmpp_;
  QString name_, description_, topic_;
  bool public_ = true;
  QStringList invites_;
  std::vector<nlohmann::json> roster_;
  bool busy_ = false;
  bool disposed_ = false;
  QString error_;
  KeyedListModel invite_model_{QStringLiteral("jid"), {"jid"}};
  KeyedListModel roster_model_{QStringLiteral("jid"), {"jid", "title", "chosen"}};
  ChangeNotice fields_, flags_, texts_;
};

}  // namespace quillon::ui
