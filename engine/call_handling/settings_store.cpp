#include "engine/call_handling/settings_store.h"

#include <stdexcept>

#include "engine/call_handling/caller_number.h"
#include "engine/call_handling/settings_query.h"

namespace quillon::call_handling {
namespace {

const char kUnavailable[] = "Call settings are unavailable.";
const char kInvalid[] = "Invalid call settings.";

const char* flag(bool value) { return value ? "true" : "false"; }

std::string without_closing_brace(const std::string& json) { return json.substr(0, json.size() - 1); }

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

void copy_dnd(const Policy& from, Policy& to) {
  to.dnd = from.dnd;
  to.until = from.until;
  to.rules = from.rules;
  to.rules_text = from.rules_text;
}

void copy_auto_answer(const Policy& from, Policy& to) {
  to.autoAnswer = from.autoAnswer;
  to.delay = from.delay;
  to.route = from.route;
  to.headsetOnly = from.headsetOnly;
  to.tone = from.tone;
}

bool table_present(sqlite3* db, const std::string& table) {
  Query query(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  query.bind(1, table);
  return query.row();
}

std::string json_set(sqlite3* db, const char* sql, const std::string& document, const std::string& path,
                     const std::string& value) {
  Query query(db, sql);
  query.bind(1, document).bind(2, path).bind(3, value);
  if (!query.row()) fail(kInvalid);
  return query.text(0);
}

}  // namespace

std::string SettingsJson::type(const std::string& path) const {
  Query query(db_, "SELECT json_type(?1,?2)");
  query.bind(1, text_).bind(2, path);
  return query.row() ? query.text(0) : std::string();
}

std::string SettingsJson::text(const std::string& path, const std::string& fallback) const {
  const std::string kind = type(path);
  if (kind.empty()) return fallback;
  if (kind != "text") fail(kInvalid);
  return raw_value(path, fallback);
}

int64_t SettingsJson::integer(const std::string& path, int64_t fallback, int64_t min, int64_t max) const {
  const std::string kind = type(path);
  if (kind.empty()) return fallback;
  if (kind != "integer") fail(kInvalid);
  Query query(db_, "SELECT json_extract(?1,?2)");
  query.bind(1, text_).bind(2, path);
  if (!query.row()) fail(kInvalid);
  const int64_t value = query.int64(0);
  if (value < min || value > max) fail(kInvalid);
  return value;
}

bool SettingsJson::boolean(const std::string& path, bool fallback) const {
  const std::string kind = type(path);
  if (kind.empty()) return fallback;
  if (kind == "true") return true;
  if (kind == "false") return false;
  fail(kInvalid);
}

std::vector<SettingsJson> SettingsJson::array(const std::string& path, size_t limit) const {
  const std::string kind = type(path);
  std::vector<SettingsJson> elements;
  if (kind.empty()) return elements;
  if (kind != "array") fail(kInvalid);
  Query query(db_, "SELECT CASE WHEN type='text' THEN json_quote(value) ELSE value END FROM json_each(?1,?2)");
  query.bind(1, text_).bind(2, path);
  while (query.row()) {
    if (elements.size() == limit) fail(kInvalid);
    elements.emplace_back(db_, query.text(0));
  }
  return elements;
}

std::string SettingsJson::raw_value(const std::string& path, const std::string& fallback) const {
  Query query(db_, "SELECT json_extract(?1,?2)");
  query.bind(1, text_).bind(2, path);
  if (!query.row() || query.is_null(0)) return fallback;
  return query.text(0);
}

std::string SettingsJson::quote(const std::string& value) const {
  Query query(db_, "SELECT json_quote(?1)");
  query.bind(1, value);
  if (!query.row()) fail(kInvalid);
  return query.text(0);
}

Policy parse_policy(const SettingsJson& document) {
  if (document.type("$") != "object") fail(kInvalid);
  document.integer("$.version", 1, 1, 1);
  Policy policy;
  policy.dnd = document.boolean("$.dnd", false);
  policy.autoAnswer = document.boolean("$.autoAnswer", false);
  policy.headsetOnly = document.boolean("$.headsetOnly", false);
  policy.tone = document.boolean("$.tone", true);
  policy.until = document.integer("$.until", 0, 0, INT64_MAX);
  policy.delay = static_cast<int32_t>(document.integer("$.delay", 3, 0, 30));
  policy.route = document.text("$.route", "system");
  if (policy.route != "system" && policy.route != "speaker" && policy.route != "headset") fail(kInvalid);
  for (const SettingsJson& element : document.array("$.rules", 50)) {
    if (element.type("$") != "object") fail(kInvalid);
    Rule rule;
    rule.name = element.text("$.name", "");
    if (rule.name.size() > 400) fail(kInvalid);
    rule.enabled = element.boolean("$.enabled", true);
    rule.allDay = element.boolean("$.allDay", true);
    rule.days = static_cast<int32_t>(element.integer("$.days", 0, 1, 127));
    rule.start = static_cast<int32_t>(element.integer("$.start", -1, 0, 1439));
    rule.end = static_cast<int32_t>(element.integer("$.end", -1, 0, 1439));
    if (rule.days <= 0 || rule.start < 0 || rule.end < 0 || (!rule.allDay && rule.start == rule.end)) fail(kInvalid);
    rule.callers = element.text("$.callers", "all");
    if (rule.callers != "all" && rule.callers != "unknown" && rule.callers != "selected") fail(kInvalid);
    for (const SettingsJson& number : element.array("$.numbers", 100)) {
      if (number.type("$") != "text") fail(kInvalid);
      const std::string entered = number.text("$", "");
      if (normalize_caller_number(entered).empty() || entered.size() > 1024 ||
          entered.find_first_of("\r\n") != std::string::npos) {
        fail(kInvalid);
      }
      rule.numbers.push_back(entered);
    }
    if (rule.callers == "selected" && rule.numbers.empty()) fail(kInvalid);
    policy.rules.push_back(std::move(rule));
  }
  policy.rules_text = document.raw_value("$.rules", "[]");
  return policy;
}

void read_managed_policy(const SettingsJson& document, AccountSettings& settings) {
  const std::string kind = document.type("$.callHandlingPolicy");
  if (kind.empty()) return;
  if (kind != "object") fail(kInvalid);
  sqlite3* db = document.db();
  const SettingsJson policy(db, document.raw_value("$.callHandlingPolicy", "{}"));
  policy.integer("$.version", 1, 1, 1);
  std::string merged = "{}";
  struct Feature {
    const char* key;
    FeatureManagement* flags;
    std::vector<const char*> values;
  } features[] = {
      {"dnd", &settings.dnd, {"until", "rules"}},
      {"autoAnswer", &settings.auto_answer, {"delay", "route", "headsetOnly", "tone"}},
  };
  for (const Feature& feature : features) {
    const std::string path = std::string("$.") + feature.key;
    const std::string feature_kind = policy.type(path);
    if (feature_kind.empty()) continue;
    if (feature_kind != "object") fail(kInvalid);
    const SettingsJson object(db, policy.raw_value(path, "{}"));
    feature.flags->managed = true;
    feature.flags->available = object.boolean("$.available", true);
    feature.flags->allowOverride = object.boolean("$.allowOverride", true);
    merged = json_set(db, "SELECT json_set(?1,?2,json(?3))", merged, path, flag(object.boolean("$.enabled", false)));
    for (const char* key : feature.values) {
      const std::string value_path = std::string("$.") + key;
      if (object.type(value_path).empty()) continue;
      merged = json_set(db,
                        "SELECT json_set(?1,?2,json(CASE json_type(?3,?2) WHEN 'text' THEN "
                        "json_quote(json_extract(?3,?2)) WHEN 'true' THEN 'true' WHEN 'false' THEN 'false' ELSE "
                        "json_extract(?3,?2) END))",
                        merged, value_path, object.text());
    }
  }
  settings.managed = parse_policy(SettingsJson(db, merged));
}

void read_managed_policy(sqlite3* db, const std::string& document, AccountSettings& settings) {
  read_managed_policy(SettingsJson(db, document), settings);
}

std::string Policy::to_json(sqlite3* db) const {
  return std::string("{\"version\":1,\"dnd\":") + flag(dnd) + ",\"until\":" + std::to_string(until) +
         ",\"rules\":" + rules_text + ",\"autoAnswer\":" + flag(autoAnswer) + ",\"delay\":" + std::to_string(delay) +
         ",\"route\":" + SettingsJson(db, "{}").quote(route) + ",\"headsetOnly\":" + flag(headsetOnly) +
         ",\"tone\":" + flag(tone) + "}";
}

std::string FeatureManagement::to_json() const {
  return std::string("{\"managed\":") + flag(managed) + ",\"available\":" + flag(available) +
         ",\"allowOverride\":" + flag(allowOverride) + ",\"overridden\":" + flag(overridden) + "}";
}

Policy AccountSettings::effective_policy() const {
  Policy policy = managed;
  if (dnd.available && dnd.allowOverride && dnd.overridden) copy_dnd(own, policy);
  if (auto_answer.available && auto_answer.allowOverride && auto_answer.overridden) copy_auto_answer(own, policy);
  if (!dnd.available) {
    policy.dnd = false;
    policy.rules.clear();
    policy.rules_text = "[]";
  }
  if (!auto_answer.available) policy.autoAnswer = false;
  return policy;
}

std::string AccountSettings::to_json(sqlite3* db) const {
  return without_closing_brace(effective_policy().to_json(db)) + ",\"revision\":\"" + revision +
         "\",\"management\":{\"dnd\":" + dnd.to_json() + ",\"autoAnswer\":" + auto_answer.to_json() + "}}";
}

Store::Store(const std::string& database_path) {
  if (sqlite3_open_v2(database_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    fail(kUnavailable);
  }
  sqlite3_busy_timeout(db_, 3000);
}

Store::Store(sqlite3* db) : db_(db), owned_(false) {
  if (db_ == nullptr) fail(kUnavailable);
}

Store::~Store() {
  if (owned_) sqlite3_close_v2(db_);
}

bool Store::table_exists(const std::string& table) const { return table_present(db_, table); }

AccountSettings Store::load_account_settings(int64_t account_id, bool aggregate) const {
  AccountSettings settings;
  if (account_id != 0) {
    Query query(db_, "SELECT Id FROM SIPAccounts WHERE Id=?1 AND Config=0");
    query.bind(1, account_id);
    if (!query.row()) fail("SIP account is unavailable.");
  }
  std::string stored = "{}";
  if (table_exists("CallHandlingSettings")) {
    Query query(db_, "SELECT Settings FROM CallHandlingSettings WHERE AccountId=?1");
    query.bind(1, account_id);
    if (query.row()) stored = query.text(0);
  }
  std::string provisioned = "{}";
  if (account_id != 0 && table_exists("ProvisionedAccountSettings")) {
    Query query(db_,
                "SELECT p.SettingsJson FROM ProvisionedAccountSettings p JOIN SIPAccounts a ON a.ProfileId=p.ProfileId "
                "WHERE a.Id=?1");
    query.bind(1, account_id);
    if (query.row()) provisioned = query.text(0);
  }
  const SettingsJson stored_json(db_, stored);
  settings.own = parse_policy(stored_json);
  for (const SettingsJson& element : stored_json.array("$.overrides", 2)) {
    const std::string name = element.type("$") == "text" ? element.text("$", "") : std::string();
    if (name == "dnd") settings.dnd.overridden = true;
    if (name == "autoAnswer") settings.auto_answer.overridden = true;
  }
  read_managed_policy(SettingsJson(db_, provisioned), settings);
  if (account_id == 0 && aggregate) {
    std::vector<int64_t> ids;
    {
      Query query(db_, "SELECT Id FROM SIPAccounts WHERE Config=0");
      while (query.row()) ids.push_back(query.int64(0));
    }
    bool any_available = false;
    bool any_overridable = false;
    for (int64_t id : ids) {
      const AccountSettings account = load_account_settings(id, false);
      any_available = any_available || account.dnd.available;
      any_overridable = any_overridable || (account.dnd.available && account.dnd.allowOverride);
      provisioned += account.dnd.to_json();
    }
    if (!ids.empty() && !any_overridable) {
      settings.dnd.managed = true;
      settings.dnd.available = any_available;
      settings.dnd.allowOverride = false;
    }
  }
  settings.revision = std::to_string(fnv1a(stored + "\n" + provisioned));
  return settings;
}

std::string Store::save_feature(int64_t account_id, const SettingsJson& settings, const std::string& feature,
                                bool reset) {
  if (feature != "dnd" && feature != "autoAnswer") fail(kInvalid);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail("Call settings are busy.");
  try {
    AccountSettings current = load_account_settings(account_id, true);
    FeatureManagement& flags = feature == "dnd" ? current.dnd : current.auto_answer;
    if (!flags.available || !flags.allowOverride) fail("This setting is controlled by your administrator.");
    if (settings.raw_value("$.revision", "") != current.revision) {
      fail("Call settings changed. Review the latest settings and try again.");
    }
    const Policy sent = parse_policy(settings);
    if (feature == "dnd") copy_dnd(sent, current.own);
    else copy_auto_answer(sent, current.own);
    flags.overridden = !reset;
    std::string overrides;
    if (current.dnd.overridden) overrides = "\"dnd\"";
    if (current.auto_answer.overridden) overrides += std::string(overrides.empty() ? "" : ",") + "\"autoAnswer\"";
    const std::string stored = without_closing_brace(current.own.to_json(db_)) + ",\"overrides\":[" + overrides + "]}";
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS CallHandlingSettings(AccountId INTEGER PRIMARY KEY,Settings TEXT NOT "
                     "NULL);CREATE TRIGGER IF NOT EXISTS CallHandlingAccountRemoved AFTER DELETE ON SIPAccounts BEGIN "
                     "DELETE FROM CallHandlingSettings WHERE AccountId=OLD.Id; END;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      fail(kInvalid);
    }
    {
      Query insert(db_, "INSERT OR REPLACE INTO CallHandlingSettings VALUES(?1,?2)");
      insert.bind(1, account_id).bind(2, stored);
      insert.row();
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail(kInvalid);
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return load_account_settings(account_id, true).to_json(db_);
}

}  // namespace quillon::call_handling
