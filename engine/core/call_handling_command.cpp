#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "engine/core/call_handling.h"
#include "engine/core/json_text.h"

namespace quillon::engine {
namespace {

using call_handling::CallView;
using call_handling::SettingsJson;
using call_handling::Store;

std::string error_reply(const std::string& text) {
  std::string out = "{\"error\":";
  append_json_string(out, text);
  return out + "}";
}

int64_t steady_ms(qv_engine& engine) {
  if (engine.call_handling_clock) return engine.call_handling_clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The calls in states 1-5, copied under the call table's mutex.
std::vector<CallView> live_calls(qv_engine& engine) {
  std::vector<CallView> views;
  std::lock_guard lock(engine.calls_mutex);
  for (const auto& [id, call] : engine.calls) {
    if (call.state == 0 || call.state == 6 || call.state == 7) continue;
    views.push_back({id, call.remote_number, call.account_id, call.state, call.incoming, call.observer});
  }
  return views;
}

std::string poll(qv_engine& engine, const Store& store, const SettingsJson& request) {
  const std::vector<CallView> calls = live_calls(engine);
  for (const CallView& call : calls) {
    // Calls that became rejectable while ringing; the result is not awaited.
    if (call.incoming && call.state == 1 && !call.observer && store.rejects(call.account_id, call.caller)) {
      qv_engine_reject_call(&engine, call.call_id.c_str(), 486);
    }
  }
  const bool headset = request.boolean("$.headset", false);
  // A request without "eligible": the host saw no call ringing and did not
  // look at its window.
  std::optional<bool> eligible;
  if (!request.type("$.eligible").empty()) eligible = request.boolean("$.eligible", false);
  std::string reply = engine.auto_answer.poll(store, calls, eligible, headset, steady_ms(engine));
  reply.pop_back();
  reply += reply.size() > 1 ? ",\"rejected\":[" : "\"rejected\":[";
  const SettingsJson quoting(store.db(), "{}");
  bool first = true;
  for (const call_handling::RejectedCall& rejected : engine.rejected_calls) {
    reply += first ? "" : ",";
    reply += "{\"callId\":" + quoting.quote(rejected.call_id) + ",\"profileId\":" +
             std::to_string(rejected.profile_id) + "}";
    first = false;
  }
  reply += "]}";
  engine.rejected_calls.clear();
  return reply;
}

std::string run_command(qv_engine& engine, const char* text) {
  if (engine.database_path.empty()) throw std::runtime_error("Call settings are unavailable.");
  Store store(engine.call_handling_database.db(engine.database_path));
  const SettingsJson request(store.db(), text);
  const std::string action = request.text("$.action", "");
  const int64_t account_id = request.integer("$.accountId", 0, 0, INT64_MAX);
  if (action == "get") return store.load_account_settings(account_id, true).to_json(store.db());
  if (action == "save") {
    const bool reset = request.boolean("$.reset", false);
    const std::string feature = request.text("$.feature", "");
    const std::string settings = request.raw_value("$.settings", "{}");
    return store.save_feature(account_id, SettingsJson(store.db(), settings), feature, reset);
  }
  if (action == "cancel") {
    engine.auto_answer.cancel(request.text("$.callId", ""));
    return "{}";
  }
  if (action == "status") {
    const std::string call_id = request.text("$.callId", "");
    return "{\"remaining\":" + std::to_string(engine.auto_answer.remaining(call_id, steady_ms(engine))) + "}";
  }
  if (action == "confirm") {
    const std::string call_id = request.text("$.callId", "");
    const bool allowed = engine.auto_answer.confirm(
        call_id, live_calls(engine), [&] { return request.boolean("$.eligible", false); },
        [&] { return request.boolean("$.headset", false); }, store);
    return allowed ? "{\"allowed\":true}" : "{\"allowed\":false}";
  }
  if (action == "poll") return poll(engine, store, request);
  throw std::runtime_error("Unknown call settings operation.");
}

}  // namespace
}  // namespace quillon::engine

extern "C" char* qv_engine_call_handling_command(qv_engine* engine, const char* request) {
  using namespace quillon::engine;
  if (engine == nullptr || request == nullptr) return malloc_text(error_reply("Call settings are unavailable."));
  std::string reply;
  try {
    std::lock_guard lock(engine->call_handling_mutex);
    try {
      reply = run_command(*engine, request);
    } catch (...) {
      engine->call_handling_database.end_transaction();
      throw;
    }
  } catch (const std::exception& e) {
    reply = error_reply(e.what());
  } catch (...) {
    reply = error_reply("Call settings are unavailable.");
  }
  return malloc_text(reply);
}
