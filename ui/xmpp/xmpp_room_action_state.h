#pragma once

// "New Room": one of the usable XMPP accounts, then creating a room or
// joining one.

#include <QObject>
#include <QVariantList>

#include <optional>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/xmpp/xmpp_pages.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class XmppRoomActionState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  // Keyed by the account's id.
  Q_PROPERTY(quillon::ui::KeyedListModel* accounts READ account_model CONSTANT)
  Q_PROPERTY(bool accountPicker READ account_picker NOTIFY flagsChanged)
  Q_PROPERTY(bool noAccount READ no_account NOTIFY flagsChanged)
  Q_PROPERTY(qint64 selected READ selected NOTIFY flagsChanged)
  // The selected account's place among the accounts (-1: none) and its
  // name, which follow the list when it changes around the selection.
  Q_PROPERTY(int selectedIndex READ selected_index NOTIFY flagsChanged)
  Q_PROPERTY(QString selectedName READ selected_name NOTIFY flagsChanged)
  Q_PROPERTY(bool canAct READ can_act NOTIFY flagsChanged)

 public:
  XmppRoomActionState(uikit::UiChannel& channel, XmppPageOpen open, QObject* parent = nullptr);

  bool loaded() const { return snapshot_.has_value(); }
  QString error() const { return error_; }
  // {id, name} of each usable account.
  QVariantList accounts() const;
  KeyedListModel* account_model() { return &account_model_; }
  bool account_picker() const { return accounts_.size() >= 2; }
  bool no_account() const { return loaded() && accounts_.empty(); }
  qint64 selected() const { return selected_.value_or(0); }
  int selected_index() const;
  QString selected_name() const;
  bool can_act() const { return selected_.has_value(); }

  // The selection goes back to the first account on every load.
  Q_INVOKABLE void load();
  Q_INVOKABLE void select(qint64 id);
  Q_INVOKABLE void addAccount();
  Q_INVOKABLE void createRoom();
  Q_INVOKABLE void joinRoom();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void flagsChanged();
  void textsChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();

  XmppService xmpp_;
  XmppPageOpen open_;
  std::optional<nlohmann::json> snapshot_;
  std::vector<nlohmann::json> accounts_;
  std::optional<int64_t> selected_;
  QString error_;
  KeyedListModel account_model_{QStringLiteral("id"), {"id", "name"}};
  ChangeNotice flags_, texts_;
};

}  // namespace quillon::ui
