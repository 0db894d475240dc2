#include "ui/outlook/outlook_presence.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "ui/calls/dial_link.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/outlook/outlook_message.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/sip_account_registration.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using JsonValue = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr int kAvailable = 3500;
constexpr int kBusy = 6500;
constexpr int kDoNotDisturb = 9500;
constexpr int kAway = 15500;
constexpr int kOffline = 18500;

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The destination rule of the dial links; a refused link has none.
std::optional<std::string> destination(const std::string& link) {
  auto d = dialLinkDestination(link);
  if (!d.ok()) return std::nullopt;
  return d.value();
}

Ordered entry(const std::string& uri, const std::string& name, const std::string& phone,
              const std::vector<std::string>& aliases, const std::string& message, int availability,
              const std::string& activity) {
  Ordered e = Ordered::object();
  e["uri"] = uri;
  e["name"] = name;
  e["phone"] = phone;
  e["aliases"] = aliases;
  e["message"] = message;
  e["availability"] = availability;
  e["activity"] = activity;
  return e;
}

int xmpp_availability(const OutlookMessageTarget& target, const JsonValue& xmpp) {
  const JsonValue roster = xmpp.is_object() ? xmpp.value("roster", JsonValue()) : JsonValue();
  for (const auto& row : XmppService::rows(roster)) {
    if (row_text(row, "jid") != target.address || row_integer(row, "profileId") != target.profile_id) continue;
    bool connected = false;
    for (const auto& a : XmppService::rows(xmpp.value("accounts", JsonValue()))) {
      connected = connected || (row_integer(a, "id") == target.profile_id && row_text(a, "state") == "Connected");
    }
    const auto subscription = row_integer(row, "subscription");
    if (!connected || !(subscription == 1 || subscription == 3)) return 0;
    switch (row_integer(row, "show").value_or(-1)) {
      case 0:
      case 2: return kAvailable;
      case 1:
      case 4: return kAway;
      case 3: return kBusy;
      case 5: return kOffline;
      default: return 0;
    }
  }
  return 0;
}

// One "@" with something on each side, and no blank or angle bracket.
bool plain_address(const std::string& s) {
  const auto at = s.find('@');
  if (at == 0 || at == std::string::npos || at + 1 == s.size() || s.find('@', at + 1) != std::string::npos) return false;
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) || c == '<' || c == '>'; });
}

}  // namespace

int officeAvailability(const std::string& raw) {
  static const std::set<std::string> available = {"available", "online", "idle", "open"};
  static const std::set<std::string> busy = {"busy",  "on the phone", "on_the_phone", "oncall", "on_call",
                                             "onthephone", "ringing", "dialing", "inuse", "in-use"};
  static const std::set<std::string> dnd = {"dnd", "do not disturb", "do_not_disturb", "do-not-disturb"};
  static const std::set<std::string> away = {"away", "brb", "be right back"};
  static const std::set<std::string> offline = {"offline", "closed"};
  const std::string t = lower(trim(raw));
  if (available.count(t)) return kAvailable;
  if (busy.count(t)) return kBusy;
  if (dnd.count(t)) return kDoNotDisturb;
  if (away.count(t)) return kAway;
  if (offline.count(t)) return kOffline;
  return 0;
}

std::optional<std::string> dialUri(const std::string& raw) {
  std::string t = trim(raw);
  if (t.empty()) return std::nullopt;
  const std::string l = lower(t);
  const bool has_scheme = l.rfind("tel:", 0) == 0 || l.rfind("callto:", 0) == 0 || l.rfind("sip:", 0) == 0 ||
                          l.rfind("sips:", 0) == 0;
  if (!has_scheme) {
    // A bare number's comma marks its extension, which a tel: link spells ";ext=".
    if (const auto comma = t.find(','); comma != std::string::npos) t.replace(comma, 1, ";ext=");
    t = "tel:" + t;
  }
  const auto d = destination(t);
  if (!d) return std::nullopt;
  if (d->rfind("sip:", 0) == 0 || d->rfind("sips:", 0) == 0) return d;
  std::string out = *d;
  if (const auto comma = out.find(','); comma != std::string::npos) out.replace(comma, 1, ";ext=");
  return "tel:" + out;
}

