#include "ui/shell/attention_controller.h"

#include <QPointer>

#include <algorithm>

#include "ui/platform/channel_call.h"

namespace quillon::ui {

int64_t json_int(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  return 0;
}

namespace {

nlohmann::json member(const nlohmann::json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nlohmann::json(nullptr) : *it;
}

bool same_invitations(const std::vector<XmppInvitation>& a, const std::vector<XmppInvitation>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const XmppInvitation& x, const XmppInvitation& y) {
    return x.id == y.id && x.profileId == y.profileId && x.kind == y.kind && x.jid == y.jid && x.from == y.from &&
           x.reason == y.reason && x.account == y.account && x.alerted == y.alerted;
  });
}

int64_t sum_unread(const std::vector<nlohmann::json>& rows) {
  int64_t sum = 0;
  for (const auto& row : rows) sum += json_int(member(row, "unread"));
  return sum;
}

}  // namespace

struct AttentionController::Pass {
  bool force_hosted = false;
  std::function<void()> done;
  nlohmann::json summary;
  bool hosted = false;
  int64_t unread = 0;
  std::vector<XmppInvitation> invitations;
  int64_t registration_count = 0;
  bool registration_waiting = false;
};

AttentionController::AttentionController(uikit::UiChannel& channel, NativeUiSnapshotRepository& snapshots,
                                         const ShellServices& services, Options options, QObject* parent)
    : QObject(parent),
      channel_(channel),
      snapshots_(snapshots),
      services_(services),
      options_(std::move(options)),
      sip_simple_(channel),
      xmpp_(channel) {
  timer_.setInterval(options_.refresh);
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
}

AttentionController::~AttentionController() { dispose(); }

void AttentionController::start() {
  if (disposed_) return;
  timer_.start();
  refresh();
}

void AttentionController::realtimeChanged(const std::string& table) {
  if (table != "rt_conversations" && table != "rt_voicemail" && table != "rt_call_log") return;
  last_hosted_fetch_.reset();
  refresh();
}

void AttentionController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.stop();
}

void AttentionController::refresh(bool force_hosted, std::function<void()> done) {
  if (refreshing_ || disposed_ || !foreground_) {
    if (done) done();
    return;
  }
  refreshing_ = true;
  auto pass = std::make_shared<Pass>();
  pass->force_hosted = force_hosted;
  pass->done = std::move(done);
  sip_simple_.command({{"op", "attention"}}, [this, guard = QPointer(this), pass](Result<nlohmann::json> s) {
    if (!guard) return;
    if (!s.ok()) return finish(pass);
    pass->summary = s.value();
    snapshots_.metadata_snapshot([this, guard, pass](const Outcome<UiSnapshot>& snapshot) {
      if (!guard) return;
      if (!snapshot.ok()) return finish(pass);
      for (const auto& p : snapshot.value().hosted_profiles) pass->hosted = pass->hosted || p.active;
      const std::string key = member(pass->summary, "profileId").dump() + ":" + (pass->hosted ? "true" : "false");
      if (key != account_key_) {
        account_key_ = key;
        last_hosted_fetch_.reset();
        hosted_unread_ = 0;
        hosted_voicemail_unread_ = 0;
      }
      pass->hosted ? hosted_step(pass) : native_step(pass);
    });
  });
}

void AttentionController::hosted_step(std::shared_ptr<Pass> pass) {
  const auto now = options_.now();
  const bool due = pass->force_hosted || !last_hosted_fetch_ ||
                   std::chrono::duration_cast<std::chrono::seconds>(now - *last_hosted_fetch_) >=
                       options_.hosted_interval;
  auto after = [this, pass] {
    pass->unread = hosted_unread_;
    pass->invitations.clear();
    registration_step(pass);
  };
  if (!due) return after();
  last_hosted_fetch_ = now;
  // Both fetches run side by side; a failing one keeps its old value.
  auto remaining = std::make_shared<int>(2);
  auto one_done = [guard = QPointer(this), remaining, after] {
    if (!guard || --*remaining > 0) return;
    after();
  };
  services_.hostedUnread([this, guard = QPointer(this), one_done](Result<int64_t> r) {
    if (guard && r.ok()) hosted_unread_ = r.value();
    one_done();
  });
  services_.hostedVoicemailUnread([this, guard = QPointer(this), one_done](Result<int64_t> r) {
    if (guard && r.ok()) hosted_voicemail_unread_ = r.value();
    one_done();
  });
}

