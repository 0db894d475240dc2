#pragma once

// The join-room screen of one XMPP account: the listed public rooms and
// pending invitations, a filter, joining by name or address, and declining.

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <chrono>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class XmppRoomsState : public QObject {
  Q_OBJECT
  // Keyed by the room's address.
  Q_PROPERTY(quillon::ui::KeyedListModel* rooms READ room_model CONSTANT)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY textsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)

 public:
  // `push` opens the joined room's chat and tells when it has closed.
  XmppRoomsState(uikit::UiChannel& channel, int64_t profile_id, XmppPagePush push,
                 std::chrono::milliseconds poll = std::chrono::seconds(2), QObject* parent = nullptr);

  // The rows whose lower-cased name, a space and address hold the filter.
  QVariantList rooms() const;
  KeyedListModel* room_model() { return &room_model_; }
  QString filter() const { return filter_; }
  void setFilter(const QString& text);
  QString error() const { return error_; }
  bool busy() const { return busy_; }
  bool loading() const { return loading_; }

  // Lists, then asks the conference service for its rooms.
  Q_INVOKABLE void discover();
  Q_INVOKABLE void join(const QString& text);
  Q_INVOKABLE void decline(const QString& jid);
  // The page is gone: the timer stops and late replies are dropped.
  Q_INVOKABLE void dispose();
  bool polling() const { return timer_.isActive(); }
  void load(std::function<void()> done = {});

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void textsChanged();
  void flagsChanged();

 private:
  void fail(const AppError& e);
  // Tells the view what changed since the last time.
  void publish();

  XmppService xmpp_;
  int64_t profile_id_;
  XmppPagePush push_;
  QTimer timer_;
  std::vector<nlohmann::json> rows_;
  QString filter_;
  QString error_;
  bool busy_ = false;
  bool loading_ = false;
  bool disposed_ = false;
  KeyedListModel room_model_{QStringLiteral("jid"), {"jid", "name", "title", "invitedBy", "reason", "state"}};
  ChangeNotice texts_, flags_;
};

}  // namespace quillon::ui
