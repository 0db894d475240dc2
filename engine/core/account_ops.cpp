// Account and provisioning operations of the C interface: thin doors to the
// account store, each storing the store's text as the last error when it
// fails and emptying the kept UI snapshot when it succeeded.

#include <string>

#include "engine/core/engine.h"
#include "storage/account_store.h"
#include "storage/provisioned_settings.h"
#include "storage/provisioning_state.h"

namespace {

using quillon::engine::invalidate_ui_snapshot;
using quillon::engine::set_engine_last_error;

// 0 after a store call that succeeded (and invalidates), -2 with its text.
int finish(qv_engine& engine, bool ok, const std::string& error) {
  if (!ok) {
    set_engine_last_error(engine, error);
    return -2;
  }
  invalidate_ui_snapshot(engine);
  return 0;
}

int64_t finish_id(qv_engine& engine, int64_t result, const std::string& error) {
  if (result <= 0) {
    set_engine_last_error(engine, error.empty() ? "The account could not be saved." : error);
    return result;
  }
  invalidate_ui_snapshot(engine);
  return result;
}

}  // namespace

extern "C" {

int qv_engine_delete_sip_account(qv_engine* engine, uint64_t account_id) {
  if (engine == nullptr) return -1;
  try {
    std::string error;
    const bool ok = quillon::storage::delete_sip_account(engine->database_path, static_cast<int64_t>(account_id),
                                                         error);
    return finish(*engine, ok, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_get_sip_video_allowed(qv_engine* engine, int64_t account_id) {
  if (engine == nullptr || account_id <= 0) return -1;
  try {
    std::string error;
    const int32_t result = quillon::storage::sip_account_video_allowed(engine->database_path, account_id, error);
    if (result < 0) set_engine_last_error(*engine, error);
    return result;
  } catch (...) {
    return -2;
  }
}

int qv_engine_get_sip_video_enabled(qv_engine* engine, int64_t account_id) {
  if (engine == nullptr || account_id <= 0) return -1;
  try {
    std::string error;
    const int32_t result = quillon::storage::sip_account_video_enabled(engine->database_path, account_id, error);
    if (result < 0) set_engine_last_error(*engine, error);
    return result;
  } catch (...) {
    return -2;
  }
}

int qv_engine_save_sip_video_enabled(qv_engine* engine, int64_t account_id, int enabled) {
  if (engine == nullptr || account_id <= 0 || (enabled != 0 && enabled != 1)) return -1;
  try {
    std::string error;
    const bool ok = quillon::storage::set_sip_account_local_video(engine->database_path, account_id, enabled == 1,
                                                                  error);
    return finish(*engine, ok, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_set_sip_account_enabled(qv_engine* engine, int64_t account_id, int enabled) {
  if (engine == nullptr || account_id <= 0 || (enabled != 0 && enabled != 1)) return -1;
  try {
    std::string error;
    const bool ok = quillon::storage::set_sip_account_enabled(engine->database_path, account_id, enabled == 1, error);
    return finish(*engine, ok, error);
  } catch (...) {
    return -2;
  }
}

int64_t qv_engine_update_sip_account(qv_engine* engine, uint64_t account_id, const char* name, const char* username,
                                     const char* password, const char* domain, const char* transport, int sip_port,
                                     int enabled) {
  if (engine == nullptr || name == nullptr || username == nullptr || password == nullptr || domain == nullptr ||
      transport == nullptr || enabled < -1 || enabled > 1) {
    return -1;
  }
  try {
    quillon::storage::SipAccountUpdate edit;
    edit.id = static_cast<int64_t>(account_id);
    edit.account_name = name;
    edit.username = username;
    edit.password = password;
    edit.domain = domain;
    edit.transport = transport;
    edit.port = sip_port;
    edit.enabled_given = enabled != -1;
    edit.enabled = enabled == 1;
    std::string error;
    return finish_id(*engine, quillon::storage::save_sip_account(engine->database_path, edit, error), error);
  } catch (...) {
    return -2;
  }
}

int64_t qv_engine_save_provisioned_account(qv_engine* engine, const char* account_name, const char* username,
                                           const char* password, const char* domain, const char* proxy,
                                           const char* auth_user, const char* transport, int sip_port) {
  if (engine == nullptr || account_name == nullptr || username == nullptr || password == nullptr ||
      domain == nullptr || proxy == nullptr || auth_user == nullptr || transport == nullptr) {
    return -1;
  }
  try {
    quillon::storage::SipAccountUpdate edit;
    edit.account_name = account_name;
    edit.username = username;
    edit.password = password;
    edit.domain = domain;
    edit.proxy = proxy;
    edit.auth_user = auth_user;
    edit.transport = transport;
    edit.port = sip_port;
    edit.match_existing = true;
    std::string error;
    const int64_t id = quillon::storage::save_sip_account(engine->database_path, edit, error);
    if (id <= 0) return finish_id(*engine, id, error);
    const int64_t profile = quillon::storage::sip_account_profile_id(engine->database_path, id, error);
    // The row is saved either way; the snapshot must show it.
    invalidate_ui_snapshot(*engine);
    return finish_id(*engine, profile, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_apply_portal_settings(qv_engine* engine, int64_t profile_id, const char* settings_json) {
  if (engine == nullptr || settings_json == nullptr || profile_id <= 0) return -1;
  try {
    std::string error;
    if (!quillon::storage::apply_provisioned_settings(engine->database_path, profile_id, settings_json, error)) {
      return finish(*engine, false, error);
    }
    engine->app_log.load_enabled_setting(engine->database_path);
    engine->app_log.write("APP", "Applied portal account, codec, media and brand settings");
    return finish(*engine, true, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_apply_portal_project_setting(qv_engine* engine, const char* refresh_context,
                                           const char* account_policies) {
  if (engine == nullptr || refresh_context == nullptr || account_policies == nullptr ||
      engine->run_state.load() != QV_ENGINE_STOPPED) {
    return -1;
  }
  try {
    std::string error;
    if (!quillon::storage::apply_portal_accounts_policy(engine->database_path, refresh_context, account_policies,
                                                        error)) {
      return finish(*engine, false, error);
    }
    engine->app_log.load_enabled_setting(engine->database_path);
    engine->app_log.write("APP", "Applied newer portal project settings");
    return finish(*engine, true, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_save_hosted_profile(qv_engine* engine, const char* api_url, const char* realtime_url,
                                  const char* extension_id, const char* extension, const char* display_name,
                                  int team_chat, int cx_inbox, uint64_t sip_profile_id) {
  if (engine == nullptr || api_url == nullptr || realtime_url == nullptr || extension_id == nullptr ||
      extension == nullptr || display_name == nullptr) {
    return -1;
  }
  try {
    quillon::storage::HostedProfile profile;
    profile.ApiUrl = api_url;
    profile.RealtimeUrl = realtime_url;
    profile.ExtensionId = extension_id;
    profile.Extension = extension;
    profile.DisplayName = display_name;
    profile.TeamChat = team_chat != 0;
    profile.CxInbox = cx_inbox != 0;
    profile.SipProfileId = static_cast<int64_t>(sip_profile_id);
    std::string error;
    return finish(*engine, quillon::storage::save_hosted_profiles(engine->database_path, profile, error), error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_save_provisioning_policy(qv_engine* engine, const char* operator_code) {
  if (engine == nullptr || operator_code == nullptr) return -1;
  try {
    std::string error;
    return finish(*engine, quillon::storage::save_operator_config(engine->database_path, operator_code, error), error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_begin_storage_batch(qv_engine* engine) {
  if (engine == nullptr || engine->database_path.empty() || engine->storage_batch) return -1;
  try {
    std::string error;
    auto batch = std::make_unique<quillon::storage::StorageBatch>(engine->database_path, error);
    if (!batch->ok()) return finish(*engine, false, error);
    engine->storage_batch = std::move(batch);
    return 0;
  } catch (...) {
    return -2;
  }
}

int qv_engine_end_storage_batch(qv_engine* engine, int commit) {
  if (engine == nullptr || !engine->storage_batch) return -1;
  try {
    std::unique_ptr<quillon::storage::StorageBatch> batch = std::move(engine->storage_batch);
    std::string error;
    const bool ok = commit == 0 || batch->commit(error);
    batch.reset();
    // What the steps read inside the batch may have been rolled back.
    engine->app_log.load_enabled_setting(engine->database_path);
    invalidate_ui_snapshot(*engine);
    if (commit == 0) return 0;
    return finish(*engine, ok, error);
  } catch (...) {
    return -2;
  }
}

int qv_engine_save_remote_phonebook_identity(qv_engine* engine, const char* username, const char* password,
                                             const char* operator_code) {
  if (engine == nullptr || username == nullptr || password == nullptr || operator_code == nullptr) return -1;
  try {
    std::string error;
    if (quillon::storage::save_remote_phonebook_identity(engine->database_path, operator_code, username, password,
                                                         error)) {
      return 0;
    }
    set_engine_last_error(*engine, error);
    return -2;
  } catch (...) {
    return -2;
  }
}

size_t qv_engine_copy_provisioning_refresh_context(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    std::string error;
    const std::string text = quillon::storage::read_provisioning_identity(engine->database_path, error);
    if (!error.empty()) {
      set_engine_last_error(*engine, error);
      return 0;
    }
    return quillon::engine::copy_text_out(text, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

size_t qv_engine_copy_remote_phonebook_context(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr) return 0;
  try {
    std::string error;
    const std::string text = quillon::storage::remote_phonebook_settings(engine->database_path, error);
    if (!error.empty()) {
      set_engine_last_error(*engine, error);
      return 0;
    }
    return quillon::engine::copy_text_out(text, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
