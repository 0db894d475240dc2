#include "ui/headset/headset_service.h"

#include "ui/headset/epos_headset_service.h"
#include "ui/headset/poly_headset_service.h"

#include <QPointer>

#include <algorithm>

namespace quillon::ui {
namespace {

using Json = nlohmann::json;


HeadsetService::Finish or_nothing(HeadsetService::Finish done) {
  return done ? std::move(done) : [](Status) {};
}

// Sends the commands one after another; the first failure ends the run.
void send_all(std::shared_ptr<std::vector<std::function<void(HeadsetService::Finish)>>> steps, size_t i,
              HeadsetService::Finish done) {
  if (i >= steps->size()) return done(Ok{});
  (*steps)[i]([steps, i, done](Status s) {
    if (!s.ok()) return done(s);
    send_all(steps, i + 1, done);
  });
}

}  // namespace

bool is_ringing_call(const CallSession& c) {
  return c.direction == CallDirection::kIncoming && c.phase == CallPhase::kRinging;
}
bool is_held_call(const CallSession& c) { return c.phase == CallPhase::kHeld; }
bool is_live_call(const CallSession& c) { return c.phase == CallPhase::kConnected || c.phase == CallPhase::kHeld; }

HeadsetService::HeadsetService(std::string provider, HeadsetEventSink sink, HeadsetBoundCheck is_bound,
                               HeadsetServiceTimings timings)
    : provider_(std::move(provider)), sink_(std::move(sink)), is_bound_(std::move(is_bound)), timings_(timings) {
  rest_end_.setSingleShot(true);
  rest_end_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&rest_end_, &QTimer::timeout, this, [this] {
    if (disposed_ || !timer_) return;
    timer_->start();
    tick();
  });
}

HeadsetService::~HeadsetService() = default;

void HeadsetService::start(std::chrono::milliseconds interval) {
  if (disposed_ || timer_) return;
  timer_ = std::make_unique<QTimer>();
  QObject::connect(timer_.get(), &QTimer::timeout, this, &HeadsetService::tick);
  timer_->start(interval);
  tick();
}

std::optional<std::string> HeadsetService::focusCallId() const {
  std::vector<const CallSession*> active, held;
  for (const auto& c : calls_) {
    if (is_ringing_call(c)) continue;
    (is_held_call(c) ? held : active).push_back(&c);
  }
  const auto& targets = active.empty() ? held : active;
  if (targets.size() != 1) return std::nullopt;
  return targets.front()->callId;
}

void HeadsetService::emitEvent(Json event, Finish done) {
  sink_(event, or_nothing(std::move(done)));
}

void HeadsetService::status(const std::string& text, Finish done) {
  done = or_nothing(std::move(done));
  if (disposed_ || last_status_ == text) return done(Ok{});
  last_status_ = text;
  emitEvent({{"type", "status"}, {"provider", provider_}, {"status", text}}, done);
}

void HeadsetService::tick() {
  if (disposed_ || busy_) return;
  if (resting_ && since_failure_.elapsed() < timings_.retry.count()) return;
  resting_ = false;
  busy_ = true;
  auto guard = QPointer(this);
  cycle([this, guard](Status outcome) {
    if (!guard) return;
    auto end = [this, guard] {
      if (!guard) return;
      busy_ = false;
      if (disposed_) disconnect([](Status) {});
    };
    if (outcome.ok()) return end();
    release([this, guard, end](Status) {
      if (!guard) return;
      connected_ = false;
      disconnect([this, guard, end](Status) {
        if (!guard) return;
        status("serviceUnavailable", [this, guard, end](Status) {
          if (!guard) return;
          since_failure_.start();
          resting_ = true;
          // No service there: the ticks of the rest would all skip, so the
          // timer waits for its end instead of waking the thread for them.
          if (timer_ && timer_->isActive() && !disposed_) {
            timer_->stop();
            rest_end_.start(timings_.retry);
          }
          end();
        });
      });
    });
  });
}

