#include "engine/call_handling/rules.h"

#include <chrono>
#include <optional>

#include "engine/call_handling/caller_number.h"
#include "engine/call_handling/settings_query.h"

namespace quillon::call_handling {

bool numbers_contain(const std::vector<std::string>& numbers, const std::string& caller) {
  const std::string wanted = normalize_caller_number(caller);
  for (const std::string& number : numbers) {
    if (normalize_caller_number(number) == wanted) return true;
  }
  return false;
}

bool caller_is_contact(const Store& store, const std::string& caller) {
  if (!store.table_exists("PersonDetail")) return false;
  const std::string wanted = normalize_caller_number(caller);
  Query query(store.db(), "SELECT Detail FROM PersonDetail WHERE DetailType=0");
  while (query.row()) {
    if (!wanted.empty() && normalize_caller_number(query.text(0)) == wanted) return true;
  }
  return false;
}

bool Rule::matches(const std::tm& local, const std::string& caller, const std::function<bool()>& is_contact) const {
  if (!enabled) return false;
  int weekday = (local.tm_wday + 6) % 7;  // Monday 0 ... Sunday 6
  const int minute = local.tm_hour * 60 + local.tm_min;
  // The small hours of a window across midnight belong to the day it began.
  if (!allDay && end < start && minute < end) weekday = (weekday + 6) % 7;
  if ((days & (1 << weekday)) == 0) return false;
  if (!allDay) {
    const bool inside = start < end ? (minute >= start && minute < end) : (minute >= start || minute < end);
    if (!inside) return false;
  }
  if (callers == "all") return true;
  if (callers == "unknown") return !is_contact();
  if (callers == "selected") return numbers_contain(numbers, caller);
  return false;
}

bool Policy::rejects(int64_t now_ms, const std::string& caller, const std::function<bool()>& is_contact) const {
  if (dnd && (until == 0 || until > now_ms)) return true;
  if (rules.empty()) return false;
  const int64_t seconds = now_ms >= 0 ? now_ms / 1000 : -((-now_ms + 999) / 1000);
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return false;
  for (const Rule& rule : rules) {
    if (rule.matches(local, caller, is_contact)) return true;
  }
  return false;
}

bool Store::rejects(int64_t account_id, const std::string& caller) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return rejects(account_id, caller, now);
}

bool Store::rejects(int64_t account_id, const std::string& caller, int64_t now_ms) const {
  const AccountSettings settings = load_account_settings(account_id, false);
  // One contact scan at most, shared by both policies.
  std::optional<bool> contact;
  const std::function<bool()> is_contact = [&] {
    if (!contact) contact = caller_is_contact(*this, caller);
    return *contact;
  };
  if (settings.effective_policy().rejects(now_ms, caller, is_contact)) return true;
  if (account_id == 0 || !settings.dnd.available || !settings.dnd.allowOverride) return false;
  return load_account_settings(0, false).effective_policy().rejects(now_ms, caller, is_contact);
}

}  // namespace quillon::call_handling