Ordered officeSnapshot(const OfficeInputs& in) {
  if (!in.account || !in.account->enabled) return Ordered::object();
  const SessionProfile& account = *in.account;
  const auto own = destination("sip:" + account.username + "@" + account.domain);
  if (!own) return Ordered::object();

  const bool sip_on = !in.hosted && in.sip.is_object() && row_integer(in.sip, "profileId") == account.profile_id &&
                      row_flag(in.sip, "enabled");
  const bool presence_on = sip_on && row_flag(in.sip, "presenceEnabled");
  bool xmpp_configured = false;
  if (sip_on && in.xmpp.is_object() && row_flag(in.xmpp, "xmppEnabled")) {
    for (const auto& a : XmppService::rows(in.xmpp.value("accounts", JsonValue()))) {
      xmpp_configured = xmpp_configured || XmppService::configuredAccount(a);
    }
  }
  const std::vector<JsonValue> sip_rows = sip_on ? SipSimpleService::rows(in.sip.value("contacts", JsonValue())) : std::vector<JsonValue>();
  const bool on_call = std::any_of(in.calls.begin(), in.calls.end(),
                                   [](const CallSession& c) { return c.phase != CallPhase::kEnded; });
  std::vector<TeamMember> members;
  if (in.hosted && in.hosted->active && in.hosted->sip_profile_id == account.profile_id) {
    members.assign(in.members.begin(), in.members.begin() + std::min<size_t>(in.members.size(), 500));
  }

  int own_presence = 0;
  if (in.hosted && in.self_member) {
    own_presence = in.self_member->connected ? officeAvailability(in.self_member->availability) : kOffline;
  } else if (presence_on) {
    const auto it = in.sip.find("presenceState");
    if (it != in.sip.end() && it->is_number_integer()) {
      switch (it->get<int64_t>()) {
        case 0: own_presence = kOffline; break;
        case 1:
        case 6: own_presence = kAvailable; break;
        case 2: own_presence = kAway; break;
        case 3:
        case 4: own_presence = kBusy; break;
        case 5: own_presence = kDoNotDisturb; break;
        default: break;
      }
    } else if (it != in.sip.end() && it->is_string()) {
      own_presence = officeAvailability(it->get<std::string>());
    }
  }

  const bool registered = in.registered;
  const bool messaging = presence_on || xmpp_configured || (in.hosted && in.hosted->team_chat);
  const int self_availability = !registered ? kOffline : on_call ? kBusy : own_presence == 0 ? kAvailable : own_presence;
  Ordered self = entry(*own, account.name.empty() ? account.username : account.name,
                       dialUri(account.username).value_or(*own), {*own}, registered && messaging ? "self" : "",
                       self_availability, registered && on_call ? "On the phone" : "");

  Ordered contacts = Ordered::array();
  const size_t limit = std::min<size_t>(in.contacts.size(), in.hosted ? 1000 : 2000);
  for (size_t i = 0; i < limit; ++i) {
    const ContactSummary& c = in.contacts[i];
    const JsonValue* row = nullptr;
    for (const auto& r : sip_rows) {
      if (row_integer(r, "id") == c.id) {
        row = &r;
        break;
      }
    }
    std::optional<std::string> state;
    if (row && presence_on && row_integer(*row, "presence") == 1) {
      if (const auto it = row->find("presenceState"); it != row->end() && it->is_string()) state = it->get<std::string>();
    } else if (row && sip_on && row_flag(in.sip, "blfEnabled") && row_integer(*row, "blf") == 1 &&
               row_integer(*row, "favorite") == 1 && row_integer(*row, "presence") != 1) {
      if (const auto it = row->find("blfState"); it != row->end() && it->is_string()) state = it->get<std::string>();
    }
    std::string phone = dialUri(c.number).value_or("");
    for (const auto& d : c.details) {
      if (!phone.empty()) break;
      if (d.type == 0) phone = dialUri(d.value).value_or("");
    }
    const std::string reference = "contact:" + std::to_string(c.id);
    const auto target = outlookMessageTarget(account, in.contacts, in.hosted, members, in.sip, reference, in.xmpp);
    std::vector<std::string> aliases;
    auto add = [&aliases](const std::string& a) {
      if (std::find(aliases.begin(), aliases.end(), a) == aliases.end()) aliases.push_back(a);
    };
    if (!phone.empty()) add(phone);
    for (const auto& d : c.details) {
      const std::string address = lower(trim(d.value));
      if (d.type != 1 || !plain_address(trim(d.value))) continue;
      int owners = 0;
      const TeamMember* owner = nullptr;
      for (const auto& m : members) {
        if (lower(trim(m.email)) == address) {
          ++owners;
          owner = &m;
        }
      }
      const bool hosted_owns = !phone.empty() && owners == 1 && dialUri(owner->extension) == phone;
      if (!hosted_owns) add(address);
    }
    int availability = 0;
    if (registered) {
      if (state) {
        availability = officeAvailability(*state);
      } else if (target && target->kind == OutlookMessageKind::xmpp) {
        availability = xmpp_availability(*target, in.xmpp);
      }
    }
    contacts.push_back(entry(reference, c.name(), phone, aliases, registered && target ? reference : "", availability, ""));
  }
  for (const auto& m : members) {
    std::vector<std::string> aliases;
    if (const std::string mail = lower(trim(m.email)); !mail.empty()) aliases.push_back(mail);
    const int availability = !registered     ? 0
                             : !m.connected  ? kOffline
                             : m.availability.empty() ? kAvailable
                                                      : officeAvailability(m.availability);
    contacts.push_back(entry("hosted:" + m.extension_id, m.display_name.empty() ? m.extension : m.display_name,
                             dialUri(m.extension).value_or(""), aliases,
                             registered && in.hosted->team_chat ? "hosted:" + m.extension_id : "", availability, ""));
  }

  Ordered out = Ordered::object();
  out["version"] = 1;
  out["registered"] = registered;
  out["videoEnabled"] = registered && in.video;
  out["self"] = std::move(self);
  out["contacts"] = std::move(contacts);
  return out;
}

