#include <exception>

#include "engine/core/call_handling.h"
#include "engine/core/calls.h"

namespace quillon::engine {
namespace {

constexpr size_t kRejectedLimit = 32;

}  // namespace

void install_call_handling_hooks(qv_engine& engine, storage::SipAccount& account) {
  const int64_t account_id = account.id;
  const SessionCallContext session = session_call_context(engine, account);
  account.rejects_caller = [&engine, account_id](const std::string& caller) {
    // A broken store never turns calls away: the call rings as usual.
    try {
      const call_handling::Store store(engine.database_path);
      return store.rejects(account_id, caller);
    } catch (const std::exception& e) {
      engine.app_log.write("APP", e.what());
    } catch (...) {
      engine.app_log.write("APP", "Call settings are unavailable.");
    }
    return false;
  };
  account.on_rejected_call = [&engine, session](const std::string& name, const std::string& number,
                                                const std::string& call_id) {
    CallHistoryValues values;
    values.name = name;
    values.number = number;
    values.incoming = true;
    values.account_id = session.account_id;
    values.profile_id = session.profile_id;
    values.line_label = session.line_label;
    values.end_reason = "dnd";
    write_call_history(engine, call_id, values);
    engine.app_log.write("APP", "Incoming call rejected by Do Not Disturb");
    {
      std::lock_guard lock(engine.call_handling_mutex);
      engine.rejected_calls.push_back({call_id, session.profile_id});
      while (engine.rejected_calls.size() > kRejectedLimit) engine.rejected_calls.pop_front();
    }
    notify_engine_event(engine);
  };
}

void clear_call_handling_memory(qv_engine& engine) {
  engine.auto_answer.clear();
  engine.rejected_calls.clear();
}

void mark_call_handled(qv_engine& engine, const char* call_id) {
  if (call_id == nullptr || *call_id == '\0') return;
  std::lock_guard lock(engine.call_handling_mutex);
  engine.auto_answer.cancel(call_id);
}

}  // namespace quillon::engine