void HeadsetService::cycle(Finish done) {
  auto guard = QPointer(this);
  auto after_connect = [this, guard, done] {
    if (!guard) return;
    if (disposed_) return done(Ok{});
    discover([this, guard, done](Result<std::optional<Json>> found) {
      if (!guard) return;
      if (!found.ok()) return done(found.error());
      if (disposed_) return done(Ok{});
      std::optional<std::string> text;
      if (found.value()) text = found.value()->dump();
      auto rest = [this, guard, done](Status s) {
        if (!guard) return;
        if (!s.ok()) return done(s);
        poll([this, guard, done](Status polled) {
          if (!guard) return;
          if (!polled.ok()) return done(polled);
          if (disposed_ || !device_ || !is_bound_(*device_)) return done(Ok{});
          publish(done);
        });
      };
      if (text == last_info_ && (!device_ || is_bound_(*device_))) return rest(Ok{});
      announce(found.value(), text, rest);
    });
  };
  if (connected_) return after_connect();
  connect([this, guard, done, after_connect](Status s) {
    if (!guard) return;
    if (!s.ok()) return done(s);
    connected_ = true;
    after_connect();
  });
}

void HeadsetService::announce(std::optional<Json> description, std::optional<std::string> text, Finish done) {
  auto steps = std::make_shared<std::vector<std::function<void(Finish)>>>();
  for (const auto& [id, call] : published_) {
    steps->push_back([this, id = id](Finish f) { command("end", id, false, f); });
  }
  auto guard = QPointer(this);
  send_all(steps, 0, [this, guard, description, text, done](Status s) {
    if (!guard) return;
    if (!s.ok()) return done(s);
    release([this, guard, description, text, done](Status) {
      if (!guard) return;
      last_info_ = text;
      if (!description) return status("noDevice", done);
      const std::string id = provider_ + ":service:" + std::to_string(++sequence_);
      Json event = *description;
      event["type"] = "device";
      event["provider"] = provider_;
      event["device"] = id;
      emitEvent(event, [this, guard, id, done](Status) {
        if (!guard) return;
        if (!disposed_ && is_bound_(id)) {
          device_ = id;
          return status("ready", done);
        }
        emitEvent({{"type", "removed"}, {"device", id}}, [this, guard, done](Status) {
          if (!guard) return;
          last_info_.reset();  // the next cycle tries again
          status("deviceAmbiguous", done);
        });
      });
    });
  });
}

bool HeadsetService::awaiting(std::map<std::string, Pending>& pending, const std::string& id, bool value) {
  const auto it = pending.find(id);
  if (it == pending.end()) return false;
  if (it->second.value != value && it->second.age.elapsed() < timings_.pending.count()) return true;
  pending.erase(it);  // settled, or waited long enough
  return false;
}