// ---- the publisher ----

namespace {

// Runs op; a late answer after the limit is dropped and done gets `fallback`.
template <class T>
void within(QObject* context, std::chrono::milliseconds limit,
            std::function<void(std::function<void(Result<T>)>)> op, std::function<void(Result<T>)> done) {
  auto once = std::make_shared<std::function<void(Result<T>)>>(std::move(done));
  auto answer = [once, guard = QPointer(context)](Result<T> r) {
    if (!*once) return;
    auto d = std::move(*once);
    *once = nullptr;
    if (guard) d(std::move(r));
  };
  QTimer::singleShot(limit, context, [answer] { answer(AppError::of(AppError::Kind::kTimeout, "No answer in time.")); });
  op(answer);
}

const SessionProfile* active_account(const UiSnapshot& s) {
  for (const auto& a : s.accounts) {
    if (a.active) return &a;
  }
  return nullptr;
}

}  // namespace

struct OutlookPresencePublisher::Tick {
  OfficeInputs in;
  std::optional<int64_t> account_id;
  bool any_hosted = false;
  std::optional<SipAccountRegistration> registration;
};

OutlookPresencePublisher::OutlookPresencePublisher(uikit::UiChannel& outlook, uikit::UiChannel& main,
                                                   NativeUiSnapshotRepository& snapshots, NativeCallGateway& calls,
                                                   VideoLoader load_video, OutlookDirectory directory,
                                                   OutlookPublisherOptions options)
    : outlook_(outlook),
      main_(main),
      snapshots_(snapshots),
      calls_(calls),
      load_video_(std::move(load_video)),
      directory_(std::move(directory)),
      options_(options) {}

OutlookPresencePublisher::~OutlookPresencePublisher() { dispose(); }

void OutlookPresencePublisher::start() {
  if (disposed_) return;
  if (!timer_) {
    timer_.emplace();
    connect(&*timer_, &QTimer::timeout, this, &OutlookPresencePublisher::publish);
    timer_->start(options_.interval);
  }
  publish();
}

void OutlookPresencePublisher::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (timer_) timer_->stop();
  clear();
}

void OutlookPresencePublisher::clear() {
  call_method(outlook_, "clear", {}, [](Result<uikit::Value>) {});
}

void OutlookPresencePublisher::fail() {
  if (!disposed_) clear();
  busy_ = false;
}

