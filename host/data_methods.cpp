// Data, messaging, log and link methods of the main channel.

#include <cstdio>
#include <cstdlib>

#include "host/app_channel.h"
#include "host/channel_values.h"
#include "host/engine_pending.h"

namespace quillon::host {

namespace {

using nlohmann::ordered_json;

// Copies before freeing, since the pointer is dead once free_engine_text has run. Null and empty
// text both come back as an empty string, so a caller that must tell them apart has to test the
// pointer first, as accountRegistrationStatus does.
std::string take_engine_text(char* text) {
  std::string copy = text ? text : "";
  free_engine_text(text);
  return copy;
}

constexpr char kEngineNotReady[] = "The engine is not ready.";

// The call that ended last, with its final status, or null.
Value last_ended_call(qv_engine* engine) {
  // Whatever is not a call ends as a null value: no engine, no text (the fallback "null" parses to
  // JSON null) and broken text, which the false argument turns into a discarded result instead of
  // an exception. Only a JSON object is passed on.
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
  // The environment is read once, at the first answer. The last count starts at -1, so the first
  // answer is printed even when it is 0: the counts 0, 0, 1, 1, 0 give three lines, for 0, 1 and
  // 0.
  static const bool on = std::getenv("QV_CALLS_TRACE") != nullptr;
  static long last = -1;
  if (!on || static_cast<long>(count) == last) return;
  last = static_cast<long>(count);
  std::fprintf(stderr, "QV_CALLS_SNAPSHOT count=%zu\n", count);
}

}  // namespace

// Builds the table of methods: the names an entry answers to, what it needs, the reply when a need
// is not met, and the handler. Handlers that use r.engine, r.map or r.arguments without a test
// rely on the matching flag in needs, so dropping a flag means adding the test to the handler. An
// entry with several names tells them apart by r.method. The handlers capture nothing and get the
// channel as a parameter, so the table is not tied to one object.
std::vector<AppChannel::Method> AppChannel::data_methods() {
  return {
      {.names = {"uiSnapshot"},
       .needs = kEngine,
       .unready = {.kind = Unready::kNull},
       .handler =
           [](AppChannel&, const Request& r) {
             // Images are left out only on request: no map or no key means with images. A key that
             // is present but not a true bool, such as an int 1, means without.
             const bool images = !r.map || !r.map->find("includeImages") || arg_bool(r.map, "includeImages");
             qv_engine* engine = r.engine;
             // The snapshot can grow between two calls, so the buffer follows it for up to 8
             // copies. If it never fits, the reply is null, as for no text, and not a cut JSON.
             auto text = copy_growing(
                 [engine, images](char* b, size_t c) {
                   return images ? qv_engine_copy_ui_snapshot_with_images(engine, b, c)
                                 : qv_engine_copy_ui_snapshot(engine, b, c);
                 },
                 8);
             if (text) {
               r.result->success(Value(*text));
             } else {
               r.result->success();
             }
           }},
      // null while the data folder can be written; an error until the
      // engine has looked.
      {.names = {"storageProblem"},
       .needs = kEngine,
       .unready = {.code = "storage_unavailable", .message = "Account storage is not ready."},
       .handler =
           [](AppChannel&, const Request& r) {
             qv_engine* engine = r.engine;
             const std::optional<std::string> text =
                 copy_growing([engine](char* b, size_t c) { return qv_engine_copy_storage_problem(engine, b, c); }, 4);
             if (text && !text->empty()) {
               r.result->success(Value(*text));
             } else {
               r.result->success();
             }
           }},
      {.names = {"callsSnapshot", "callSnapshot"},
       .handler = [](AppChannel& self, const Request& r) { self.calls_snapshot(r); }},
      // Whatever is live: a second call refused while another is up leaves
      // the list, and only this says why.
      {.names = {"lastEndedCall"},
       .handler = [](AppChannel&, const Request& r) { r.result->success(last_ended_call(r.engine)); }},
      {.names = {"registrationStatus"},
       .handler =
           [](AppChannel&, const Request& r) {
             qv_engine* engine = r.engine;
             // The detail is a short text for display, so a cut is accepted: at most 511
             // characters survive, the last byte being the terminator.
             const std::string detail = copy_fixed(
                 [engine](char* b, size_t c) { return qv_engine_copy_registration_detail(engine, b, c); }, 512);
             r.result->success(Value(ValueMap{
                 {"state", int32_t{qv_engine_registration_state(engine)}},
                 {"statusCode", int32_t{qv_engine_registration_status_code(engine)}},
                 {"detail", detail},
                 {"voicemailWaiting", qv_engine_voicemail_waiting(engine) != 0},
                 {"voicemailCount", int32_t{qv_engine_voicemail_count(engine)}},
             }));
           }},
      {.names = {"accountRegistrationStatus"},
       .handler =
           [](AppChannel& self, const Request& r) {
             // An engine still to come has its own registrations.
             if (!r.engine) self.registration_changes_->fetch_add(1, std::memory_order_acq_rel);
             // This function hands over a text that must be freed, unlike the copy functions, so
             // it goes through take_engine_text. No engine and a null text both answer null.
             char* text = r.engine ? qv_engine_account_registration_status(r.engine) : nullptr;
             if (text) {
               r.result->success(Value(take_engine_text(text)));
             } else {
               r.result->success();
             }
           }},
      {.names = {"networkChanged"},
       .needs = kBoolArgument | kEngine,
       .unready = {.kind = Unready::kFalse},
       .handler =
           [](AppChannel&, const Request& r) {
             // The engine reports success as 0, so the result is compared to give the UI a true.
             // as_bool() is called without a test because the entry demands a bool argument.
             r.result->success(Value(qv_engine_network_changed(r.engine, r.arguments.as_bool() ? 1 : 0) == 0));
           }},
      {.names = {"networkPath"},
       .handler =
           [](AppChannel& self, const Request& r) {
             // Without the kernel's notices this reply says nothing about the
             // next; moved before the reply goes, so the UI never keeps it.
             if (!self.network_watch_ || !self.network_watch_->vouches()) {
               self.network_changes_->fetch_add(1, std::memory_order_acq_rel);
             }
             // The path is asked without an engine, so the entry has no needs and can answer
             // during startup.
             r.result->success(
                 Value(copy_fixed([](char* b, size_t c) { return qv_engine_copy_network_path(b, c); }, 512)));
           }},
      {.names = {"hostedMemberToken"},
       .handler =
           [](AppChannel& self, const Request& r) {
             const std::string extension = arg_plain_string(r.arguments);
             // The token comes from the services, not from the engine, so it can be served before
             // the engine is there. An argument that is not a string is looked up as an empty
             // extension.
             const std::string token = self.services_.load_member_token(extension);
             if (!token.empty()) {
               // Logs the length only; the token itself must stay out of stderr.
               std::fprintf(stderr, "[Quillon] hostedMemberToken served (%zu bytes)\n", token.size());
               r.result->success(Value(token));
             } else {
               std::fprintf(stderr, "[Quillon] hostedMemberToken unavailable for '%s'\n", extension.c_str());
               r.result->error("hosted_token_unavailable", "The migrated hosted member token is unavailable.");
             }
           }},
      {.names = {"remotePhoneBookContext"},
       .needs = kEngine | kMainWindow,
       .unready = {.kind = Unready::kEmptyObject},
       .handler =
           [](AppChannel&, const Request& r) {
             qv_engine* engine = r.engine;
             // One round only: if the text grows between the size query and the copy, the reply is
             // null and the UI has to ask again.
             auto text = copy_one_round(
                 [engine](char* b, size_t c) { return qv_engine_copy_remote_phonebook_context(engine, b, c); });
             if (text) {
               r.result->success(Value(*text));
             } else {
               r.result->success();
             }
           }},
      {.names = {"saveRemotePhoneBookIdentity"},
       .needs = kEngine | kMapArgument | kMainWindow,
       .unready = {.kind = Unready::kFalse},
       .handler =
           [](AppChannel&, const Request& r) {
             // The strings are temporaries that live until the end of this full expression, so the
             // c_str() pointers hold for the duration of the call and no longer. A missing field
             // is sent as an empty string, not refused.
             const bool saved =
                 qv_engine_save_remote_phonebook_identity(r.engine, arg_string(r.map, "username").c_str(),
                                                          arg_string(r.map, "password").c_str(),
                                                          arg_string(r.map, "operatorCode").c_str()) == 0;
             r.result->success(Value(saved));
           }},
      {.names = {"messageThread"},
       .handler =
           [](AppChannel&, const Request& r) {
             const auto id = arg_optional_int(r.arguments);
             // The address of the engine function is compared as well, so that a build where it is
             // not linked in answers null instead of calling through a null pointer. The argument
             // must be an integer; a double gives null too.
             if (!r.engine || !id || &qv_engine_copy_message_thread == nullptr) {
               r.result->success();
               return;
             }
             // Only a whole copy is answered; a text that keeps growing gives
             // none.
             qv_engine* engine = r.engine;
             const int64_t conversation = *id;
             auto text = copy_growing(
                 [engine, conversation](char* b, size_t c) {
                   return qv_engine_copy_message_thread(engine, conversation, b, c);
                 },
                 8);
             if (text) {
               r.result->success(Value(*text));
             } else {
               r.result->success();
             }
           }},
      {.names = {"sipSimple", "xmpp"},
       .needs = kEngine,
       .unready = {.kind = Unready::kEmptyObject},
       .handler =
           [](AppChannel&, const Request& r) {
             const bool sip = r.method == "sipSimple";
             // Each of the two engine functions may be absent from a build, so its address is
             // tested before the call. Only the function that belongs to the method asked for
             // counts.
             const bool present = sip ? &qv_engine_sip_simple_command != nullptr : &qv_engine_xmpp_command != nullptr;
             if (!present) {
               // Absence is reported as a successful reply with an "error" member in the JSON, so
               // the UI sees it where it reads the command's own result and not as a channel
               // error.
               r.result->success(Value(sip ? R"({"error":"SIP messaging is not available in this build"})"
                                           : R"({"error":"XMPP is unavailable on this platform"})"));
               return;
             }
             const std::string command = arg_plain_string(r.arguments);
             std::string reply = take_engine_text(sip ? qv_engine_sip_simple_command(r.engine, command.c_str())
                                                      : qv_engine_xmpp_command(r.engine, command.c_str()));
             // The UI is given JSON text in each case, so an empty or null answer becomes an empty
             // object.
             r.result->success(Value(reply.empty() ? std::string("{}") : reply));
           }},
      {.names = {"saveContactFull"},
       .needs = kEngine | kStringArgument,
       .unready = {.code = "unavailable", .message = kEngineNotReady},
       .handler =
           [](AppChannel&, const Request& r) {
             const int64_t id = qv_engine_save_contact_full(r.engine, r.arguments.as_string().c_str());
             // Ids start at 1 here; 0 and negative results are failures and are not shown to the
             // UI as ids.
             if (id >= 1) {
               r.result->success(Value(id));
             } else {
               r.result->error("contact_save_failed", "Unable to save contact.");
             }
           }},
      {.names = {"saveContact"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "unavailable", .message = kEngineNotReady},
       .handler =
           [](AppChannel&, const Request& r) {
             // The engine's result goes to the UI as it is, without the check that saveContactFull
             // makes, so the caller has to judge it. A missing "id" is passed as 0.
             r.result->success(Value(
                 qv_engine_save_contact(r.engine, arg_int(r.map, "id"), arg_string(r.map, "firstName").c_str(),
                                        arg_string(r.map, "lastName").c_str(), arg_string(r.map, "number").c_str())));
           }},
      {.names = {"deleteContact", "deleteRecentCall"},
       .handler =
           [](AppChannel&, const Request& r) {
             const auto id = arg_optional_int(r.arguments);
             const bool contact = r.method == "deleteContact";
             // The tests run from left to right, so *id is read only when there is an integer and
             // an engine. If either is missing, the reply is the same error as for a refused
             // deletion.
             if (r.engine && id &&
                 (contact ? qv_engine_delete_contact(r.engine, *id) : qv_engine_delete_recent_call(r.engine, *id)) ==
                     0) {
               r.result->success();
             } else if (contact) {
               r.result->error("contact_delete_failed", "Unable to delete contact.");
             } else {
               r.result->error("recent_delete_failed", "Unable to delete call history entry.");
             }
           }},
      {.names = {"finishContactImport"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "unavailable", .message = kEngineNotReady},
       .handler =
           [](AppChannel&, const Request& r) {
             // Both texts come from the map, and a missing one is passed as an empty string. Any
             // result other than 0 becomes the error.
             if (qv_engine_finish_contact_import(r.engine, arg_string(r.map, "importPrefix").c_str(),
                                                 arg_string(r.map, "replaced").c_str()) == 0) {
               r.result->success();
             } else {
               r.result->error("contact_import_failed", "Unable to finish the contact import.");
             }
           }},
      {.names = {"saveGroup"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "unavailable", .message = kEngineNotReady},
       .handler =
           [](AppChannel&, const Request& r) {
             // As with saveContact, the engine's result is the reply, and a missing "id" is passed
             // as 0.
             r.result->success(
                 Value(qv_engine_save_group(r.engine, arg_int(r.map, "id"), arg_string(r.map, "name").c_str())));
           }},
      {.names = {"deleteGroup"},
       .handler =
           [](AppChannel&, const Request& r) {
             const auto id = arg_optional_int(r.arguments);
             // Only a refusal by the engine is an error. Without an engine or an integer id
             // nothing is called and the reply is a plain success, which differs from
             // deleteContact.
             if (r.engine && id && qv_engine_delete_group(r.engine, *id) != 0) {
               r.result->error("group_delete_failed", "Unable to delete group.");
             } else {
               r.result->success();
             }
           }},
      {.names = {"setContactGroups"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "unavailable", .message = kEngineNotReady},
       .handler =
           [](AppChannel&, const Request& r) {
             // The engine takes the groups as one comma-separated text. Entries that are empty or
             // not strings are skipped before the comma is added, so "a", "", 5, "b" becomes "a,b"
             // with no empty part.
             std::string joined;
             const Value* groups = r.map->find("groups");
             if (groups && groups->is_list()) {
               for (const Value& g : groups->as_list()) {
                 if (!g.is_string() || g.as_string().empty()) continue;
                 if (!joined.empty()) joined += ",";
                 joined += g.as_string();
               }
             }
             // The call is made even when nothing was joined: a missing list and an empty one both
             // reach the engine as an empty text.
             if (qv_engine_set_contact_groups(r.engine, arg_int(r.map, "id"), joined.c_str()) != 0) {
               r.result->error("contact_groups_failed", "Unable to save contact groups.");
             } else {
               r.result->success();
             }
           }},
      {.names = {"sipLog"},
       .needs = kEngine,
       .unready = {.code = "log_unavailable", .message = "The app is still starting."},
       .handler =
           [](AppChannel&, const Request& r) {
             qv_engine* engine = r.engine;
             // The buffer is allocated in full for each request, whatever the length of the log,
             // and text beyond it is cut. The text and the enabled flag come from two separate
             // calls.
             const std::string text =
                 copy_fixed([engine](char* b, size_t c) { return qv_engine_copy_sip_log(engine, b, c); }, 262145);
             r.result->success(Value(ValueMap{{"enabled", qv_engine_sip_log_enabled(engine) != 0}, {"text", text}}));
           }},
      {.names = {"clearSipLog"},
       .handler =
           [](AppChannel&, const Request& r) {
             // No need is declared, so the handler tests the engine itself, and a missing engine
             // gives the same error as a failed clear.
             if (r.engine && qv_engine_clear_sip_log(r.engine) == 0) {
               r.result->success();
             } else {
               r.result->error("log_clear_failed", "Unable to clear the SIP log.");
             }
           }},
      {.names = {"shareSipLog"},
       .needs = kEngine,
       .unready = {.code = "log_share_failed", .message = "Unable to open the export dialog."},
       .handler = [](AppChannel& self, const Request& r) { self.share_sip_log(r); }},
      {.names = {"takePendingDialLink", "takePendingProvisioningLink"},
       .handler =
           [](AppChannel& self, const Request& r) {
             std::optional<std::string> link;
             // take() is called only with an engine present, so a link that arrives during startup
             // stays in the store until a later request can act on it. The flag chooses between
             // the dial link and the provisioning link.
             if (r.engine && self.links_) link = self.links_->take(r.method == "takePendingDialLink");
             // Links wait for the engine: an empty answer before it is no
             // answer to keep.
             if (!r.engine && self.links_) self.links_->changes()->fetch_add(1, std::memory_order_acq_rel);
             if (link) {
               r.result->success(Value(*link));
             } else {
               r.result->success();
             }
           }},
  };
}

// The UI asks several times a second; both methods are asked in the same
// cycle.
void AppChannel::calls_snapshot(const Request& r) {
  const std::string& m = r.method;
  qv_engine* engine = r.engine;
  // With no call held now or at the last answer, there is nothing to build
  // and nothing left to drive.
  if (engine && answered_without_calls_ && qv_engine_call_count(engine) == 0) {
    // Both conditions above are needed. When the last call ends, the count is already 0 but the
    // last answer still had calls, so that request takes the long way and the alerts and the video
    // window get to see the empty list. Later requests end here.
    if (m == "callsSnapshot") {
      trace_calls_answer(0);
      r.result->success(Value(Value::List{}));
    } else {
      r.result->success();
    }
    return;
  }
  // The second answers from the list the first built while the counter
  // stands (read before the build, so a change during it is not missed),
  // and that list drove the alerts.
  const uint64_t changes = calls_changes_->load(std::memory_order_acquire);
  Value::List calls;
  // The engine must be the same one, not just the counter. If the counter is 7 before the build
  // and moves to 8 during it, 7 is stored, the next request sees 8 and the list is built again.
  if (engine && engine == answered_engine_ && changes == answered_changes_) {
    calls = answered_calls_;
  } else {
    // Whichever of the two methods comes first after a change does this work for both. Alerts and
    // the video window are driven by the same list that the UI gets, so they cannot disagree with
    // it.
    calls = load_calls_list(engine);
    update_call_alerts(engine, calls);
    sync_video_window(engine, calls);
    // Kept as a copy, because the local list is moved from or gets extra fields further down, and
    // the stored one must stay as it was built.
    answered_calls_ = calls;
    answered_engine_ = engine;
    answered_changes_ = changes;
  }
  // Set on a reused list too, since the shortcut at the top depends on what was last answered, not
  // on what was last built.
  answered_without_calls_ = calls.empty();
  // An engine still to come will have its own calls: that reply may not be
  // reused. A live call's moving statistics are the poll's to announce.
  if (!engine) calls_may_have_changed();
  if (m == "callsSnapshot") {
    trace_calls_answer(calls.size());
    r.result->success(Value(std::move(calls)));
    return;
  }
  if (calls.empty()) {
    // With nothing live, the call that ended last, so that a dial the
    // network refused at once can say why.
    r.result->success(last_ended_call(engine));
    return;
  }
  const std::string pending =
      copy_fixed([engine](char* b, size_t c) { return qv_engine_copy_pending_incoming_call_id(engine, b, c); }, 1024);
  // The list is not empty here, so back() is valid. The pending incoming call wins wherever it
  // stands; without a match the last entry is used. With calls A, B, C and B pending, the answer
  // is B; with none pending, it is C.
  Value* chosen = &calls.back();
  for (Value& entry : calls) {
    const ValueMap* call = arg_map(entry);
    if (call && arg_string(call, "callId") == pending) {
      chosen = &entry;
      break;
    }
  }
  if (auto* call = chosen->get_if<ValueMap>()) {
    // Tested again because the fallback entry may have been chosen. Only the pending call gets the
    // engine's video values; another call gets false and 0.
    const bool is_pending = arg_string(call, "callId") == pending;
    call->set(Value("incomingVideoPending"), Value(is_pending && qv_engine_incoming_video_pending(engine) == 1));
    call->set(Value("incomingVideoSequence"),
              Value(is_pending ? qv_engine_incoming_video_sequence(engine) : int64_t{0}));
  }
  // Moves the entry out of the local list, which is not used after this; answered_calls_ is
  // untouched.
  r.result->success(std::move(*chosen));
}

// The dialog runs on the GUI thread; its answer comes from there, so the
// host thread goes on meanwhile. The export goes back to the host thread,
// and only while this object (and so the engine) lives: the dialog may close
// after the teardown.
void AppChannel::share_sip_log(const Request& r) {
  // A std::function must be copyable and a unique_ptr is not, so the result sits behind a
  // shared_ptr. That also lets this function and the callback reach the same result. From here on
  // r.result has been given away.
  auto shared = std::make_shared<std::unique_ptr<MethodResult>>(std::move(r.result));
  const bool opened = services_.save_sip_log_dialog([alive = alive_, shared](bool cancelled, const std::string& path) {
    // Held until the call is posted, so that the channel pointer cannot be cleared under this
    // mutex between the test and its use. The callback holds its own share of the alive block,
    // which therefore outlasts the channel.
    std::lock_guard lock(alive->mutex);
    if (!alive->channel) return;
    AppChannel* self = alive->channel;
    // A queued call runs in the event loop of the thread that self belongs to, and Qt drops it if
    // self is destroyed before its turn. The raw self in the lambda depends on that.
    QMetaObject::invokeMethod(
        self,
        [self, shared, cancelled, path] {
          auto& result = *shared;
          // A result that has been answered is reset below, so a second run finds nothing and does
          // not reply twice.
          if (!result) return;
          // The engine is fetched now and not when the dialog opened, because it may have gone
          // while the user was choosing a file.
          qv_engine* engine = self->engine_copy();
          if (cancelled) {
            // Closing the dialog without a choice is not a failure, so the UI gets a success and
            // shows no error.
            result->success();
          } else if (engine && !path.empty() && qv_engine_export_sip_log(engine, path.c_str()) == 0) {
            result->success();
          } else {
            // Reached for a missing engine, an empty path or an export that did not return 0; the
            // UI cannot tell them apart.
            result->error("log_share_failed", "Unable to export the SIP log.");
          }
          result.reset();
        },
        Qt::QueuedConnection);
  });
  // When the dialog did not open, no answer can be expected from the callback, so the error is
  // sent from here.
  if (!opened && *shared) (*shared)->error("log_share_failed", "Unable to open the export dialog.");
}

}  // namespace quillon::host
