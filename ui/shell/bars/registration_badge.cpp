#include "ui/shell/bars/registration_badge.h"

#include <QPointer>
#include <QVariantMap>

#include "ui/l10n/presence_display.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {

namespace {

// Icon-font names for the presence glyphs.
const char* presence_glyph(std::string_view availability, bool connected) {
  const std::string_view icon = presence_badge_icon(availability, connected);
  if (icon == kPresenceAvailableIcon) return "check_circle";
  if (icon == kPresenceAwayIcon) return "schedule";
  if (icon == kPresenceBusyIcon) return "remove_circle";
  if (icon == kPresencePhoneIcon) return "phone_in_talk";
  if (icon == kPresenceDndIcon) return "do_not_disturb_on";
  return "cloud_off";
}

std::optional<int64_t> int_of(const uikit::Value* v) {
  if (!v) return std::nullopt;
  if (const auto* i = v->get_if<int64_t>()) return *i;
  if (const auto* i = v->get_if<int32_t>()) return *i;
  return std::nullopt;
}

}  // namespace

RegistrationBadgeLook registration_badge_look(const RegistrationBadgeInputs& in) {
  RegistrationBadgeLook look;
  if (!in.account) {
    look.label = "Not registered";
  } else if (!in.account->enabled) {
    look.label = "Disabled";
  } else if (in.registration) {
    look.label = in.registration->labelFor(*in.account);
  } else {
    look.label = "Status unavailable";
  }
  if (!in.hosted) {
    look.registered = look.label == "Registered";
    look.in_progress = look.label == "Registering";
    look.failed = look.label == "Registration failed";
    look.detail = look.label;
  } else {
    look.registered = in.state == 4;
    look.in_progress = !in.loaded || (in.state == 0 && in.detail == "Preparing account") ||
                       (in.state >= 1 && in.state <= 3);
    look.failed = true;
    look.detail = in.detail;
  }
  const auto& status = AppStatusColors::of(in.dark);
  if (look.in_progress) {
    look.color = status.warning;
    look.icon = "sync";
  } else if (!look.registered) {
    look.color = look.failed ? status.danger : in.dark ? status.neutral : AppColorTokens::of(false).text_secondary;
    look.icon = !in.hosted && look.label == "Disabled" ? "block" : "cloud_off";
  } else {
    look.color = in.member ? presence_status_color(in.member->availability, status, true) : status.success;
    if (!in.hosted) {
      look.icon = "phone_enabled";
    } else if (!in.member) {
      look.icon = "check";
    } else {
      look.icon = presence_glyph(in.member->availability, true);
    }
  }
  return look;
}

RegistrationBadgeState::RegistrationBadgeState(uikit::UiChannel& channel, std::chrono::milliseconds interval,
                                               QObject* parent)
    : QObject(parent), channel_(channel) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &RegistrationBadgeState::refresh);
}

RegistrationBadgeState::~RegistrationBadgeState() { dispose(); }

void RegistrationBadgeState::dispose() {
  disposed_ = true;
  timer_.stop();
}

QColor RegistrationBadgeState::color() const {
  const Argb c = look().color;
  return QColor::fromRgba(c);
}

void RegistrationBadgeState::setInputs(bool hosted, const QVariantMap& account, const QVariantMap& member, bool dark) {
  std::optional<RegistrationAccount> next;
  if (!account.isEmpty()) {
    next = RegistrationAccount{account.value("id").toLongLong(), account.value("enabled").toBool(), true};
  }
  std::optional<TeamMember> who;
  if (!member.isEmpty()) {
    who = TeamMember{};
    who->availability = member.value("availability").toString().toStdString();
    who->connected = member.value("connected").toBool();
  }
  const bool again = !started_ || hosted != inputs_.hosted || next.has_value() != inputs_.account.has_value() ||
                     (next && (next->id != inputs_.account->id || next->enabled != inputs_.account->enabled));
  inputs_.hosted = hosted;
  inputs_.account = next;
  inputs_.member = who;
  inputs_.dark = dark;
  show();
  if (!started_) {
    started_ = true;
    timer_.start();
  }
  if (again) refresh();
}

void RegistrationBadgeState::refresh() {
  if (refreshing_ || disposed_) return;
  refreshing_ = true;
  const bool h = inputs_.hosted;
  if (!h) {
    SipAccountRegistration::load(channel_, [this, guard = QPointer(this), h](std::optional<SipAccountRegistration> r) {
      if (!guard) return;
      if (!disposed_ && inputs_.hosted == h) inputs_.registration = std::move(r);
      ended(h);
    });
    return;
  }
  call_method(channel_, "registrationStatus", {}, [this, guard = QPointer(this), h](Result<uikit::Value> r) {
    if (!guard) return;
    const auto* map = r.ok() ? r.value().get_if<uikit::ValueMap>() : nullptr;
    if (!disposed_ && inputs_.hosted == h && map) {
      inputs_.loaded = true;
      inputs_.state = int_of(map->find("state")).value_or(0);
      const auto* detail = map->find("detail");
      inputs_.detail = detail && detail->get_if<std::string>() ? *detail->get_if<std::string>() : "Not registered";
    }
    ended(h);
  });
}

void RegistrationBadgeState::show() {
  RegistrationBadgeLook now = look();
  if (shown_ && shown_->color == now.color && shown_->icon == now.icon && shown_->detail == now.detail) return;
  shown_ = std::move(now);
  emit changed();
}

void RegistrationBadgeState::ended(bool hosted) {
  refreshing_ = false;
  if (disposed_) return;
  show();
  // The mode changed meanwhile: what came back belonged to the old one.
  if (inputs_.hosted != hosted) refresh();
}

}  // namespace quillon::ui
