#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace quillon::call_handling {

// Every failure here is a std::runtime_error with one of these texts:
// "Call settings are unavailable.", "Call settings database is
// unavailable.", "Invalid call settings.", "SIP account is unavailable.",
// "Call settings are busy.", "This setting is controlled by your
// administrator.", "Call settings changed. Review the latest settings and
// try again.".

struct Rule {
  bool enabled = true;
  bool allDay = true;
  int32_t days = 0;   // bit 0 Monday ... bit 6 Sunday
  int32_t start = 0;  // minutes after local midnight
  int32_t end = 0;    // exclusive; below start crosses midnight
  std::string callers = "all";
  std::string name;
  std::vector<std::string> numbers;

  // `is_contact` is asked only for callers "unknown".
  bool matches(const std::tm& local, const std::string& caller, const std::function<bool()>& is_contact) const;
};

struct Policy {
  bool dnd = false;
  bool autoAnswer = false;
  bool headsetOnly = false;
  bool tone = true;
  int64_t until = 0;  // ms since 1970 UTC; 0 = no end
  int32_t delay = 3;
  std::string route = "system";
  std::string rules_text = "[]";  // verbatim from the document
  std::vector<Rule> rules;

  std::string to_json(sqlite3* db) const;
  // Do Not Disturb now (ms since 1970 UTC), then the rules in the local time
  // of the machine's time zone.
  bool rejects(int64_t now_ms, const std::string& caller, const std::function<bool()>& is_contact) const;
};

struct FeatureManagement {
  bool managed = false;
  bool available = true;
  bool allowOverride = true;
  bool overridden = false;

  std::string to_json() const;
};

struct AccountSettings {
  Policy own;
  Policy managed;
  FeatureManagement dnd;
  FeatureManagement auto_answer;
  std::string revision;

  Policy effective_policy() const;
  std::string to_json(sqlite3* db) const;
};

// A JSON text read through SQLite's JSON functions on `db`.
class SettingsJson {
 public:
  SettingsJson(sqlite3* db, std::string text) : db_(db), text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  sqlite3* db() const { return db_; }

  std::string type(const std::string& path) const;  // "" when missing
  std::string text(const std::string& path, const std::string& fallback) const;
  int64_t integer(const std::string& path, int64_t fallback, int64_t min, int64_t max) const;
  bool boolean(const std::string& path, bool fallback) const;
  std::vector<SettingsJson> array(const std::string& path, size_t limit) const;
  std::string raw_value(const std::string& path, const std::string& fallback) const;
  std::string quote(const std::string& value) const;

 private:
  sqlite3* db_;
  std::string text_;
};

Policy parse_policy(const SettingsJson& document);

// Reads `$.callHandlingPolicy` of a provisioned settings document into the
// managed policy and flags of `settings`; a missing member changes nothing.
void read_managed_policy(const SettingsJson& document, AccountSettings& settings);
void read_managed_policy(sqlite3* db, const std::string& document, AccountSettings& settings);

// The call-handling settings of the application database; one connection
// per store, used by one thread.
class Store {
 public:
  explicit Store(const std::string& database_path);
  // Works on a connection its caller keeps open (and closes).
  explicit Store(sqlite3* db);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* db() const { return db_; }
  bool table_exists(const std::string& table) const;
  AccountSettings load_account_settings(int64_t account_id, bool aggregate) const;
  std::string save_feature(int64_t account_id, const SettingsJson& settings, const std::string& feature, bool reset);
  // Whether the call-handling rules turn the caller away now: the account's
  // own settings, then the all-accounts ones where the account lets its
  // Do Not Disturb be overridden.
  bool rejects(int64_t account_id, const std::string& caller) const;
  bool rejects(int64_t account_id, const std::string& caller, int64_t now_ms) const;

 private:
  sqlite3* db_ = nullptr;
  bool owned_ = true;
};

}  // namespace quillon::call_handling
