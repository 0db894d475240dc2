#pragma once

// The header's registration badge: its look from the registration state,
// and the state that polls it every 500 ms.

#include <QColor>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/sip_account_registration.h"
#include "ui/theme/tokens.h"
#include "uikit/channel.h"

namespace quillon::ui {

struct RegistrationBadgeInputs {
  bool hosted = false;
  std::optional<RegistrationAccount> account;  // the active SIP account
  std::optional<SipAccountRegistration> registration;
  bool loaded = false;
  int64_t state = 0;
  std::string detail = "Preparing account";
  std::optional<TeamMember> member;
  bool dark = false;
};

struct RegistrationBadgeLook {
  bool registered = false, in_progress = false, failed = false;
  std::string label;   // English
  std::string detail;  // English
  Argb color = 0;
  std::string icon;  // icon-font name
};
RegistrationBadgeLook registration_badge_look(const RegistrationBadgeInputs& in);

class RegistrationBadgeState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)

 public:
  RegistrationBadgeState(uikit::UiChannel& channel, std::chrono::milliseconds interval = std::chrono::milliseconds(500),
                         QObject* parent = nullptr);
  ~RegistrationBadgeState() override;

  // Inputs from the header; a new account id, enabled flag or hosted flag refreshes at once.
  Q_INVOKABLE void setInputs(bool hosted, const QVariantMap& account, const QVariantMap& member, bool dark);
  void refresh();
  Q_INVOKABLE void dispose();

  RegistrationBadgeLook look() const { return registration_badge_look(inputs_); }
  QColor color() const;
  QString icon() const { return QString::fromStdString(look().icon); }
  QString detail() const { return QString::fromStdString(look().detail); }
  const RegistrationBadgeInputs& inputs() const { return inputs_; }
  bool refreshing() const { return refreshing_; }

 signals:
  void changed();

 private:
  void ended(bool hosted);
  // Emits changed when the look differs from the one last shown: a poll
  // that brings the same state re-evaluates nothing on screen.
  void show();

  uikit::UiChannel& channel_;
  RegistrationBadgeInputs inputs_;
  bool refreshing_ = false;
  bool disposed_ = false;
  bool started_ = false;
  std::optional<RegistrationBadgeLook> shown_;
  QTimer timer_;
};

}  // namespace quillon::ui
