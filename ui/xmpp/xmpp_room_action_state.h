#pragma once

// "New Room": one of the usable XMPP accounts, then creating a room or
// joining one.

#include <QObject>
#include <QVariantList>

#include <optional>

#include "ui/xmpp/xmpp_pages.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class XmppRoomActionState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
  Q_PROPERTY(bool accountPicker READ account_picker NOTIFY changed)
  Q_PROPERTY(bool noAccount READ no_account NOTIFY changed)
  Q_PROPERTY(qint64 selected READ selected NOTIFY changed)
  Q_PROPERTY(bool canAct READ can_act NOTIFY changed)

 public:
  XmppRoomActionState(uikit::UiChannel& channel, XmppPageOpen open, QObject* parent = nullptr);

  bool loaded() const { return snapshot_.has_value(); }
  QString error() const { return error_; }
  // {id, name} of each usable account.
  QVariantList accounts() const;
  bool account_picker() const { return accounts_.size() >= 2; }
  bool no_account() const { return loaded() && accounts_.empty(); }
  qint64 selected() const { return selected_.value_or(0); }
  bool can_act() const { return selected_.has_value(); }

  // The selection goes back to the first account on every load.
  Q_INVOKABLE void load();
  Q_INVOKABLE void select(qint64 id);
  Q_INVOKABLE void addAccount();
  Q_INVOKABLE void createRoom();
  Q_INVOKABLE void joinRoom();

 signals:
  void changed();

 private:
  XmppService xmpp_;
  XmppPageOpen open_;
  std::optional<nlohmann::json> snapshot_;
  std::vector<nlohmann::json> accounts_;
  std::optional<int64_t> selected_;
  QString error_;
};

}  // namespace quillon::ui
