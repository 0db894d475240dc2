// Account, provisioning, device, preference, update and reset methods of
// the main channel. Changes that stop SIP, device work and the update
// install run as account jobs.

#include <filesystem>

#include "host/app_channel.h"
#include "host/channel_values.h"

namespace quillon::host {

namespace {

std::string refresh_context(qv_engine* engine) {
  auto text = copy_with_rounds(
      [engine](char* b, size_t c) { return qv_engine_copy_provisioning_refresh_context(engine, b, c); }, 3);
  return text.value_or(std::string());
}

// Stops SIP for an account change, runs it, and starts SIP again whatever
// the change did.
Value with_sip_stopped(qv_engine* engine, std::string& error, const char* busy_text,
                       const std::function<Value(std::string&)>& change) {
  if (qv_engine_reload_accounts(engine) != 0) {
    error = busy_text;
    return Value();
  }
  Value value = change(error);
  qv_engine_start(engine);
  return value;
}

void refuse_standalone_settings(MethodResult& result) {
  result.error("settings_unavailable", "Standalone SIP settings are unavailable for this account.");
}

}  // namespace

std::vector<AppChannel::Method> AppChannel::account_methods() {
  return {
      {.names = {"saveSipAccount"},
       .needs = kEngine | kMapArgument | kMainWindow,
       .unready = {.code = "unavailable", .message = "The engine is not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             ValueMap account = *r.map;
             self.run_account_job(r.engine, std::move(r.result), [account](qv_engine* e, std::string& error) {
               return with_sip_stopped(
                   e, error, "The account cannot be edited while a call is active.", [&](std::string& err) -> Value {
                     const Value* enabled_value = account.find("enabled");
                     const int enabled =
                         enabled_value && enabled_value->is_bool() ? (enabled_value->as_bool() ? 1 : 0) : -1;
                     const int64_t id = qv_engine_update_sip_account(
                         e, static_cast<uint64_t>(arg_int(&account, "id")), arg_string(&account, "name").c_str(),
                         arg_string(&account, "username").c_str(), arg_string(&account, "password").c_str(),
                         arg_string(&account, "domain").c_str(), arg_string(&account, "transport").c_str(),
                         static_cast<int>(arg_int(&account, "sipPort")), enabled);
                     if (id <= 0) {
                       err = "Unable to save the SIP account.";
                       return Value();
                     }
                     return Value(id);
                   });
             });
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"setSipAccountEnabled"},
       .needs = kEngine | kMapArgument | kMainWindow,
       .unready = {.code = "unavailable", .message = "The account database is not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             const int64_t id = arg_int(r.map, "id");
             const Value* enabled = r.map->find("enabled");
             if (id < 1 || !enabled || !enabled->is_bool()) {
               r.result->error("invalid_arguments", "Invalid SIP account enabled state.");
               return;
             }
             const int on = enabled->as_bool() ? 1 : 0;
             self.run_account_job(r.engine, std::move(r.result), [id, on](qv_engine* e, std::string& error) {
               return with_sip_stopped(e, error, "The account cannot be changed while a call is active.",
                                       [&](std::string& err) {
                                         if (qv_engine_set_sip_account_enabled(e, id, on) != 0) {
                                           err = "Unable to change the SIP account enabled state.";
                                         }
                                         return Value();
                                       });
             });
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"deleteSipAccount", "setActiveSipAccount"},
       .handler =
           [](AppChannel& self, const Request& r) {
             const auto id = arg_optional_int(r.arguments);
             if (!r.engine || !id || *id < 1 || self.wallboard_) {
               r.result->error("account_unavailable", "The SIP account is unavailable.");
               return;
             }
             const int64_t account = *id;
             if (r.method == "deleteSipAccount") {
               self.run_account_job(r.engine, std::move(r.result), [account](qv_engine* e, std::string& error) {
                 return with_sip_stopped(e, error, "The account cannot be deleted while a call is active.",
                                         [&](std::string& err) {
                                           if (qv_engine_delete_sip_account(e, static_cast<uint64_t>(account)) != 0) {
                                             err = "Unable to delete the SIP account.";
                                           }
                                           return Value();
                                         });
               });
             } else {
               self.run_account_job(r.engine, std::move(r.result), [account](qv_engine* e, std::string& error) {
                 if (qv_engine_set_active_sip_account(e, account) != 0) {
                   error = "Unable to select the dial-out account. Check that it is enabled.";
                 }
                 return Value();
               });
             }
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"getSipSettings"},
       .handler = [](AppChannel&, const Request& r) { refuse_standalone_settings(*r.result); }},
      {.names = {"saveSipSettings"},
       .handler = [](AppChannel&, const Request& r) { refuse_standalone_settings(*r.result); },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"getSipVideoEnabled", "getSipVideoAllowed"},
       .handler =
           [](AppChannel&, const Request& r) {
             const auto id = arg_optional_int(r.arguments);
             if (!r.engine || !id || *id < 1) {
               r.result->error("account_unavailable", "Unable to access this SIP account.");
               return;
             }
             const int rc = r.method == "getSipVideoEnabled" ? qv_engine_get_sip_video_enabled(r.engine, *id)
                                                             : qv_engine_get_sip_video_allowed(r.engine, *id);
             if (rc < 0) {
               r.result->error("video_setting_failed", "Unable to access the account video setting.");
             } else {
               r.result->success(Value(rc != 0));
             }
           }},
      {.names = {"saveSipVideoEnabled"},
       .handler =
           [](AppChannel&, const Request& r) {
             const int64_t id = r.map ? arg_int(r.map, "id") : arg_optional_int(r.arguments).value_or(0);
             if (!r.engine || id < 1 || !r.map) {
               r.result->error("account_unavailable", "Unable to access this SIP account.");
               return;
             }
             if (qv_engine_save_sip_video_enabled(r.engine, id, arg_bool(r.map, "enabled") ? 1 : 0) < 0) {
               r.result->error("video_setting_failed", "Unable to access the account video setting.");
             } else {
               r.result->success();
             }
           }},
      {.names = {"applyProvisioning"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "provisioning_unavailable", .message = "The account database is not ready."},
       .handler = [](AppChannel& self, const Request& r) { self.apply_provisioning(r); },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"provisioningRefreshContext"},
       .needs = kMainWindow,
       .unready = {.kind = Unready::kEmptyObject},
       .handler =
           [](AppChannel&, const Request& r) {
             const std::string context = r.engine ? refresh_context(r.engine) : std::string();
             if (context.empty()) {
               r.result->success();
             } else {
               r.result->success(Value(context));
             }
           }},
      {.names = {"clearProvisioningRefreshPause"},
       .needs = kEngine | kMapArgument,
       .unready = {.kind = Unready::kFalse},
       .handler =
           [](AppChannel&, const Request& r) {
             const std::string context = refresh_context(r.engine);
             r.result->success(Value(!context.empty() && arg_string(r.map, "context") == context));
           }},
      {.names = {"provisioningRefreshFailure"},
       .handler =
           [](AppChannel&, const Request& r) {
             if (r.engine) qv_engine_log(r.engine, arg_plain_string(r.arguments).c_str());
             r.result->success();
           }},
      {.names = {"refreshProvisioning", "refreshProvisioningWithPushRemoval"},
       .needs = kEngine | kMapArgument | kMainWindow,
       .unready = {.kind = Unready::kFalse},
       .handler =
           [](AppChannel& self, const Request& r) {
             const std::string context = arg_string(r.map, "context");
             const std::string accounts = arg_string(r.map, "accounts");
             self.run_account_job(
                 r.engine, std::move(r.result), [context, accounts](qv_engine* e, std::string& error) -> Value {
                   if (context.empty() || context != refresh_context(e)) return Value(false);
                   if (qv_engine_reload_accounts(e) != 0) return Value(false);
                   const int rc = qv_engine_apply_portal_project_setting(e, context.c_str(), accounts.c_str());
                   qv_engine_start(e);
                   if (rc != 0) {
                     error = "Portal settings could not be saved; retaining the existing profile.";
                     return Value(false);
                   }
                   return Value(true);
                 });
           },
       .during_account_change = DuringAccountChange::kFalse},
      {.names = {"callDevices", "desktopDevices"},
       .needs = kEngine | kMainWindow,
       .unready = {.code = "devices_unavailable", .message = "Device settings are not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             const bool desktop = r.method == "desktopDevices";
             auto list = self.services_.call_devices_json;
             self.run_account_job(r.engine, std::move(r.result),
                                  [list, desktop](qv_engine* e, std::string&) { return Value(list(e, desktop)); });
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"saveCallDevices"},
       .needs = kEngine | kStringArgument | kMainWindow,
       .unready = {.code = "devices_unavailable", .message = "Device settings are not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             const std::string choice = r.arguments.as_string();
             auto save = self.services_.save_audio_device_settings;
             self.run_account_job(r.engine, std::move(r.result), [save, choice](qv_engine* e, std::string& error) {
               save(choice, e, error);
               return Value();
             });
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"saveDesktopDevices"},
       .needs = kEngine | kMainWindow,
       .unready = {.code = "devices_unavailable", .message = "Device settings are not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             for (const Value& entry : self.load_calls_list(r.engine)) {
               const ValueMap* call = arg_map(entry);
               if (call && arg_int(call, "state") != 4) {
                 r.result->error("devices_busy", "End all calls before saving device settings.");
                 return;
               }
             }
             if (r.arguments.is_string() &&
                 qv_engine_save_device_preferences(r.engine, r.arguments.as_string().c_str()) == 0) {
               self.services_.apply_saved_device_settings(r.engine);
               r.result->success();
             } else {
               r.result->error("devices_save_failed", "Unable to save device settings.");
             }
           },
       .during_account_change = DuringAccountChange::kRefused},
      {.names = {"savePreferences"},
       .handler =
           [](AppChannel&, const Request& r) {
             if (r.engine && r.map) {
               const auto prefs = read_device_preferences(r.engine);
               std::string quality = json_named_string(prefs, "videoQuality");
               if (quality.empty()) quality = "HD720";
               const int rc = qv_engine_save_preferences(
                   r.engine, arg_bool(r.map, "sipLog") ? 1 : 0, arg_bool(r.map, "showFullScreen") ? 1 : 0,
                   arg_string(r.map, "language").c_str(), quality.c_str(), arg_string(r.map, "telecomMode").c_str(),
                   arg_bool(r.map, "incomingCallSounds") ? 1 : 0, arg_bool(r.map, "messageSounds") ? 1 : 0,
                   arg_bool(r.map, "callWaitingSounds") ? 1 : 0);
               if (rc != 0) {
                 r.result->error("preferences_save_failed", "Unable to save preferences.");
                 return;
               }
             }
             r.result->success();
           }},
      {.names = {"installWindowsUpdate"},
       .needs = kMapArgument | kEngine | kMainWindow | kNoAccountChange,
       .unready = {.code = "update_unavailable",
                   .message = "Please wait for account setup to finish before installing."},
       .handler =
           [](AppChannel& self, const Request& r) {
             if (self.services_.wallboard_running()) {
               r.result->error("update_unavailable", "Close the wallboard before installing the update.");
               return;
             }
             const std::string path = arg_string(r.map, "path");
             const std::string sha256 = arg_string(r.map, "sha256");
             const std::string version = arg_string(r.map, "version");
             auto install = self.services_.install_update;
             self.close_after_job_ = true;
             self.run_account_job(r.engine, std::move(r.result), [=](qv_engine* e, std::string& error) {
               if (!install) {
                 error = "Updates cannot be installed on this platform.";
               } else {
                 install(path, sha256, version, e, error);
               }
               return Value();
             });
           }},
      {.names = {"resetApp"},
       .handler = [](AppChannel& self, const Request& r) { self.reset_app(r); },
       .during_account_change = DuringAccountChange::kRefused},
  };
}

