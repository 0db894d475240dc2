/*
 * Connects the UI's method channel to HID call control on one side and the SDK event hub on the
 * other. A method call is picked by name, its arguments are read leniently by the small helpers,
 * and it becomes calls on `hid_`, `hub_` or both. Traffic to the UI goes through `invoke_`, fed by
 * the HID callbacks and, once asked for, by the hub's arrival listener. "start" opens HID input
 * before the hub, and "stop" and the destructor share one path that stops both.
 */
#include "headsets/headset_channel.h"

#include <limits.h>
#include <unistd.h>

#include <set>

namespace headsets {
namespace {

using quillon::uikit::Value;
using MethodReply = quillon::uikit::MethodReply;

// A missing key and a value of another type both give an empty string, so callers can't tell them
// apart.
std::string string_argument(const Value& arguments, const char* key) {
  const Value* v = arguments.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Only an int32 counts: a bool or an int64 reads as 0, just like a missing key.
int32_t int_argument(const Value& arguments, const char* key) {
  const Value* v = arguments.find(key);
  return v && v->is_int32() ? v->as_int32() : 0;
}

int32_t int_member(const Value& map, const char* key) { return int_argument(map, key); }

// Leaves `out` untouched on failure, and reports it, so that a required flag can be told from one
// sent as false.
bool flag(const Value& arguments, const char* key, bool& out) {
  const Value* v = arguments.find(key);
  if (!v || !v->is_bool()) return false;
  out = v->as_bool();
  return true;
}

}  // namespace

// Both separators count, and the last one wins: "C:\Quillon\Pellidor.exe" gives
// "C:\Quillon/HeadsetSDKs". A path with no separator is itself taken as the folder.
std::string headset_sdk_folder(const std::string& executable_path) {
  size_t separator = executable_path.find_last_of("\\/");
  if (separator == std::string::npos) return executable_path + "/HeadsetSDKs";
  return executable_path.substr(0, separator) + "/HeadsetSDKs";
}

bool read_executable_path(std::string& path) {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is treated as cut off. `path` is written only on success.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return false;
  buffer.resize(static_cast<size_t>(n));
  path = std::move(buffer);
  return true;
}

HeadsetChannel::HeadsetChannel(TelephonyHidBackend& backend, HeadsetEventHub& hub, Invoke invoke,
                               ExecutablePath executable_path)
    : hub_(hub),
      invoke_(std::move(invoke)),
      executable_path_(executable_path ? std::move(executable_path) : ExecutablePath(read_executable_path)),
      hid_(backend, TelephonyHid::Calls{
                        [this](const TelephonyInput& input) {
                          Value::Map map;
                          map.set("device", input.device);
                          map.set("usage", input.usage);
                          map.set("pressed", input.pressed);
                          map.set("relative", input.relative);
                          invoke_("input", Value(std::move(map)));
                        },
                        [this](const std::string& id) { invoke_("removed", Value(id)); },
                        [this] { invoke_("devicesChanged", Value()); },
                    }) {}

// The listener holds `this`, so it is taken off the hub, which outlives the channel. It is cleared
// only if this channel set one.
HeadsetChannel::~HeadsetChannel() {
  if (arrivals_pushed_) hub_.set_arrival_listener({});
  stop_hid_input();
}

// Call it before "start" if that reply is to carry "eventsPushed": the flag set here is what
// `start` reads, and it is not cleared again.
void HeadsetChannel::push_event_arrivals(Post post) {
  arrivals_pushed_ = true;
  hub_.set_arrival_listener([this, post = std::move(post)] { post([this] { invoke_("sdkEvents", Value()); }); });
}

// Stops the SDK hub as well as HID input, whatever the name suggests.
void HeadsetChannel::stop_hid_input() {
  hub_.stop();
  hid_.stop();
}

void HeadsetChannel::handle_input_report(uint64_t device, const std::vector<uint8_t>& report) {
  hid_.handle_input_report(device, report);
}

void HeadsetChannel::handle_device_removed(uint64_t device) { hid_.handle_device_removed(device); }

void HeadsetChannel::notify_devices_changed() { hid_.notify_devices_changed(); }

// Names match exactly, case included: "Start" is answered as not implemented. Calls with nothing
// to report answer with a plain success.
MethodReply HeadsetChannel::handle_method_call(const std::string& method, const Value& arguments) {
  if (method == "start") return start(arguments);
  if (method == "stop") {
    stop_hid_input();
    return MethodReply::success();
  }
  if (method == "state") return state(arguments);
  if (method == "owners") return owners(arguments);
  if (method == "sdkRefresh") {
    hub_.refresh();
    return MethodReply::success();
  }
  if (method == "sdkPoll") return poll();
  if (method == "sdkEnable") {
    hub_.enable_device(string_argument(arguments, "device"), int_argument(arguments, "enabled"));
    return MethodReply::success();
  }
  if (method == "matchDevice") return match_device(arguments);
  return MethodReply::not_implemented();
}

MethodReply HeadsetChannel::start(const Value& arguments) {
  // HID input comes first and is required: if it fails, the hub is not started. An unreadable
  // program path only leaves the hub out, and the call still succeeds.
  if (!hid_.start()) return MethodReply::error("headset_unavailable", "Unable to open telephony HID input.");
  std::string path;
  if (executable_path_(path)) {
    hub_.start(headset_sdk_folder(path), string_argument(arguments, "jabraAppId"),
               string_argument(arguments, "yealinkAppId"));
  }
  if (!arrivals_pushed_) return MethodReply::success();
  Value::Map reply;
  reply.set("eventsPushed", true);
  return MethodReply::success(Value(std::move(reply)));
}

MethodReply HeadsetChannel::state(const Value& arguments) {
  // The old flags are read before the new ones are stored, because the LED decision below needs
  // both.
  const IndicatorFlags before = hid_.indicators();
  IndicatorFlags flags;
  // All four flags must be present as bools before anything is stored, so a rejected state leaves
  // the previous one in force.
  if (!arguments.is_map() || !flag(arguments, "ringing", flags.ringing) ||
      !flag(arguments, "offHook", flags.off_hook) || !flag(arguments, "held", flags.held) ||
      !flag(arguments, "muted", flags.muted))
    return MethodReply::error("invalid_state", "Invalid headset state.");
  hid_.set_indicators(flags);
  // Looking at the old flags too gives the end of a call one last write: off hook to all false
  // sends once, and a second all false sends nothing. Held or muted alone sends nothing.
  if (before.ringing || before.off_hook || flags.ringing || flags.off_hook) hid_.send_indicators();

  // One bit for each flag: off hook and muted together give 2 | 8 = 10.
  unsigned word = (flags.ringing ? 1u : 0u) | (flags.off_hook ? 2u : 0u) | (flags.held ? 4u : 0u) |
                  (flags.muted ? 8u : 0u);
  std::string focus = string_argument(arguments, "focusCall");
  std::string ringing = string_argument(arguments, "ringingCall");
  const Value* calls = arguments.find("calls");
  // A list longer than the limit is dropped whole, not cut, and the state goes on without calls.
  // An empty list still takes this branch, with a count of 0.
  if (calls && calls->is_list() && calls->as_list().size() <= HeadsetEventHub::kMaxCalls) {
    std::vector<std::string> ids;
    std::vector<HeadsetCallRecord> records;
    ids.reserve(calls->as_list().size());
    for (const Value& entry : calls->as_list()) {
      // Skipped before either vector grows, so `ids[i]` and `records[i]` keep describing the same
      // call.
      if (!entry.is_map()) continue;
      ids.push_back(string_argument(entry, "id"));
      HeadsetCallRecord r;
      r.phase = int_member(entry, "phase");
      r.incoming = int_member(entry, "incoming");
      r.muted = int_member(entry, "muted");
      records.push_back(r);
    }
    // The pointers are taken once `ids` has stopped growing, since moving a string can move its
    // characters. They are good only until this block ends.
    for (size_t i = 0; i < records.size(); ++i) records[i].id = ids[i].c_str();
    hub_.set_call_state_with_calls(word, focus.c_str(), ringing.c_str(), records.data(),
                                   static_cast<unsigned>(records.size()));
  } else {
    hub_.set_call_state(word, focus.c_str(), ringing.c_str());
  }
  return MethodReply::success();
}

MethodReply HeadsetChannel::owners(const Value& arguments) {
  if (!arguments.is_list()) return MethodReply::error("invalid_owners", "Invalid device ownership.");
  // Strings only, and duplicates collapse. An empty list is valid and hands over an empty set of
  // claims.
  std::set<std::string> claimed;
  for (const Value& v : arguments.as_list())
    if (v.is_string()) claimed.insert(v.as_string());
  hid_.set_claimed(std::move(claimed));
  // While a call rings or is off hook, the LEDs are written again under the new claims instead of
  // waiting for the next state.
  if (hid_.indicators().ringing || hid_.indicators().off_hook) hid_.send_indicators();
  return MethodReply::success();
}

MethodReply HeadsetChannel::match_device(const Value& arguments) {
  // Nothing here is required: absent numbers stay 0 and absent strings empty, and even an argument
  // that is no map gets a success reply.
  WantedDevice wanted;
  wanted.vendor_id = int_argument(arguments, "vendorId");
  wanted.product_id = int_argument(arguments, "productId");
  wanted.path = string_argument(arguments, "path");
  wanted.serial = string_argument(arguments, "serial");
  wanted.name = string_argument(arguments, "name");
  MatchResult result = hid_.match(wanted, string_argument(arguments, "provider") == "epos");
  Value::List ids;
  for (auto& id : result.ids) ids.emplace_back(std::move(id));
  Value::Map map;
  map.set("ids", Value(std::move(ids)));
  map.set("ambiguous", result.ambiguous);
  return MethodReply::success(Value(std::move(map)));
}

MethodReply HeadsetChannel::poll() {
  Value::List events;
  // The cap bounds one reply; the rest stays queued for the next call. With 70 events waiting, the
  // first call returns 64 and the second 6.
  for (size_t i = 0; i < kMaxPolledEvents; ++i) {
    const char* text = hub_.poll();
    if (!text) break;
    // Copied into the reply before the hub is polled again.
    events.emplace_back(std::string(text));
  }
  return MethodReply::success(Value(std::move(events)));
}

}  // namespace headsets
