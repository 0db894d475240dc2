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

}  // namespace

bool AppChannel::account_method(const std::string& m, const Value& a, qv_engine* engine,
                                std::unique_ptr<MethodResult>& result) {
  const ValueMap* map = arg_map(a);
  if (m == "saveSipAccount") {
    if (!engine || !map || wallboard_) {
      result->error("unavailable", "The engine is not ready.");
      return true;
    }
    ValueMap account = *map;
    run_account_job(engine, std::move(result), [account](qv_engine* e, std::string& error) {
      return with_sip_stopped(e, error, "The account cannot be edited while a call is active.",
                              [&](std::string& err) -> Value {
                                const Value* enabled_value = account.find("enabled");
                                const int enabled = enabled_value && enabled_value->is_bool()
                                                        ? (enabled_value->as_bool() ? 1 : 0)
                                                        : -1;
                                const int64_t id = qv_engine_update_sip_account(
                                    e, static_cast<uint64_t>(arg_int(&account, "id")),
                                    arg_string(&account, "name").c_str(), arg_string(&account, "username").c_str(),
                                    arg_string(&account, "password").c_str(), arg_string(&account, "domain").c_str(),
                                    arg_string(&account, "transport").c_str(),
                                    static_cast<int>(arg_int(&account, "sipPort")), enabled);
                                if (id <= 0) {
                                  err = "Unable to save the SIP account.";
                                  return Value();
                                }
                                return Value(id);
                              });
    });
    return true;
  }
  if (m == "setSipAccountEnabled") {
    if (!engine || !map || wallboard_) {
      result->error("unavailable", "The account database is not ready.");
      return true;
    }
    const int64_t id = arg_int(map, "id");
    const Value* enabled = map->find("enabled");
    if (id < 1 || !enabled || !enabled->is_bool()) {
      result->error("invalid_arguments", "Invalid SIP account enabled state.");
      return true;
    }
    const int on = enabled->as_bool() ? 1 : 0;
    run_account_job(engine, std::move(result), [id, on](qv_engine* e, std::string& error) {
      return with_sip_stopped(e, error, "The account cannot be changed while a call is active.",
                              [&](std::string& err) {
                                if (qv_engine_set_sip_account_enabled(e, id, on) != 0) {
                                  err = "Unable to change the SIP account enabled state.";
                                }
                                return Value();
                              });
    });
    return true;
  }
  if (m == "deleteSipAccount" || m == "setActiveSipAccount") {
    const auto id = arg_optional_int(a);
    if (!engine || !id || *id < 1 || wallboard_) {
      result->error("account_unavailable", "The SIP account is unavailable.");
      return true;
    }
    const int64_t account = *id;
    if (m == "deleteSipAccount") {
      run_account_job(engine, std::move(result), [account](qv_engine* e, std::string& error) {
        return with_sip_stopped(e, error, "The account cannot be deleted while a call is active.",
                                [&](std::string& err) {
                                  if (qv_engine_delete_sip_account(e, static_cast<uint64_t>(account)) != 0) {
                                    err = "Unable to delete the SIP account.";
                                  }
                                  return Value();
                                });
      });
    } else {
      run_account_job(engine, std::move(result), [account](qv_engine* e, std::string& error) {
        if (qv_engine_set_active_sip_account(e, account) != 0) {
          error = "Unable to select the dial-out account. Check that it is enabled.";
        }
        return Value();
      });
    }
    return true;
  }
  if (m == "getSipSettings" || m == "saveSipSettings") {
    result->error("settings_unavailable", "Standalone SIP settings are unavailable for this account.");
    return true;
  }
  if (m == "getSipVideoEnabled" || m == "getSipVideoAllowed") {
    const auto id = arg_optional_int(a);
    if (!engine || !id || *id < 1) {
      result->error("account_unavailable", "Unable to access this SIP account.");
      return true;
    }
    const int rc = m == "getSipVideoEnabled" ? qv_engine_get_sip_video_enabled(engine, *id)
                                              : qv_engine_get_sip_video_allowed(engine, *id);
    if (rc < 0) {
      result->error("video_setting_failed", "Unable to access the account video setting.");
    } else {
      result->success(Value(rc != 0));
    }
    return true;
  }
  if (m == "saveSipVideoEnabled") {
    const int64_t id = map ? arg_int(map, "id") : arg_optional_int(a).value_or(0);
    if (!engine || id < 1 || !map) {
      result->error("account_unavailable", "Unable to access this SIP account.");
      return true;
    }
    if (qv_engine_save_sip_video_enabled(engine, id, arg_bool(map, "enabled") ? 1 : 0) < 0) {
      result->error("video_setting_failed", "Unable to access the account video setting.");
    } else {
      result->success();
    }
    return true;
  }
  if (m == "applyProvisioning") {
    if (!engine || !map) {
      result->error("provisioning_unavailable", "The account database is not ready.");
      return true;
    }
    // SIP stops only when no call is live; nothing is saved otherwise.
    if (qv_engine_reload_accounts(engine) != 0) {
      result->error("provisioning_failed", "The account cannot be changed while a call is active.");
      return true;
    }
    // Every save below is one transaction: a failure or a kill part way
    // leaves no account without its settings.
    const bool batch = qv_engine_begin_storage_batch(engine) == 0;
    auto fail = [&](const char* text) {
      if (batch) qv_engine_end_storage_batch(engine, 0);
      qv_engine_start(engine);
      result->error("provisioning_failed", text);
      return true;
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
      return true;
    }
    qv_engine_start(engine);
    result->success(Value(count));
    return true;
  }
  if (m == "provisioningRefreshContext") {
    if (wallboard_) {
      result->success(Value("{}"));
      return true;
    }
    const std::string context = engine ? refresh_context(engine) : std::string();
    if (context.empty()) {
      result->success();
    } else {
      result->success(Value(context));
    }
    return true;
  }
  if (m == "clearProvisioningRefreshPause") {
    if (!engine || !map) {
      result->success(Value(false));
      return true;
    }
    const std::string context = refresh_context(engine);
    result->success(Value(!context.empty() && arg_string(map, "context") == context));
    return true;
  }
  if (m == "provisioningRefreshFailure") {
    if (engine) qv_engine_log(engine, arg_plain_string(a).c_str());
    result->success();
    return true;
  }
  if (m == "refreshProvisioning" || m == "refreshProvisioningWithPushRemoval") {
    if (!engine || !map || wallboard_) {
      result->success(Value(false));
      return true;
    }
    const std::string context = arg_string(map, "context");
    const std::string accounts = arg_string(map, "accounts");
    run_account_job(engine, std::move(result), [context, accounts](qv_engine* e, std::string& error) -> Value {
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
    return true;
  }
  if (m == "callDevices" || m == "desktopDevices") {
    if (!engine || wallboard_) {
      result->error("devices_unavailable", "Device settings are not ready.");
      return true;
    }
    const bool desktop = m == "desktopDevices";
    auto list = services_.call_devices_json;
    run_account_job(engine, std::move(result),
                    [list, desktop](qv_engine* e, std::string&) { return Value(list(e, desktop)); });
    return true;
  }
  if (m == "saveCallDevices") {
    if (!engine || !a.is_string() || wallboard_) {
      result->error("devices_unavailable", "Device settings are not ready.");
      return true;
    }
    const std::string choice = a.as_string();
    auto save = services_.save_audio_device_settings;
    run_account_job(engine, std::move(result), [save, choice](qv_engine* e, std::string& error) {
      save(choice, e, error);
      return Value();
    });
    return true;
  }
  if (m == "saveDesktopDevices") {
    if (!engine || wallboard_) {
      result->error("devices_unavailable", "Device settings are not ready.");
      return true;
    }
    for (const Value& entry : load_calls_list(engine)) {
      const ValueMap* call = arg_map(entry);
      if (call && arg_int(call, "state") != 4) {
        result->error("devices_busy", "End all calls before saving device settings.");
        return true;
      }
    }
    if (a.is_string() && qv_engine_save_device_preferences(engine, a.as_string().c_str()) == 0) {
      services_.apply_saved_device_settings(engine);
      result->success();
    } else {
      result->error("devices_save_failed", "Unable to save device settings.");
    }
    return true;
  }
  if (m == "savePreferences") {
    if (engine && map) {
      const auto prefs = read_device_preferences(engine);
      std::string quality = json_named_string(prefs, "videoQuality");
      if (quality.empty()) quality = "HD720";
      const int rc = qv_engine_save_preferences(
          engine, arg_bool(map, "sipLog") ? 1 : 0, arg_bool(map, "showFullScreen") ? 1 : 0,
          arg_string(map, "language").c_str(), quality.c_str(), arg_string(map, "telecomMode").c_str(),
          arg_bool(map, "incomingCallSounds") ? 1 : 0, arg_bool(map, "messageSounds") ? 1 : 0,
          arg_bool(map, "callWaitingSounds") ? 1 : 0);
      if (rc != 0) {
        result->error("preferences_save_failed", "Unable to save preferences.");
        return true;
      }
    }
    result->success();
    return true;
  }
  if (m == "installWindowsUpdate") {
    if (!map || !engine || wallboard_ || account_change_pending_) {
      result->error("update_unavailable", "Please wait for account setup to finish before installing.");
      return true;
    }
    if (services_.wallboard_running()) {
      result->error("update_unavailable", "Close the wallboard before installing the update.");
      return true;
    }
    const std::string path = arg_string(map, "path");
    const std::string sha256 = arg_string(map, "sha256");
    const std::string version = arg_string(map, "version");
    auto install = services_.install_update;
    close_after_job_ = true;
    run_account_job(engine, std::move(result), [=](qv_engine* e, std::string& error) {
      if (!install) {
        error = "Updates cannot be installed on this platform.";
      } else {
        install(path, sha256, version, e, error);
      }
      return Value();
    });
    return true;
  }
  if (m == "resetApp") {
    const std::string local = services_.local_app_data_folder();
    if (!engine || local.empty() || wallboard_) {
      result->error("reset_unavailable", "Reset is unavailable until the main app is ready.");
      return true;
    }
    wait_for_bootstrap();
    video_->close();
    ringtone_->stop();
    ringback_->stop();
    reset_in_progress_ = true;
    reset_error_.clear();
    pending_reset_ = std::move(result);
    const std::string folder = (std::filesystem::path(local) / "quillon").string();
    auto wipe = services_.wipe_account_storage;
    reset_thread_ = std::thread([this, engine, folder, wipe] {
      wipe(engine, folder, reset_error_);
      post(kResetDone);
    });
    return true;
  }
  return false;
}

}  // namespace quillon::host
