#pragma once

// The own-presence control: one status for every XMPP account and every SIP
// account with IM and presence.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "ui/controls/change_notice.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

class XmppPresenceState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY flagsChanged)
  Q_PROPERTY(int state READ state NOTIFY statusChanged)
  Q_PROPERTY(QString label READ label NOTIFY statusChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)

 public:
  // `show_message` queues a snack bar.
  XmppPresenceState(uikit::UiChannel& channel, std::function<void(const QString&)> show_message,
                    QObject* parent = nullptr);

  bool shown() const;
  int state() const;
  QString label() const { return labelFor(state()); }
  bool failed() const { return !error_.isEmpty(); }
  QString error() const { return error_; }
  bool busy() const { return busy_; }
  // The English label of a presence state; idle (6) reads as away.
  Q_INVOKABLE static QString labelFor(int state);

  Q_INVOKABLE void load();
  // A menu value: a presence state, or -1 to load again.
  Q_INVOKABLE void selectStatus(int value);

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void flagsChanged();
  void statusChanged();
  void textsChanged();

 private:
  // Tells the view what changed since the last time.
  void publish();
  void presenceSnapshot(std::function<void(Result<nlohmann::json>)> done);
  void setPresence(int state, std::function<void(Status)> done);
  void sendPresence(std::shared_ptr<std::vector<nlohmann::json>> accounts, size_t i, int state,
                    std::function<void(Status)> done);

  XmppService xmpp_;
  SipSimpleService sip_;
  std::function<void(const QString&)> show_message_;
  std::optional<nlohmann::json> snapshot_;
  QString error_;
  int generation_ = 0;
  bool busy_ = false;
  ChangeNotice flags_, status_, texts_;
};

}  // namespace quillon::ui
