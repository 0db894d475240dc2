#pragma once

// The join-room screen of one XMPP account: the listed public rooms and
// pending invitations, a filter, joining by name or address, and declining.

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <chrono>

#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class XmppRoomsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rooms READ rooms NOTIFY changed)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  // `push` opens the joined room's chat and tells when it has closed.
  XmppRoomsState(uikit::UiChannel& channel, int64_t profile_id, XmppPagePush push,
                 std::chrono::milliseconds poll = std::chrono::seconds(2), QObject* parent = nullptr);

  // The rows whose lower-cased name, a space and address hold the filter.
  QVariantList rooms() const;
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
  void changed();

 private:
  void fail(const AppError& e);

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
};

}  // namespace quillon::ui
