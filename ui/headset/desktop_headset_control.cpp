/*
 * Turns headset buttons and vendor SDK events into call commands, and reports the call state back
 * to the headset. HID input enters through accept, SDK events through handleSdkEvent; either kind
 * of press queues a step on actions_ that fetches the calls afresh and acts if the press is still
 * valid. accept ignores devices listed in owners_, so a press on an SDK-bound headset has one
 * path. Binding and releasing are steps on ownership_, and removeDevice raises a generation number
 * that makes older queued commands lapse. Replies are asynchronous, so callbacks check that the
 * object still exists and that its state has not moved on.
 */
#include "ui/headset/desktop_headset_control.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

using uikit::Value;
using uikit::ValueMap;
using Json = nlohmann::json;

// HID usage codes of the buttons. accept lets these five through and apply has a case for each, so
// a new button needs a change in both places.
constexpr int kHookSwitch = 0x20;
constexpr int kFlash = 0x21;
constexpr int kHold = 0x23;
constexpr int kDrop = 0x26;
constexpr int kPhoneMute = 0x2F;

// Providers whose devices are switched on and off with sdkEnable over the channel. Their bindings
// are also the ones dropped on a reset, an overflow or a failed poll; bindings of other providers
// stay in place then.
bool is_native_provider(const std::string& provider) { return provider == "jabra" || provider == "yealink"; }


std::vector<CallSession> eligible_calls(const std::vector<CallSession>& calls) {
  std::vector<CallSession> out;
  for (const auto& c : calls) {
    if (DesktopHeadsetControl::eligible(c)) out.push_back(c);
  }
  return out;
}

// A missing key and a value that is not a string both give an empty text. `present` tells these
// from a string that really is empty.
std::string text_of(const Json& map, const char* key, bool* present = nullptr) {
  const auto it = map.find(key);
  const bool ok = it != map.end() && it->is_string();
  if (present) *present = ok;
  return ok ? it->get<std::string>() : std::string();
}

// Channel values of a decoded event; integers that fit stay 32-bit, as the
// codec would send them.
Value to_value(const Json& j) {
  // Lists and objects are converted recursively. Null ends up in the default branch and becomes an
  // empty Value. As an example of the width rule, 7 becomes a 32-bit integer and 5000000000 a
  // 64-bit one.
  switch (j.type()) {
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      const int64_t v = j.is_number_unsigned() ? static_cast<int64_t>(j.get<uint64_t>()) : j.get<int64_t>();
      if (v >= INT32_MIN && v <= INT32_MAX) return Value(static_cast<int32_t>(v));
      return Value(v);
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(j.get<std::string>());
    case Json::value_t::array: {
      Value::List list;
      for (const auto& e : j) list.push_back(to_value(e));
      return Value(std::move(list));
    }
    case Json::value_t::object: {
      ValueMap map;
      for (auto it = j.begin(); it != j.end(); ++it) map.set(Value(it.key()), to_value(it.value()));
      return Value(std::move(map));
    }
    default: return Value();
  }
}

// Replaces an empty callback with one that does nothing, so later code can call `done` without
// testing it.
DesktopHeadsetControl::Finish or_nothing(DesktopHeadsetControl::Finish done) {
  return done ? std::move(done) : [](Status) {};
}

// Runs work on each item, one after another; a failure stops the run only
// when asked to.
template <class T>
void serially(std::shared_ptr<std::vector<T>> items, size_t i,
              std::function<void(const T&, DesktopHeadsetControl::Finish)> work, bool stop_on_failure,
              DesktopHeadsetControl::Finish done) {
  // The end of the list reports success, even if items failed while stop_on_failure was off. The
  // shared pointer keeps the items alive across asynchronous work. An item that finishes at once
  // recurses directly, so the stack grows with the length of such a run.
  if (i >= items->size()) return done(Ok{});
  work((*items)[i], [items, i, work, stop_on_failure, done](Status s) {
    if (!s.ok() && stop_on_failure) return done(s);
    serially(items, i + 1, work, stop_on_failure, done);
  });
}

}  // namespace

// Names the kind of an error for the log. logFailure writes this name and not the error's message.
std::string error_type_name(const AppError& error) {
  switch (error.kind) {
    case AppError::Kind::kPlatform: return "PlatformError";
    case AppError::Kind::kMissingHandler: return "MissingHandlerError";
    case AppError::Kind::kFormat: return "FormatError";
    case AppError::Kind::kHttp: return "HttpError";
    case AppError::Kind::kNetwork: return "NetworkError";
    case AppError::Kind::kTimeout: return "TimeoutError";
    case AppError::Kind::kAttachmentType: return "AttachmentTypeError";
    case AppError::Kind::kAttachmentSize: return "AttachmentSizeError";
    case AppError::Kind::kArgument: return "ArgumentError";
    case AppError::Kind::kOther: break;
  }
  return "Error";
}

DesktopHeadsetControl::DesktopHeadsetControl(uikit::UiChannel& headset, NativeCallGateway& calls,
                                             HeadsetControlOptions options)
    : channel_(headset), calls_(calls), options_(std::move(options)) {
  // The timer is only wired up here; startNative starts it once the native side has answered.
  connect(&poll_timer_, &QTimer::timeout, this, &DesktopHeadsetControl::pollSdkEvents);
}