void HeadsetService::publish(Finish done) {
  const std::vector<CallSession> calls = calls_;
  std::set<std::string> ids;
  for (const auto& c : calls) ids.insert(c.callId);
  auto steps = std::make_shared<std::vector<std::function<void(Finish)>>>();
  auto send = [this, steps](const std::string& state, std::optional<std::string> id, bool muted = false) {
    steps->push_back([this, state, id, muted](Finish f) {
      if (disposed_) return f(Ok{});
      command(state, id, muted, f);
    });
  };
  for (auto it = published_.begin(); it != published_.end();) {
    if (ids.count(it->first)) {
      ++it;
      continue;
    }
    send("end", it->first);
    hold_resync_.erase(it->first);
    pending_holds_.erase(it->first);
    pending_mutes_.erase(it->first);
    it = published_.erase(it);
  }
  std::vector<const CallSession*> ordered;
  for (const auto& c : calls) {
    if (is_held_call(c)) ordered.push_back(&c);
  }
  for (const auto& c : calls) {
    if (!is_held_call(c)) ordered.push_back(&c);
  }
  for (const CallSession* c : ordered) {
    const auto previous = published_.find(c->callId);
    const bool had = previous != published_.end();
    const bool incoming = c->direction == CallDirection::kIncoming;
    if (!had) send(incoming ? "incoming" : "outgoing", c->callId);
    const bool live = is_live_call(*c);
    const bool was_live = had && is_live_call(previous->second);
    const bool held = is_held_call(*c);
    const bool hold_pending = awaiting(pending_holds_, c->callId, held);
    if (live && !was_live && incoming) send("answer", c->callId);
    if (live && !hold_pending) {
      const bool was_held = had && is_held_call(previous->second);
      if (hold_resync_.count(c->callId) || held != was_held) send(held ? "hold" : "resume", c->callId);
    }
    published_[c->callId] = *c;
    if (!hold_pending) hold_resync_.erase(c->callId);
  }
  if (calls.empty()) {
    last_mute_.reset();
  } else if (const auto focus = focusCallId()) {
    const auto it = std::find_if(calls.begin(), calls.end(), [&](const CallSession& c) { return c.callId == *focus; });
    if (it != calls.end() && !awaiting(pending_mutes_, it->callId, it->muted) && last_mute_ != it->muted) {
      send("muteState", std::nullopt, it->muted);
      last_mute_ = it->muted;
    }
  }
  send_all(steps, 0, done);
}

void HeadsetService::action(const std::string& action, const std::optional<std::string>& call_id, Finish done) {
  done = or_nothing(std::move(done));
  if (disposed_ || !device_ || !is_bound_(*device_) || !call_id || !published_.count(*call_id)) return done(Ok{});
  const auto call = std::find_if(calls_.begin(), calls_.end(), [&](const CallSession& c) { return c.callId == *call_id; });
  if (call == calls_.end()) return done(Ok{});
  if (action == "mute" || action == "unmute") {
    const bool wanted = action == "mute";
    const auto p = pending_mutes_.find(*call_id);
    const bool current = p != pending_mutes_.end() ? p->second.value : call->muted;
    if (wanted == current) return done(Ok{});
    pending_mutes_[*call_id].age.start();
    pending_mutes_[*call_id].value = wanted;
    last_mute_.reset();
  } else if (action == "hold" || action == "resume") {
    const bool wanted = action == "hold";
    const auto p = pending_holds_.find(*call_id);
    const bool current = p != pending_holds_.end() ? p->second.value : is_held_call(*call);
    if (wanted == current) return done(Ok{});
    pending_holds_[*call_id].age.start();
    pending_holds_[*call_id].value = wanted;
    hold_resync_.insert(*call_id);
  }
  emitEvent({{"type", "action"}, {"provider", provider_}, {"device", *device_}, {"action", action}, {"callId", *call_id}},
            done);
}

void HeadsetService::release(Finish done) {
  const auto device = device_;
  device_.reset();
  last_info_.reset();
  published_.clear();
  hold_resync_.clear();
  pending_holds_.clear();
  pending_mutes_.clear();
  last_mute_.reset();
  if (!device) return or_nothing(std::move(done))(Ok{});
  emitEvent({{"type", "removed"}, {"device", *device}}, std::move(done));
}

void HeadsetService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (timer_) timer_->stop();
  rest_end_.stop();
  auto guard = QPointer(this);
  release([this, guard](Status) {
    if (guard) disconnect([](Status) {});
  });
}

std::vector<std::unique_ptr<HeadsetService>> standard_headset_services(HeadsetEventSink sink,
                                                                      HeadsetBoundCheck is_bound) {
  std::vector<std::unique_ptr<HeadsetService>> services;
  services.push_back(std::make_unique<PolyHeadsetService>(sink, is_bound));
  services.push_back(std::make_unique<EposHeadsetService>(std::move(sink), std::move(is_bound)));
  return services;
}

}  // namespace quillon::ui