void OutlookPresencePublisher::publish() {
  if (busy_ || disposed_) return;
  busy_ = true;
  auto guard = QPointer(this);
  call_method(outlook_, "isEnabled", {}, [this, guard](Result<uikit::Value> enabled) {
    if (!guard) return;
    if (!enabled.ok()) return fail();
    const bool* on = enabled.value().get_if<bool>();
    if (!on || !*on || disposed_) {
      busy_ = false;
      return;
    }
    snapshots_.metadata_snapshot([this, guard](const Outcome<UiSnapshot>& meta) {
      if (!guard) return;
      if (!meta.ok() || disposed_) return fail();
      auto tick = std::make_shared<Tick>();
      const UiSnapshot& s = meta.value();
      if (const auto* a = active_account(s)) {
        tick->in.account = *a;
        tick->account_id = a->id;
      }
      tick->any_hosted = !s.hosted_profiles.empty();
      for (const auto& h : s.hosted_profiles) {
        if (h.active && tick->in.account && h.sip_profile_id == tick->in.account->profile_id) {
          tick->in.hosted = h;
          break;
        }
      }
      gather(tick);
    });
  });
}

void OutlookPresencePublisher::gather(std::shared_ptr<Tick> tick) {
  auto guard = QPointer(this);
  SipAccountRegistration::load(main_, [this, guard, tick](std::optional<SipAccountRegistration> registration) {
    if (!guard) return;
    tick->registration = std::move(registration);
    snapshots_.directory_snapshot([this, guard, tick](const Outcome<UiSnapshot>& directory) {
      if (!guard) return;
      if (!directory.ok() || disposed_) return fail();
      tick->in.contacts = directory.value().contacts;
      calls_.activeCalls([this, guard, tick](Result<std::vector<CallSession>> calls) {
        if (!guard) return;
        if (!calls.ok() || disposed_) return fail();
        tick->in.calls = calls.value();
        auto video = [this, guard, tick] {
          if (!tick->account_id) return messaging(tick);
          load_video_(*tick->account_id, [this, guard, tick](const Outcome<bool>& v) {
            if (!guard) return;
            if (!v.ok() || disposed_) return fail();
            tick->in.video = v.value();
            messaging(tick);
          });
        };
        if (!tick->in.hosted) return video();
        within<std::vector<TeamMember>>(this, options_.directory_limit, directory_.directory,
                                        [this, tick, video](Result<std::vector<TeamMember>> members) {
                                          if (members.ok()) tick->in.members = members.value();
                                          within<std::optional<TeamMember>>(
                                              this, options_.self_limit, directory_.self,
                                              [tick, video](Result<std::optional<TeamMember>> self) {
                                                if (self.ok()) tick->in.self_member = self.value();
                                                video();
                                              });
                                        });
      });
    });
  });
}

void OutlookPresencePublisher::messaging(std::shared_ptr<Tick> tick) {
  if (tick->any_hosted) return finish(tick);
  auto sip = std::make_shared<SipSimpleService>(main_);
  auto xmpp = std::make_shared<XmppService>(main_);
  within<JsonValue>(
      this, options_.messaging_limit, [sip](auto done) { sip->snapshot(std::move(done)); },
      [this, tick, xmpp](Result<JsonValue> s) {
        if (s.ok() && s.value().is_object()) tick->in.sip = s.value();
        within<JsonValue>(
            this, options_.messaging_limit, [xmpp](auto done) { xmpp->snapshot(std::move(done)); },
            [this, tick](Result<JsonValue> x) {
              if (x.ok() && x.value().is_object()) tick->in.xmpp = x.value();
              finish(tick);
            });
      });
}

void OutlookPresencePublisher::finish(std::shared_ptr<Tick> tick) {
  auto guard = QPointer(this);
  snapshots_.metadata_snapshot([this, guard, tick](const Outcome<UiSnapshot>& again) {
    if (!guard) return;
    if (disposed_) {
      busy_ = false;
      return;
    }
    if (!again.ok()) return fail();
    const auto* now = active_account(again.value());
    const std::optional<int64_t> id = now ? std::optional<int64_t>(now->id) : std::nullopt;
    if (id != tick->account_id) {
      // The next tick publishes for the new account.
      clear();
      busy_ = false;
      return;
    }
    if (tick->in.account && tick->registration) {
      const RegistrationAccount r{tick->in.account->id, tick->in.account->enabled, tick->in.account->active};
      tick->in.registered = tick->registration->labelFor(r) == "Registered";
    }
    const std::string text =
        officeSnapshot(tick->in).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    call_method(outlook_, "publish", uikit::Value(text), [this, guard](Result<uikit::Value> sent) {
      if (!guard) return;
      if (!sent.ok()) return fail();
      busy_ = false;
    });
  });
}

}  // namespace quillon::ui