DesktopHeadsetControl::~DesktopHeadsetControl() { dispose(); }

// Ended calls, parked calls and conference participants are out of reach for the headset: they are
// neither reported to it nor changed by its buttons.
bool DesktopHeadsetControl::eligible(const CallSession& call) {
  return call.phase != CallPhase::kEnded && !call.parked && !call.conferenceParticipant;
}

// The calls a button could mean. Calls that are not held win, and held calls count when there is
// no other. With one connected and one held call the result is the connected one; with two held
// calls it is both, and callers that need a single target then do nothing.
std::vector<CallSession> DesktopHeadsetControl::targets(const std::vector<CallSession>& calls) {
  std::vector<CallSession> active, held;
  for (const auto& c : calls) {
    if (!eligible(c) || is_ringing_call(c)) continue;
    (is_held_call(c) ? held : active).push_back(c);
  }
  return active.empty() ? held : active;
}

// Condenses the calls into what the headset shows. With a muted connected call A and a held call
// B, offHook is true, held is false because A is not held, muted is true because A is the sole
// target, and focusCall is A.
Value DesktopHeadsetControl::stateMap(const std::vector<CallSession>& calls) {
  const auto list = eligible_calls(calls);
  const auto target = targets(list);
  std::vector<const CallSession*> ringing, off_hook;
  for (const auto& c : list) (is_ringing_call(c) ? ringing : off_hook).push_back(&c);
  // all_of is true for an empty range, so without the emptiness check an idle headset would be
  // shown as on hold. The same goes for muted below.
  const bool held = !off_hook.empty() && std::all_of(off_hook.begin(), off_hook.end(), [](auto* c) { return is_held_call(*c); });
  const bool muted =
      !target.empty() && std::all_of(target.begin(), target.end(), [](const CallSession& c) { return c.muted; });
  Value::List entries;
  for (const auto& c : list) {
    // The order of the tests matters: ringing is 1, connected 2, held 3, and a call in any other
    // phase 0.
    const int32_t phase = is_ringing_call(c) ? 1 : c.phase == CallPhase::kConnected ? 2 : is_held_call(c) ? 3 : 0;
    entries.emplace_back(ValueMap{{"id", c.callId},
                                  {"phase", phase},
                                  {"incoming", int32_t{c.direction == CallDirection::kIncoming ? 1 : 0}},
                                  {"muted", int32_t{c.muted ? 1 : 0}}});
  }
  return Value(ValueMap{{"ringing", !ringing.empty()},
                        {"offHook", !off_hook.empty()},
                        {"held", held},
                        {"muted", muted},
                        {"focusCall", target.size() == 1 ? target.front().callId : std::string()},
                        {"ringingCall", ringing.size() == 1 ? ringing.front()->callId : std::string()},
                        {"calls", Value(std::move(entries))}});
}

// Returns a copy of the HID ids bound to an SDK device, or an empty list when it is not bound.
std::vector<std::string> DesktopHeadsetControl::binding(const std::string& sdk_device) const {
  const auto it = bindings_.find(sdk_device);
  return it == bindings_.end() ? std::vector<std::string>() : it->second.ids;
}

