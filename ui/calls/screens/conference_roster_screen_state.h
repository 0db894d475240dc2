#pragma once

// The roster of a conference hosted by the provider's PBX: who is on the
// call and who was removed, with mute, remove, add back and end for all.
// Without a roster gateway (the user only takes part) it is read-only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <string>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/calls/conference_roster_gateway.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"

namespace quillon::ui {

class ConferenceRosterScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString countText READ count_text NOTIFY textsChanged)
  // Tiles: key, identity, name, number, subtitle, muted, removed, isSelf and
  // the action labels; active ones first in roster order. Keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* activeTiles READ active_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* removedTiles READ removed_model CONSTANT)
  // The round actions react only while this holds.
  Q_PROPERTY(bool actionsEnabled READ actions_enabled NOTIFY flagsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)

 public:
  ConferenceRosterScreenState(ConferenceRosterGateway* gateway, std::string call_id,
                              std::vector<CallParty> participants, SnackBarMessenger* messenger,
                              QObject* parent = nullptr);

  // The one load of the roster.
  void start();

  QString count_text() const;
  QVariantList active_tiles() const { return tiles(false); }
  QVariantList removed_tiles() const { return tiles(true); }
  KeyedListModel* active_model() { return &active_model_; }
  KeyedListModel* removed_model() { return &removed_model_; }
  bool actions_enabled() const { return gateway_ && !busy_ && !loading_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  const std::vector<CallParty>& participants() const { return participants_; }
  const std::string& call_id() const { return call_id_; }

  Q_INVOKABLE void toggleMute(const QString& identity) { change(identity.toStdString(), false); }
  Q_INVOKABLE void remove(const QString& identity) { change(identity.toStdString(), true); }
  Q_INVOKABLE void restore(const QString& identity);
  Q_INVOKABLE void endForAll();
  Q_INVOKABLE void dismiss();
  // The page is gone; answers that arrive later change nothing.
  Q_INVOKABLE void dispose() { disposed_ = true; }

 signals:
  void textsChanged();
  void flagsChanged();
  // The page pops itself.
  void closeRequested();

 private:
  bool alive() const { return !disposed_; }
  const CallParty* find(const std::string& identity) const;
  void change(const std::string& identity, bool remove);
  // Runs one action with the busy flag around it; done applies its success.
  void act(std::function<void(ConferenceRosterGateway::Done<Ok>)> request, std::function<void()> applied,
           const char* failure);
  void message(const std::string& english);
  QVariantList tiles(bool removed) const;
  // Tells the view what changed since the last time.
  void publish();

  ConferenceRosterGateway* gateway_;
  std::string call_id_;
  std::vector<CallParty> participants_;
  QPointer<SnackBarMessenger> messenger_;
  bool busy_ = false;
  bool loading_ = true;
  bool disposed_ = false;
  static inline const QStringList kTileFields{"key",   "identity", "name",   "displayName", "number",   "subtitle",
                                              "muted", "removed",  "isSelf", "muteLabel",   "endLabel", "addLabel"};
  KeyedListModel active_model_{QStringLiteral("key"), kTileFields};
  KeyedListModel removed_model_{QStringLiteral("key"), kTileFields};
  ChangeNotice texts_, flags_;
};

}  // namespace quillon::ui
