// Data, messaging, log and link methods of the main channel.

#include <cstdio>
#include <cstdlib>

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/engine_pending.h"

namespace quillon::host {

namespace {

using nlohmann::ordered_json;

std::string take_engine_text(char* text) {
  std::string copy = text ? text : "";
  free_engine_text(text);
  return copy;
}

constexpr char kEngineNotReady[] = "The engine is not ready.";

// The call that ended last, with its final status, or null.
Value last_ended_call(qv_engine* engine) {
  if (!engine) return Value();
  auto ended = ordered_json::parse(
      copy_with_rounds([engine](char* b, size_t c) { return qv_engine_copy_last_ended_call_json(engine, b, c); }, 3)
          .value_or("null"),
      nullptr, false);
  return ended.is_object() ? json_to_channel_value(ended) : Value();
}

// With QV_CALLS_TRACE set, each change in how many calls callsSnapshot
// answers goes to stderr, so a whole-program run can see the list empty.
void trace_calls_answer(size_t count) {
  static const bool on = std::getenv("QV_CALLS_TRACE") != nullptr;
  static long last = -1;
  if (!on || static_cast<long>(count) == last) return;
  last = static_cast<long>(count);
  std::fprintf(stderr, "QV_CALLS_SNAPSHOT count=%zu\n", count);
}

}  // namespace

bool AppChannel::data_method(const std::string& m, const Value& a, qv_engine* engine,
                             std::unique_ptr<MethodResult>& result) {
  const ValueMap* map = arg_map(a);
  if (m == "uiSnapshot") {
    if (!engine) {
      result->success();
      return true;
    }
    const bool images = !map || !map->find("includeImages") || arg_bool(map, "includeImages");
    auto text = copy_growing(
        [engine, images](char* b, size_t c) {
          return images ? qv_engine_copy_ui_snapshot_with_images(engine, b, c) : qv_engine_copy_ui_snapshot(engine, b, c);
        },
        8);
    if (text) {
      result->success(Value(*text));
    } else {
      result->success();
    }
    return true;
  }
  if (m == "storageProblem") {
    // null while the data folder can be written; an error until the engine
    // has looked.
    if (!engine) {
      result->error("storage_unavailable", "Account storage is not ready.");
      return true;
    }
    const std::optional<std::string> text =
        copy_growing([engine](char* b, size_t c) { return qv_engine_copy_storage_problem(engine, b, c); }, 4);
    if (text && !text->empty()) {
      result->success(Value(*text));
    } else {
      result->success();
    }
    return true;
  }
  if (m == "callsSnapshot" || m == "callSnapshot") {
    // The UI asks several times a second: with no call held now or at the
    // last answer, there is nothing to build and nothing left to drive.
    if (engine && answered_without_calls_ && qv_engine_call_count(engine) == 0) {
      if (m == "callsSnapshot") {
        trace_calls_answer(0);
        result->success(Value(Value::List{}));
      } else {
        result->success();
      }
      return true;
    }
    // Both methods are asked in the same cycle: the second answers from the
    // list the first built while the counter stands (read before the build,
    // so a change during it is not missed), and that list drove the alerts.
    const uint64_t changes = calls_changes_->load(std::memory_order_acquire);
    Value::List calls;
    if (engine && engine == answered_engine_ && changes == answered_changes_) {
      calls = answered_calls_;
    } else {
      calls = load_calls_list(engine);
      update_call_alerts(engine, calls);
      sync_video_window(engine, calls);
      answered_calls_ = calls;
      answered_engine_ = engine;
      answered_changes_ = changes;
    }
    answered_without_calls_ = calls.empty();
    // An engine still to come will have its own calls: that reply may not be
    // reused. A live call's moving statistics are the poll's to announce.
    if (!engine) calls_may_have_changed();
    if (m == "callsSnapshot") {
      trace_calls_answer(calls.size());
      result->success(Value(std::move(calls)));
      return true;
    }
    if (calls.empty()) {
      // With nothing live, the call that ended last, so that a dial the
      // network refused at once can say why.
      result->success(last_ended_call(engine));
      return true;
    }
    const std::string pending =
        copy_fixed([engine](char* b, size_t c) { return qv_engine_copy_pending_incoming_call_id(engine, b, c); }, 1024);
    Value* chosen = &calls.back();
    for (Value& entry : calls) {
      const ValueMap* call = arg_map(entry);
      if (call && arg_string(call, "callId") == pending) {
        chosen = &entry;
        break;
      }
    }
    if (auto* call = chosen->get_if<ValueMap>()) {
      const bool is_pending = arg_string(call, "callId") == pending;
      call->set(Value("incomingVideoPending"), Value(is_pending && qv_engine_incoming_video_pending(engine) == 1));
      call->set(Value("incomingVideoSequence"),
                Value(is_pending ? qv_engine_incoming_video_sequence(engine) : int64_t{0}));
    }
    result->success(std::move(*chosen));
    return true;
  }
  if (m == "lastEndedCall") {
    // Whatever is live: a second call refused while another is up leaves
    // the list, and only this says why.
    result->success(last_ended_call(engine));
    return true;
  }
  if (m == "registrationStatus") {
    const std::string detail =
        copy_fixed([engine](char* b, size_t c) { return qv_engine_copy_registration_detail(engine, b, c); }, 512);
    result->success(Value(ValueMap{
        {"state", int32_t{qv_engine_registration_state(engine)}},
        {"statusCode", int32_t{qv_engine_registration_status_code(engine)}},
        {"detail", detail},
        {"voicemailWaiting", qv_engine_voicemail_waiting(engine) != 0},
        {"voicemailCount", int32_t{qv_engine_voicemail_count(engine)}},
    }));
    return true;
  }
  if (m == "accountRegistrationStatus") {
    // An engine still to come has its own registrations.
    if (!engine) registration_changes_->fetch_add(1, std::memory_order_acq_rel);
    char* text = engine ? qv_engine_account_registration_status(engine) : nullptr;
    if (text) {
      result->success(Value(take_engine_text(text)));
    } else {
      result->success();
    }
    return true;
  }
  if (m == "networkChanged") {
    if (!a.is_bool() || !engine) {
      result->success(Value(false));
      return true;
    }
    result->success(Value(qv_engine_network_changed(engine, a.as_bool() ? 1 : 0) == 0));
    return true;
  }
  if (m == "networkPath") {
    // Without the kernel's notices this reply says nothing about the next;
    // moved before the reply goes, so the UI never keeps it.
    if (!network_watch_ || !network_watch_->vouches()) network_changes_->fetch_add(1, std::memory_order_acq_rel);
    result->success(
        Value(copy_fixed([](char* b, size_t c) { return qv_engine_copy_network_path(b, c); }, 512)));
    return true;
  }
  if (m == "hostedMemberToken") {
    const std::string extension = arg_plain_string(a);
    const std::string token = services_.load_member_token(extension);
    if (!token.empty()) {
      std::fprintf(stderr, "[Quillon] hostedMemberToken served (%zu bytes)\n", token.size());
      result->success(Value(token));
    } else {
      std::fprintf(stderr, "[Quillon] hostedMemberToken unavailable for '%s'\n", extension.c_str());
      result->error("hosted_token_unavailable", "The migrated hosted member token is unavailable.");
    }
    return true;
  }
  if (m == "remotePhoneBookContext") {
    if (!engine || wallboard_) {
      result->success(Value("{}"));
      return true;
    }
    auto text = copy_one_round(
        [engine](char* b, size_t c) { return qv_engine_copy_remote_phonebook_context(engine, b, c); });
    if (text) {
      result->success(Value(*text));
    } else {
      result->success();
    }
    return true;
  }
  if (m == "saveRemotePhoneBookIdentity") {
    bool saved = false;
    if (engine && map && !wallboard_) {
      saved = qv_engine_save_remote_phonebook_identity(engine, arg_string(map, "username").c_str(),
                                                       arg_string(map, "password").c_str(),
                                                       arg_string(map, "operatorCode").c_str()) == 0;
    }
    result->success(Value(saved));
    return true;
  }
  if (m == "messageThread") {
    const auto id = arg_optional_int(a);
    if (!engine || !id || &qv_engine_copy_message_thread == nullptr) {
      result->success();
      return true;
    }
    // Only a whole copy is answered; a text that keeps growing gives none.
    const int64_t conversation = *id;
    auto text = copy_growing(
        [engine, conversation](char* b, size_t c) { return qv_engine_copy_message_thread(engine, conversation, b, c); },
        8);
    if (text) {
      result->success(Value(*text));
    } else {
      result->success();
    }
    return true;
  }
  if (m == "sipSimple" || m == "xmpp") {
    const bool sip = m == "sipSimple";
    const bool present = sip ? &qv_engine_sip_simple_command != nullptr : &qv_engine_xmpp_command != nullptr;
    if (!engine) {
      result->success(Value("{}"));
      return true;
    }
    if (!present) {
      result->success(Value(sip ? R"({"error":"SIP messaging is not available in this build"})"
                                : R"({"error":"XMPP is unavailable on this platform"})"));
      return true;
    }
    const std::string command = arg_plain_string(a);
    std::string reply = take_engine_text(sip ? qv_engine_sip_simple_command(engine, command.c_str())
                                             : qv_engine_xmpp_command(engine, command.c_str()));
    result->success(Value(reply.empty() ? std::string("{}") : reply));
    return true;
  }
  if (m == "saveContactFull") {
    if (!engine || !a.is_string()) {
      result->error("unavailable", kEngineNotReady);
      return true;
    }
    const int64_t id = qv_engine_save_contact_full(engine, a.as_string().c_str());
    if (id >= 1) {
      result->success(Value(id));
    } else {
      result->error("contact_save_failed", "Unable to save contact.");
    }
    return true;
  }
  if (m == "saveContact") {
    if (!engine || !map) {
      result->error("unavailable", kEngineNotReady);
      return true;
    }
    result->success(Value(qv_engine_save_contact(engine, arg_int(map, "id"), arg_string(map, "firstName").c_str(),
                                                 arg_string(map, "lastName").c_str(),
                                                 arg_string(map, "number").c_str())));
    return true;
  }
  if (m == "deleteContact" || m == "deleteRecentCall") {
    const auto id = arg_optional_int(a);
    const bool contact = m == "deleteContact";
    if (engine && id &&
        (contact ? qv_engine_delete_contact(engine, *id) : qv_engine_delete_recent_call(engine, *id)) == 0) {
      result->success();
    } else if (contact) {
      result->error("contact_delete_failed", "Unable to delete contact.");
    } else {
      result->error("recent_delete_failed", "Unable to delete call history entry.");
    }
    return true;
  }
  if (m == "finishContactImport") {
    if (!engine || !map) {
      result->error("unavailable", kEngineNotReady);
      return true;
    }
    if (qv_engine_finish_contact_import(engine, arg_string(map, "importPrefix").c_str(),
                                        arg_string(map, "replaced").c_str()) == 0) {
      result->success();
    } else {
      result->error("contact_import_failed", "Unable to finish the contact import.");
    }
    return true;
  }
  if (m == "saveGroup") {
    if (!engine || !map) {
      result->error("unavailable", kEngineNotReady);
      return true;
    }
    result->success(Value(qv_engine_save_group(engine, arg_int(map, "id"), arg_string(map, "name").c_str())));
    return true;
  }
  if (m == "deleteGroup") {
    const auto id = arg_optional_int(a);
    if (engine && id && qv_engine_delete_group(engine, *id) != 0) {
      result->error("group_delete_failed", "Unable to delete group.");
    } else {
      result->success();
    }
    return true;
  }
  if (m == "setContactGroups") {
    if (!engine || !map) {
      result->error("unavailable", kEngineNotReady);
      return true;
    }
    std::string joined;
    const Value* groups = map->find("groups");
    if (groups && groups->is_list()) {
      for (const Value& g : groups->as_list()) {
        if (!g.is_string() || g.as_string().empty()) continue;
        if (!joined.empty()) joined += ",";
        joined += g.as_string();
      }
    }
    if (qv_engine_set_contact_groups(engine, arg_int(map, "id"), joined.c_str()) != 0) {
      result->error("contact_groups_failed", "Unable to save contact groups.");
    } else {
      result->success();
    }
    return true;
  }
  if (m == "sipLog") {
    if (!engine) {
      result->error("log_unavailable", "The app is still starting.");
      return true;
    }
    const std::string text =
        copy_fixed([engine](char* b, size_t c) { return qv_engine_copy_sip_log(engine, b, c); }, 262145);
    result->success(Value(ValueMap{{"enabled", qv_engine_sip_log_enabled(engine) != 0}, {"text", text}}));
    return true;
  }
  if (m == "clearSipLog") {
    if (engine && qv_engine_clear_sip_log(engine) == 0) {
      result->success();
    } else {
      result->error("log_clear_failed", "Unable to clear the SIP log.");
    }
    return true;
  }
  if (m == "shareSipLog") {
    if (!engine) {
      result->error("log_share_failed", "Unable to open the export dialog.");
      return true;
    }
    // The dialog runs on the GUI thread; its answer comes from there, so
    // the host thread goes on meanwhile.
    // The export goes back to the host thread, and only while this object
    // (and so the engine) lives: the dialog may close after the teardown.
    auto shared = std::make_shared<std::unique_ptr<MethodResult>>(std::move(result));
    const bool opened = services_.save_sip_log_dialog([alive = alive_, shared](bool cancelled, const std::string& path) {
      std::lock_guard lock(alive->mutex);
      if (!alive->channel) return;
      AppChannel* self = alive->channel;
      QMetaObject::invokeMethod(self, [self, shared, cancelled, path] {
        auto& r = *shared;
        if (!r) return;
        qv_engine* engine = self->engine_copy();
        if (cancelled) {
          r->success();
        } else if (engine && !path.empty() && qv_engine_export_sip_log(engine, path.c_str()) == 0) {
          r->success();
        } else {
          r->error("log_share_failed", "Unable to export the SIP log.");
        }
        r.reset();
      }, Qt::QueuedConnection);
    });
    if (!opened && *shared) (*shared)->error("log_share_failed", "Unable to open the export dialog.");
    return true;
  }
  if (m == "takePendingDialLink" || m == "takePendingProvisioningLink") {
    std::optional<std::string> link;
    if (engine && links_) link = links_->take(m == "takePendingDialLink");
    // Links wait for the engine: an empty answer before it is no answer to keep.
    if (!engine && links_) links_->changes()->fetch_add(1, std::memory_order_acq_rel);
    if (link) {
      result->success(Value(*link));
    } else {
      result->success();
    }
    return true;
  }
  return false;
}

}  // namespace quillon::host