void DesktopHeadsetControl::log(const std::string& line) const {
  if (options_.log) return options_.log(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void DesktopHeadsetControl::logFailure(const char* prefix, const AppError& error) const {
  log(prefix + error_type_name(error));
}

// Sends a method over the channel. If this object is gone when the reply comes, `done` is not run,
// so callbacks passed here may use `this` without a guard of their own. They must still check
// disposed_ where it matters, because a disposed object can be alive.
void DesktopHeadsetControl::call(const std::string& method, Value arguments,
                                 std::function<void(Result<Value>)> done) {
  call_method(channel_, method, std::move(arguments), [guard = QPointer(this), done = std::move(done)](Result<Value> r) {
    if (guard) done(std::move(r));
  });
}

// Fetches the calls with a time limit. The gateway and the timer share one callback, and whichever
// comes first uses it up, so the caller hears exactly one answer while this object lives.
void DesktopHeadsetControl::activeCalls(std::function<void(Result<std::vector<CallSession>>)> done) {
  auto once = std::make_shared<std::function<void(Result<std::vector<CallSession>>)>>(std::move(done));
  auto answer = [guard = QPointer(this), once](Result<std::vector<CallSession>> r) {
    if (!*once) return;
    // The callback is moved out and cleared before it runs, so a second answer finds nothing, even
    // one that arrives during the call.
    auto d = std::move(*once);
    *once = nullptr;
    if (guard) d(std::move(r));
  };
  QTimer::singleShot(options_.calls_timeout, this, [answer] {
    answer(AppError::of(AppError::Kind::kTimeout, "The calls did not arrive in time."));
  });
  calls_.activeCalls(answer);
}

// ---- start and stop ----

void DesktopHeadsetControl::start() {
  // Runs once: a second start has no effect, and neither has a start after dispose.
  if (disposed_ || started_) return;
  started_ = true;
  // The handler is in place before "start" is sent, so messages the native side sends while
  // starting are received. They are answered with success even when the method is unknown.
  channel_.set_method_call_handler(
      [guard = QPointer(this)](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result) {
        if (guard) guard->handleNative(call);
        result->success();
      });
  startNative();
}

void DesktopHeadsetControl::handleNative(const uikit::MethodCall& call) {
  if (call.method == "input") return accept(call.arguments);
  if (call.method == "removed") {
    if (const auto* id = call.arguments.get_if<std::string>()) nativeRemoved(*id);
    return;
  }
  if (call.method == "devicesChanged") refreshDevices();
  // A push says that events are waiting, not what they are; they are fetched by a poll. The timer
  // is woken if it was resting. Before the reply to "start" events_pushed_ may not be set yet, and
  // then noting the flag is enough.
  if (call.method == "sdkEvents") {
    events_waiting_ = true;
    if (!disposed_ && events_pushed_ && !poll_timer_.isActive()) poll_timer_.start(options_.sdk_poll);
  }
}

// Starts the native side and, once that has worked, the services, the polling and the subscription
// to calls. If "start" fails, the failure is logged and none of these begin.
void DesktopHeadsetControl::startNative() {
  call("start", Value(ValueMap{{"jabraAppId", ""}, {"yealinkAppId", ""}}), [this](Result<Value> started) {
    if (!started.ok()) return logFailure("Headset control unavailable: ", started.error());
    if (disposed_) return;
    // Without this key the flag keeps its value. While it is false the timer never rests and polls
    // at the fixed interval.
    if (const Value* pushed = started.value().find("eventsPushed")) {
      events_pushed_ = pushed->is_bool() && pushed->as_bool();
    }
    auto guard = QPointer(this);
    // Services can outlive the guard, so the sink finishes an event with success when this object
    // is gone; a sender waiting for the end of the event is not left hanging.
    HeadsetEventSink sink = [guard](const Json& event, Finish done) {
      if (!guard) return or_nothing(std::move(done))(Ok{});
      guard->handleSdkEvent(event, std::move(done));
    };
    HeadsetBoundCheck is_bound = [guard](const std::string& device) { return guard && guard->bound(device); };
    services_ = options_.services ? options_.services(sink, is_bound) : standard_headset_services(sink, is_bound);
    for (auto& service : services_) {
      if (!service->disposed() && !service->has_timer()) service->start(options_.service_tick);
    }
    poll_timer_.start(options_.sdk_poll);
    subscription_ = connect(&calls_, &NativeCallGateway::callCollection, this,
                            [this](const std::vector<CallSession>& calls) { synchronize(calls); });
    // The subscription is already running, so a newer list may arrive while this one is fetched.
    // synchronize then raises the generation and the older answer is dropped, instead of
    // overwriting fresher state.
    const int64_t generation = sync_generation_;
    activeCalls([this, generation](Result<std::vector<CallSession>> calls) {
      if (!calls.ok()) return logFailure("Headset control unavailable: ", calls.error());
      if (disposed_ || sync_generation_ != generation) return;
      synchronize(calls.value());
    });
  });
}

void DesktopHeadsetControl::dispose() {
  if (disposed_) return;
  // Set first, so that callbacks triggered by the lines below already find the object disposed.
  // The destructor calls this function too, and the early return makes the second run harmless.
  disposed_ = true;
  poll_timer_.stop();
  for (auto& service : services_) service->dispose();
  // A service may still be closing its connection; it goes with this object.
  for (auto& service : services_) service.release()->setParent(this);
  services_.clear();
  bindings_.clear();
  sdk_devices_.clear();
  disconnect(subscription_);
  owners_.clear();
  buttons_.clear();
  // The handler is removed before "stop" is sent, so later messages no longer reach this object.
  // The reply to "stop" is ignored.
  channel_.set_method_call_handler({});
  call_method(channel_, "stop", {}, [](Result<Value>) {});
}

// ---- call state ----

void DesktopHeadsetControl::synchronize(const std::vector<CallSession>& calls, Finish done) {
  const int64_t generation = ++sync_generation_;
  done = or_nothing(std::move(done));
  if (disposed_) return done(Ok{});
  const auto list = eligible_calls(calls);
  for (auto& service : services_) {
    service->synchronize(list);
    // A running service gets an extra tick, so the change is handled now and not at its next
    // interval.
    if (service->has_timer()) service->tick();
  }
  Value state = stateMap(calls);
  states_.append(
      [this, guard = QPointer(this), generation, state](StepQueue::Finish finish) {
        if (!guard) return;
        if (disposed_ || sync_generation_ != generation) return finish(Ok{});
        // An unchanged state is not sent again. The comparison runs inside the step, after earlier
        // sends have had the chance to update last_state_.
        if (last_state_ && *last_state_ == state) return finish(Ok{});
        call("state", state, [this, state, finish](Result<Value> sent) {
          if (!sent.ok()) {
            logFailure("Headset state unavailable: ", sent.error());
            // A failed send is logged and the queue goes on. last_state_ stays as it was, so the
            // same state is sent again at the next synchronize.
            return finish(Ok{});
          }
          last_state_ = state;
          finish(Ok{});
        });
      },
      done);
}

// ---- HID buttons ----

void DesktopHeadsetControl::accept(const Value& input) {
  // While a device is being matched its owner is not settled, and a press could take effect both
  // as HID input and as an SDK action. Input is therefore dropped until the count is back to zero.
  if (disposed_ || pending_rematch_ != 0) return;
  const auto* map = input.get_if<ValueMap>();
  if (!map) return;
  const Value* device = map->find("device");
  // An SDK-bound device reports its presses as actions; its HID input is ignored so that one press
  // does not act twice.
  if (device && device->is_string() && owners_.count(device->as_string())) return;
  const Value* usage_value = map->find("usage");
  const Value* pressed_value = map->find("pressed");
  const Value* relative_value = map->find("relative");
  if (!device || !device->is_string() || !usage_value || !(usage_value->is_int32() || usage_value->is_int64()) ||
      !pressed_value || !pressed_value->is_bool() || !relative_value || !relative_value->is_bool()) {
    return;
  }
  const int64_t usage = usage_value->is_int32() ? usage_value->as_int32() : usage_value->as_int64();
  if (usage != kHookSwitch && usage != kFlash && usage != kHold && usage != kDrop && usage != kPhoneMute) return;
  const std::string id = device->as_string();
  const bool pressed = pressed_value->as_bool();
  const bool relative = relative_value->as_bool();
  const std::string key = id + ":" + std::to_string(usage);
  const bool previous = buttons_.count(key) ? buttons_[key] : false;
  // The state is stored before the test below returns, so the next report is compared with what
  // was last seen, not with what was last acted on.
  buttons_[key] = pressed;
  // A relative button acts on the press and ignores the release. An absolute one acts on a change:
  // of the reports true, true, false, the first and third count. A first report of false does
  // nothing, since an unknown button counts as released.
  if (relative ? !pressed : pressed == previous) return;

  // The generation is remembered at the time of the press. If the device is removed or changes
  // owner before the step runs, the numbers differ and the press lapses.
  const int64_t generation = generations_.count(id) ? generations_[id] : 0;
  QElapsedTimer age;
  age.start();
  auto guard = QPointer(this);
  // Checked when the step starts and again once the calls have arrived. A press that waited too
  // long must not act, because by then the same button could mean another call.
  Validity valid = [this, guard, id, generation, age] {
    if (!guard || disposed_ || age.elapsed() >= options_.action_lifetime.count() || pending_rematch_ != 0) return false;
    const auto it = generations_.find(id);
    return (it == generations_.end() ? 0 : it->second) == generation;
  };
  actions_.append(
      [this, guard, usage, pressed, relative, valid](StepQueue::Finish finish) {
        if (!guard) return;
        if (!valid()) return finish(Ok{});
        apply(static_cast<int>(usage), pressed, relative, valid, finish);
      },
      [this, guard](Status s) {
        if (guard && !s.ok()) logFailure("Headset command failed: ", s.error());
      });
}

// Decides what a button does from the calls as they are now. Each path ends in one call of `done`,
// either here or by the gateway; without it the queue would not move on.
void DesktopHeadsetControl::apply(int usage, bool pressed, bool relative, Validity valid, Finish done) {
  activeCalls([this, usage, pressed, relative, valid, done](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    if (!valid()) return done(Ok{});
    const auto list = eligible_calls(calls.value());
    std::vector<CallSession> ringing;
    for (const auto& c : list) {
      if (is_ringing_call(c)) ringing.push_back(c);
    }
    const auto t = targets(list);
    // With several candidates there is no target, and the button does nothing instead of guessing.
    const CallSession* target = t.size() == 1 ? &t.front() : nullptr;
    const bool holdable = target && is_live_call(*target) && !target->observer;
    switch (usage) {
      case kHookSwitch:
        // A ringing call comes first: with one call active and one ringing, pressing the hook
        // switch answers the second. If nothing rings, a relative press or an absolute release
        // ends the target, while an absolute press alone leaves it running. Two ringing calls are
        // not answered by this button.
        if (pressed && ringing.size() == 1) return calls_.answer(ringing.front().callId, false, done);
        if (target && (relative || !pressed)) return calls_.end(target->callId, done);
        break;
      case kDrop:
        if (pressed && target) return calls_.end(target->callId, done);
        break;
      case kPhoneMute:
        if (target && is_live_call(*target)) {
          // An absolute button states the wanted value, a relative one flips the current one. Hold
          // works the same way below.
          return calls_.setMicrophoneMuted(target->callId, relative ? !target->muted : pressed, done);
        }
        break;
      case kHold:
        if (holdable) return calls_.setHeld(target->callId, relative ? !is_held_call(*target) : pressed, done);
        break;
      case kFlash:
        // Flash toggles hold on the press; its release is ignored, since otherwise one push would
        // hold the call and resume it again.
        if (pressed && holdable) return calls_.setHeld(target->callId, !is_held_call(*target), done);
        break;
      default: break;
    }
    done(Ok{});
  });
}

// ---- vendor actions ----

void DesktopHeadsetControl::acceptAction(const std::string& action, const std::string& call_id,
                                         const std::string& device, const std::string& provider) {
  static const std::set<std::string> kActions = {"answer", "end", "reject", "mute", "unmute", "hold", "resume"};
  if (disposed_) return;
  auto owner = [this](const std::string& d) {
    const auto it = owners_.find(d);
    return it == owners_.end() ? std::string() : it->second;
  };
  if (owner(device) != provider || !kActions.count(action)) return;
  const int64_t generation = generations_.count(device) ? generations_[device] : 0;
  QElapsedTimer age;
  age.start();
  auto guard = QPointer(this);
  Validity valid = [this, guard, device, provider, generation, age, owner] {
    if (!guard || disposed_ || age.elapsed() >= options_.action_lifetime.count() || owner(device) != provider) {
      return false;
    }
    const auto it = generations_.find(device);
    return (it == generations_.end() ? 0 : it->second) == generation;
  };
  actions_.append(
      [this, guard, action, call_id, valid](StepQueue::Finish finish) {
        if (!guard) return;
        if (!valid()) return finish(Ok{});
        applyAction(action, call_id, valid, finish);
      },
      [this, guard](Status s) {
        if (guard && !s.ok()) logFailure("Headset command failed: ", s.error());
      });
}

// An action names its call, so no target is chosen. Each action also states the wanted result, so
// one that is already met, such as "mute" on a muted call, changes nothing, and a repeated event
// does not toggle.
void DesktopHeadsetControl::applyAction(const std::string& action, const std::string& call_id, Validity valid,
                                        Finish done) {
  activeCalls([this, action, call_id, valid, done](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    if (!valid()) return done(Ok{});
    std::vector<CallSession> matching;
    for (const auto& c : eligible_calls(calls.value())) {
      if (c.callId == call_id) matching.push_back(c);
    }
    if (matching.size() != 1) return done(Ok{});
    const CallSession& c = matching.front();
    if (action == "answer" && is_ringing_call(c)) return calls_.answer(c.callId, false, done);
    // Rejecting and ending use the same gateway call; the phase tells them apart. An "end" that
    // arrives while the call still rings does not reject it.
    if (action == "reject" && is_ringing_call(c)) return calls_.end(c.callId, done);
    if (action == "end" && !is_ringing_call(c)) return calls_.end(c.callId, done);
    if (action == "mute" || action == "unmute") {
      const bool want = action == "mute";
      if (is_live_call(c) && c.muted != want) return calls_.setMicrophoneMuted(c.callId, want, done);
    }
    if (action == "hold" || action == "resume") {
      const bool want = action == "hold";
      if (!c.observer && is_live_call(c) && is_held_call(c) != want) return calls_.setHeld(c.callId, want, done);
    }
    done(Ok{});
  });
}

// ---- the vendor event queue ----

void DesktopHeadsetControl::pollSdkEvents() {
  if (disposed_ || polling_) return;
  // After a failure the timer keeps ticking, but rounds are skipped until the pause has passed.
  if (back_off_ && back_off_->elapsed() < options_.poll_back_off.count()) return;
  if (events_pushed_ && !events_waiting_ && !snapshot_needed_) {
    // Nothing can be waiting: the 50 ms timer rests until an arrival is told.
    poll_timer_.stop();
    return;
  }
  polling_ = true;
  auto guard = QPointer(this);
  // After a failure it is unknown which events were lost. The native bindings are released, so the
  // HID input of those headsets counts again, and the next round starts with a snapshot.
  // events_waiting_ keeps the timer from resting before that.
  auto fail = [this, guard](const AppError& error) {
    if (!guard) return;
    logFailure("Headset SDK polling failed: ", error);
    back_off_.emplace();
    back_off_->start();
    snapshot_needed_ = true;
    events_waiting_ = true;
    ownership([this](StepQueue::Finish f) { releaseNative(f); }, [](Status) {});
    polling_ = false;
  };
  auto poll = [this, guard, fail] {
    // An arrival told from now on asks again; so do more events than one poll takes.
    events_waiting_ = false;
    call("sdkPoll", {}, [this, guard, fail](Result<Value> reply) {
      if (!reply.ok()) return fail(reply.error());
      auto texts = std::make_shared<std::vector<std::string>>();
      if (!reply.value().is_null()) {
        const auto* list = reply.value().get_if<Value::List>();
        if (!list) return fail(AppError::of(AppError::Kind::kFormat, "The headset events are not a list."));
        // An entry that is not a string becomes the text "null". It parses as JSON null, and
        // runEvents skips it because it is not an object.
        for (const auto& v : *list) texts->push_back(v.is_string() ? v.as_string() : std::string("null"));
      }
      // A poll that returned something is followed by another, until one comes back empty.
      if (!texts->empty()) events_waiting_ = true;
      QElapsedTimer batch;
      batch.start();
      runEvents(texts, 0, batch, [this, guard, fail](Status s) {
        if (!guard) return;
        if (!s.ok()) return fail(s.error());
        back_off_.reset();
        polling_ = false;
      });
    });
  };
  if (!snapshot_needed_) return poll();
  requestSdkSnapshot([this, guard, fail, poll](Status s) {
    if (!guard) return;
    if (!s.ok()) return fail(s.error());
    // Cleared after the request succeeded, so a failed one is repeated in a later round.
    snapshot_needed_ = false;
    poll();
  });
}

// Handles the texts strictly in order, the next one after the previous has finished. The loop
// passes over skipped events; a handled one leaves the function, and its callback continues with
// the following index.
void DesktopHeadsetControl::runEvents(std::shared_ptr<std::vector<std::string>> texts, size_t next,
                                      QElapsedTimer batch, Finish done) {
  for (; next < texts->size(); ++next) {
    if (disposed_) return done(Ok{});
    // Parsing is told not to throw. A broken text ends the batch with an error, which leads
    // pollSdkEvents to its pause and a new snapshot.
    Json event = Json::parse((*texts)[next], nullptr, false);
    if (event.is_discarded()) return done(AppError::of(AppError::Kind::kFormat, "A headset event is not JSON."));
    if (!event.is_object()) continue;
    const std::string type = text_of(event, "type");
    // Once a snapshot is requested, events from before its "reset" describe an outdated device
    // list and are skipped. Status events still pass, since they are merely logged.
    if (awaiting_reset_ && type != "reset" && type != "status") continue;
    // Matching devices earlier in the batch can take time; an action that waited longer than its
    // lifetime is dropped. Other events still count, however late.
    if (type == "action" && batch.elapsed() >= options_.action_lifetime.count()) continue;
    const bool overflow = type == "overflow";
    handleSdkEvent(event, [this, guard = QPointer(this), texts, next, batch, overflow, done](Status s) {
      if (!guard) return;
      // After an overflow a fresh snapshot has been requested, so the rest of this batch is
      // dropped.
      if (!s.ok() || overflow) return done(s);
      runEvents(texts, next + 1, batch, done);
    });
    return;
  }
  done(Ok{});
}

// Entry point for events from the poll and from the services. The event is checked here and the
// binding work is queued; `done` runs after that work, which is what keeps a batch in order.
void DesktopHeadsetControl::handleSdkEvent(const Json& event, Finish done) {
  done = or_nothing(std::move(done));
  if (disposed_ || !event.is_object()) return done(Ok{});
  const std::string type = text_of(event, "type");
  bool has_device = false, has_provider = false;
  const std::string device = text_of(event, "device", &has_device);
  const std::string provider = text_of(event, "provider", &has_provider);
  auto guard = QPointer(this);
  if (type == "status") {
    bool has_status = false;
    const std::string status = text_of(event, "status", &has_status);
    if (has_provider && has_status) log("Headset SDK " + provider + ": " + status);
    return done(Ok{});
  }
  if (type == "device") {
    static const std::set<std::string> kProviders = {"jabra", "yealink", "poly", "epos"};
    if (!has_device || !has_provider || !kProviders.count(provider)) return done(Ok{});
    // The newest event is stored before the step is queued. bindSdk compares its own copy with
    // this one and gives up if a later event has replaced it.
    sdk_devices_[device] = event;
    // Counted and not flagged, because several devices can be waiting at once; accept takes input
    // again when the last one is done.
    ++pending_rematch_;
    return ownership([this, event](StepQueue::Finish f) { bindSdk(event, f); },
                     [this, guard, done](Status s) {
                       if (guard) --pending_rematch_;
                       done(s);
                     });
  }
  if (type == "removed") {
    if (!has_device) return done(Ok{});
    sdk_devices_.erase(device);
    // Takes effect immediately, ahead of the queued release, so commands already waiting for this
    // device lapse.
    removeDevice(device);
    return ownership([this, device](StepQueue::Finish f) { releaseSdk(device, f); }, done);
  }
  if (type == "reset") {
    awaiting_reset_ = false;
    return ownership(
        [this](StepQueue::Finish f) {
          // The new device list follows this event, so native devices are forgotten first. The
          // second loop adds bound devices that have no stored event, without listing an id twice.
          // Entries of other providers are kept.
          auto ids = std::make_shared<std::vector<std::string>>();
          for (auto it = sdk_devices_.begin(); it != sdk_devices_.end();) {
            if (is_native_provider(text_of(it->second, "provider"))) {
              ids->push_back(it->first);
              it = sdk_devices_.erase(it);
            } else {
              ++it;
            }
          }
          for (const auto& [id, b] : bindings_) {
            if (is_native_provider(b.provider) && std::find(ids->begin(), ids->end(), id) == ids->end()) {
              ids->push_back(id);
            }
          }
          releaseEach(ids, f);
        },
        done);
  }
  if (type == "action") {
    bool has_action = false, has_call = false;
    const std::string action = text_of(event, "action", &has_action);
    const std::string call_id = text_of(event, "callId", &has_call);
    const auto it = bindings_.find(device);
    // Acts for a device that is bound, and by the same provider. An action without a call id is
    // dropped, since there is no call it could be matched to.
    if (has_device && has_provider && it != bindings_.end() && it->second.provider == provider && has_action &&
        has_call && !call_id.empty()) {
      acceptAction(action, call_id, device, provider);
    }
    return done(Ok{});
  }
  if (type == "overflow") {
    // Events were lost, so the native bindings can no longer be relied on. They are released
    // first, and then the full device list is requested.
    return ownership([this](StepQueue::Finish f) { releaseNative(f); },
                     [this, guard, done](Status s) {
                       if (!guard) return;
                       if (!s.ok() || disposed_) return done(s);
                       requestSdkSnapshot(done);
                     });
  }
  done(Ok{});
}

void DesktopHeadsetControl::requestSdkSnapshot(Finish done) {
  // Set before the request goes out, so that no event from before the reset gets through in the
  // meantime.
  awaiting_reset_ = true;
  call("sdkRefresh", {}, [this, done](Result<Value> r) {
    if (r.ok()) return done(Ok{});
    // Without a handler for "sdkRefresh" no reset will follow, and leaving the flag set would
    // block the events for good. The devices already known are matched again instead.
    if (r.error().kind == AppError::Kind::kMissingHandler) {
      awaiting_reset_ = false;
      return refreshDevices(done);
    }
    done(r.error());
  });
}

// Matches the known SDK devices against the present HID devices again. HID input is dropped until
// this is done.
void DesktopHeadsetControl::refreshDevices(Finish done) {
  done = or_nothing(std::move(done));
  if (disposed_) return done(Ok{});
  ++pending_rematch_;
  ownership(
      [this](StepQueue::Finish f) {
        auto events = std::make_shared<std::vector<Json>>();
        // The events are copied, because sdk_devices_ can change while the matching waits for
        // replies.
        for (const auto& [id, event] : sdk_devices_) events->push_back(event);
        auto guard = QPointer(this);
        serially<Json>(
            events, 0,
            [this, guard](const Json& event, Finish next) {
              if (guard) bindSdk(event, next);
            },
            true, [this, guard, f](Status s) {
              if (!guard) return;
              if (!s.ok()) return f(s);
              // The owner list is sent even if no binding changed. A failure here is logged by
              // publishOwnership and does not fail the refresh.
              publishOwnership([f](bool) { f(Ok{}); });
            });
      },
      [this, guard = QPointer(this), done](Status s) {
        if (guard) --pending_rematch_;
        done(s);
      });
}

// ---- ownership ----

void DesktopHeadsetControl::ownership(StepQueue::Step step, Finish done) {
  ownership_.append(
      [this, guard = QPointer(this), step = std::move(step)](StepQueue::Finish finish) {
        if (!guard) return;
        if (disposed_) return finish(Ok{});
        step(finish);
      },
      or_nothing(std::move(done)));
}

// Finds the HID ids that belong to an SDK device and takes them over. The device's event may be
// replaced at each wait, so `unchanged` is tested again after every reply; the newer event has its
// own step.
void DesktopHeadsetControl::bindSdk(Json event, Finish done) {
  const std::string device = text_of(event, "device");
  const std::string provider = text_of(event, "provider");
  auto unchanged = [this, device, event] {
    const auto it = sdk_devices_.find(device);
    return it != sdk_devices_.end() && it->second == event;
  };
  if (!unchanged()) return done(Ok{});
  call("matchDevice", to_value(event), [this, device, provider, unchanged, done](Result<Value> reply) {
    if (disposed_ || !unchanged()) return done(Ok{});
    const auto old = bindings_.find(device);
    std::vector<std::string> ids;
    bool matched = false;
    if (reply.ok()) {
      const Value* ambiguous = reply.value().find("ambiguous");
      const Value* list = reply.value().find("ids");
      // A match needs an explicit "ambiguous": false and a list of ids. An empty list passes: the
      // device is then bound with no HID id beside its own.
      matched = ambiguous && ambiguous->is_bool() && !ambiguous->as_bool() && list && list->is_list();
      if (matched) {
        for (const auto& v : list->as_list()) {
          if (v.is_string() && std::find(ids.begin(), ids.end(), v.as_string()) == ids.end()) {
            ids.push_back(v.as_string());
          }
        }
        for (const auto& id : ids) {
          const bool ours = old != bindings_.end() &&
                            std::find(old->second.ids.begin(), old->second.ids.end(), id) != old->second.ids.end();
          // An HID id has one owner. If another device already holds one of the ids, the whole
          // match is refused and not just that id.
          if (owners_.count(id) && !ours) matched = false;
        }
      }
    }
    if (!matched) {
      return releaseSdk(device, [done, reply](Status) {
        done(reply.ok() ? Status(Ok{}) : Status(reply.error()));
      });
    }
    // Same provider and same ids, in whatever order: nothing is published and the generations
    // stay, so a press that is already queued for the device survives the refresh.
    if (old != bindings_.end() && old->second.provider == provider &&
        std::set<std::string>(old->second.ids.begin(), old->second.ids.end()) ==
            std::set<std::string>(ids.begin(), ids.end())) {
      return done(Ok{});
    }
    const bool fresh = old == bindings_.end();
    if (!fresh) {
      // The old ids are given up first; an id missing from the new match would otherwise stay
      // owned and its HID input would be ignored.
      for (const auto& id : old->second.ids) removeDevice(id);
    }
    bindings_[device] = Binding{ids, provider};
    // removeDevice is used here for its side effects: it raises the generation and forgets pressed
    // buttons, so HID presses queued before the takeover do not run after it.
    removeDevice(device);
    owners_[device] = provider;
    for (const auto& id : ids) {
      removeDevice(id);
      owners_[id] = provider;
    }
    publishOwnership([this, guard = QPointer(this), device, provider, fresh, unchanged, done](bool published) {
      if (!guard) return;
      // If the owners could not be published or the device has changed, the binding is undone.
      // releaseSdk reports success, so this alone does not fail the batch.
      if (disposed_ || !published || !unchanged()) return releaseSdk(device, done);
      // sdkEnable goes out after the owners are published, and for a new binding. A binding that
      // merely got other ids is not enabled a second time.
      if (!fresh || !is_native_provider(provider)) return done(Ok{});
      call("sdkEnable", Value(ValueMap{{"device", device}, {"enabled", int32_t{1}}}),
           [this, device, done](Result<Value> enabled) {
             if (enabled.ok()) return done(Ok{});
             // The binding is released first, and then the original error is passed on instead of
             // the result of the release.
             releaseSdk(device, [done, error = enabled.error()](Status) { done(error); });
           });
    });
  });
}

// Sends the complete list of owned ids, SDK devices and HID ids alike, not the difference. A
// failed send is therefore made good by the next one that succeeds.
void DesktopHeadsetControl::publishOwnership(std::function<void(bool)> done) {
  Value::List ids;
  for (const auto& [id, provider] : owners_) ids.emplace_back(id);
  call("owners", Value(std::move(ids)), [this, done](Result<Value> r) {
    if (!r.ok()) logFailure("Headset ownership unavailable: ", r.error());
    done(r.ok());
  });
}

// Undoes a binding: switches the SDK off for native providers, then frees the ids and publishes
// the rest. Failures are logged, and `done` gets success either way, so a release does not get
// stuck. An unbound device is finished at once.
void DesktopHeadsetControl::releaseSdk(const std::string& device, Finish done) {
  const auto it = bindings_.find(device);
  if (it == bindings_.end()) return done(Ok{});
  // Copied, because erasing invalidates the iterator and the ids are needed after the reply. The
  // binding goes before the channel call, so actions arriving meanwhile are refused.
  const Binding b = it->second;
  bindings_.erase(it);
  removeDevice(device);
  auto rest = [this, guard = QPointer(this), b, done] {
    if (!guard) return;
    for (const auto& id : b.ids) {
      const auto owner = owners_.find(id);
      // An id that belongs to another provider by now is left alone.
      if (owner != owners_.end() && owner->second == b.provider) removeDevice(id);
    }
    publishOwnership([done](bool) { done(Ok{}); });
  };
  if (!is_native_provider(b.provider)) return rest();
  call("sdkEnable", Value(ValueMap{{"device", device}, {"enabled", int32_t{0}}}), [this, rest](Result<Value> r) {
    if (!r.ok()) logFailure("Headset SDK release failed: ", r.error());
    rest();
  });
}

void DesktopHeadsetControl::releaseNative(Finish done) {
  // The ids are collected first, since releaseSdk erases from bindings_ while the list is worked
  // through.
  auto ids = std::make_shared<std::vector<std::string>>();
  for (const auto& [id, b] : bindings_) {
    if (is_native_provider(b.provider)) ids->push_back(id);
  }
  releaseEach(ids, done);
}

void DesktopHeadsetControl::releaseEach(std::shared_ptr<std::vector<std::string>> devices, Finish done) {
  auto guard = QPointer(this);
  serially<std::string>(
      devices, 0,
      [this, guard](const std::string& device, Finish next) {
        if (guard) releaseSdk(device, next);
      },
      false, done);
}

// Forgets the owner and the pressed buttons of a device and raises its generation. The number
// stays when the device goes and counts on if it returns, so a command from before cannot match
// again.
void DesktopHeadsetControl::removeDevice(const std::string& device) {
  owners_.erase(device);
  ++generations_[device];
  // The colon belongs to the prefix: with "h1:" the key "h1:32" is erased and "h12:32" is kept.
  const std::string prefix = device + ":";
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    it = it->first.rfind(prefix, 0) == 0 ? buttons_.erase(it) : std::next(it);
  }
}

// An HID device has gone. SDK devices bound to it lose their pending commands at once and are
// released in a queued step. Their stored events stay, so refreshDevices can bind them again
// later.
void DesktopHeadsetControl::nativeRemoved(const std::string& device) {
  removeDevice(device);
  auto sdk = std::make_shared<std::vector<std::string>>();
  for (const auto& [id, b] : bindings_) {
    if (std::find(b.ids.begin(), b.ids.end(), device) != b.ids.end()) sdk->push_back(id);
  }
  for (const auto& id : *sdk) removeDevice(id);
  ownership(
      [this, sdk](StepQueue::Finish f) {
        releaseEach(sdk, f);
      },
      {});
}

}  // namespace quillon::ui