// Every save is one transaction: a failure or a kill part way leaves no
// account without its settings. SIP stops only when no call is live;
// nothing is saved otherwise.
void AppChannel::apply_provisioning(const Request& r) {
  qv_engine* engine = r.engine;
  const ValueMap* map = r.map;
  std::unique_ptr<MethodResult>& result = r.result;
  if (qv_engine_reload_accounts(engine) != 0) {
    result->error("provisioning_failed", "The account cannot be changed while a call is active.");
    return;
  }
  const bool batch = qv_engine_begin_storage_batch(engine) == 0;
  auto fail = [&](const char* text) {
    if (batch) qv_engine_end_storage_batch(engine, 0);
    qv_engine_start(engine);
    result->error("provisioning_failed", text);
  };
  if (!batch) return fail("The SIP account could not be saved.");
  int32_t count = 0;
  int64_t first_id = 0;
  const Value* accounts = map->find("accounts");
  if (accounts && accounts->is_list()) {
    for (const Value& element : accounts->as_list()) {
      const ValueMap* acc = arg_map(element);
      if (!acc || arg_string(acc, "username").empty() || arg_string(acc, "domain").empty()) continue;
      const int64_t id = qv_engine_save_provisioned_account(
          engine, arg_string(acc, "accountName").c_str(), arg_string(acc, "username").c_str(),
          arg_string(acc, "password").c_str(), arg_string(acc, "domain").c_str(), arg_string(acc, "proxy").c_str(),
          arg_string(acc, "authUser").c_str(), arg_string(acc, "transport").c_str(),
          static_cast<int32_t>(arg_int(acc, "sipPort")));
      if (id < 1) return fail("The SIP account could not be saved.");
      const std::string policy = arg_string(acc, "policy");
      if (!policy.empty() && qv_engine_apply_portal_settings(engine, id, policy.c_str()) != 0) {
        return fail("The provisioned settings could not be saved.");
      }
      if (first_id == 0) first_id = id;
      ++count;
    }
  }
  const Value* hosted_value = map->find("hosted");
  if (hosted_value && hosted_value->is_map()) {
    const ValueMap* hosted = &hosted_value->as_map();
    const std::string extension_id = arg_string(hosted, "extensionId");
    if (!services_.save_member_token(extension_id, arg_string(hosted, "memberToken")) ||
        qv_engine_save_hosted_profile(engine, arg_string(hosted, "apiUrl").c_str(),
                                      arg_string(hosted, "realtimeUrl").c_str(), extension_id.c_str(),
                                      arg_string(hosted, "extension").c_str(),
                                      arg_string(hosted, "displayName").c_str(), arg_bool(hosted, "teamChat") ? 1 : 0,
                                      arg_bool(hosted, "cxInbox") ? 1 : 0, static_cast<uint64_t>(first_id)) != 0) {
      return fail("The hosted profile could not be saved securely.");
    }
  }
  if (qv_engine_save_provisioning_policy(engine, arg_string(map, "operatorCode").c_str()) != 0) {
    return fail("The setup settings could not be saved.");
  }
  if (qv_engine_end_storage_batch(engine, 1) != 0) {
    qv_engine_start(engine);
    result->error("provisioning_failed", "The setup settings could not be saved.");
    return;
  }
  qv_engine_start(engine);
  result->success(Value(count));
}

void AppChannel::reset_app(const Request& r) {
  const std::string local = services_.local_app_data_folder();
  if (!r.engine || local.empty() || wallboard_) {
    r.result->error("reset_unavailable", "Reset is unavailable until the main app is ready.");
    return;
  }
  wait_for_bootstrap();
  video_->close();
  ringtone_->stop();
  ringback_->stop();
  reset_in_progress_ = true;
  reset_error_.clear();
  pending_reset_ = std::move(r.result);
  const std::string folder = (std::filesystem::path(local) / "quillon").string();
  auto wipe = services_.wipe_account_storage;
  reset_thread_ = std::thread([this, engine = r.engine, folder, wipe] {
    wipe(engine, folder, reset_error_);
    post(kResetDone);
  });
}

}  // namespace quillon::host