void AttentionController::native_step(std::shared_ptr<Pass> pass) {
  pass->unread = sum_unread(SipSimpleService::rows(member(pass->summary, "conversations")));
  xmpp_.snapshot([this, guard = QPointer(this), pass](Result<nlohmann::json> x) {
    if (!guard) return;
    if (x.ok()) {
      for (const auto& row : XmppService::rows(member(x.value(), "invitations"))) {
        pass->invitations.push_back(XmppInvitation::fromJson(row));
      }
      pass->unread += static_cast<int64_t>(pass->invitations.size());
      pass->unread += sum_unread(XmppService::rows(member(x.value(), "conversations")));
    }
    registration_step(pass);
  });
}

void AttentionController::registration_step(std::shared_ptr<Pass> pass) {
  if (pass->summary.is_object() && pass->summary.contains("voicemailWaiting")) {
    pass->registration_count = json_int(member(pass->summary, "voicemailCount"));
    pass->registration_waiting = member(pass->summary, "voicemailWaiting") == true;
    return apply_step(pass);
  }
  call_method(channel_, "registrationStatus", {}, [this, guard = QPointer(this), pass](Result<uikit::Value> r) {
    if (!guard) return;
    if (!r.ok()) return finish(pass);
    if (const auto* map = r.value().get_if<uikit::ValueMap>()) {
      if (const auto* count = map->find("voicemailCount")) {
        if (const auto* i = count->get_if<int64_t>()) pass->registration_count = *i;
        if (const auto* i = count->get_if<int32_t>()) pass->registration_count = *i;
      }
      if (const auto* waiting = map->find("voicemailWaiting")) {
        pass->registration_waiting = waiting->get_if<bool>() && *waiting->get_if<bool>();
      }
    }
    apply_step(pass);
  });
}

void AttentionController::apply_step(std::shared_ptr<Pass> pass) {
  sip_simple_.command({{"op", "attention"}}, [this, guard = QPointer(this), pass](Result<nlohmann::json> s2) {
    if (!guard) return;
    if (!s2.ok() || disposed_) return finish(pass);
    const auto& s = pass->summary;
    for (const char* key : {"profileId", "voicemailAccountId", "hosted"}) {
      // The account changed during the refresh: nothing is applied.
      if (member(s, key) != member(s2.value(), key)) return finish(pass);
    }
    const int64_t missed = json_int(member(s, "missed"));
    const int64_t voicemail = pass->hosted ? hosted_voicemail_unread_ : pass->registration_count;
    const bool waiting = pass->hosted ? voicemail > 0 : pass->registration_waiting;
    const bool same = unread_count_ == pass->unread && missed_count_ == missed && voicemail_count_ == voicemail &&
                      voicemail_waiting_ == waiting && same_invitations(pending_invitations_, pass->invitations);
    unread_count_ = pass->unread;
    pending_invitations_ = std::move(pass->invitations);
    missed_count_ = missed;
    voicemail_count_ = voicemail;
    voicemail_waiting_ = waiting;
    refreshing_ = false;
    // Each pass would otherwise make the whole shell evaluate its bindings.
    if (!same) emit changed();
    emit refreshed();
    finish(pass);
  });
}

void AttentionController::finish(std::shared_ptr<Pass> pass) {
  refreshing_ = false;
  if (pass->done) {
    auto done = std::move(pass->done);
    pass->done = nullptr;
    done();
  }
}

void AttentionController::seeMissedCalls(int64_t row_id, std::function<void(Status)> done) {
  sip_simple_.command({{"op", "seeMissedCalls"}, {"through", row_id}},
                      [this, guard = QPointer(this), done](Result<nlohmann::json> r) {
                        if (!guard) return;
                        if (!r.ok()) return done(r.error());
                        refresh(false, [done] { done(Ok{}); });
                      });
}

}  // namespace quillon::ui
