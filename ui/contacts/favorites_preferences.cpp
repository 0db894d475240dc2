/*
 * Keeps the favorites board's settings as one JSON record in the preference store and builds the
 * address a directed pickup dials. load() replaces the settings in memory from the record, save()
 * writes a changed copy and adopts it once the store confirms, and sorted() applies the saved
 * order to a contact list. Prefixes are stored under the account's id written as text, because
 * JSON object keys are strings.
 */
#include "ui/contacts/favorites_preferences.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/platform/clear_reset_local_caches.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {
namespace {

std::string trim(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace

// Checked by hand: std::regex recurses per character and a contact's long
// number would overflow the stack.
bool validPickupPrefix(const std::string& prefix) {
  // The character is taken as unsigned because std::isdigit is undefined for negative values,
  // which bytes of non-ASCII text can be.
  return !prefix.empty() && prefix.size() <= 32 && std::all_of(prefix.begin(), prefix.end(), [](unsigned char c) {
           return std::isdigit(c) || c == '*' || c == '#';
         });
}

Result<std::string> favoritePickupDestination(const std::string& prefix, const std::string& extension) {
  if (!validPickupPrefix(prefix)) return AppError::of(AppError::Kind::kFormat, "Invalid pickup prefix");
  const std::string trimmed = trim(extension);
  const auto invalid = [] { return AppError::of(AppError::Kind::kFormat, "Invalid pickup extension"); };
  // [sip: | sips:] user [@host], the host without blanks, ";", "?", "<" or ">".
  std::string scheme;
  // At most one scheme can match, since the fourth character is ":" in one and "s" in the other.
  // The match is case-sensitive.
  for (const char* s : {"sip:", "sips:"}) {
    if (trimmed.rfind(s, 0) == 0) scheme = s;
  }
  size_t end = scheme.size();
  while (end < trimmed.size() && (std::isalnum(static_cast<unsigned char>(trimmed[end])) ||
                                  std::string_view("+*#_.-").find(trimmed[end]) != std::string_view::npos)) {
    ++end;
  }
  // An empty user part is refused, so "sip:@host" fails even though its host is well formed.
  if (end == scheme.size()) return invalid();
  const std::string host = trimmed.substr(end);
  if (!host.empty() && (host.size() == 1 || host[0] != '@' ||
                        host.find_first_of(" \t\n\v\f\r;?<>", 1) != std::string::npos)) {
    return invalid();
  }
  // The prefix goes between scheme and user: "*8" with "sip:201@pbx" gives "sip:*8201@pbx", and
  // with plain "201" gives "*8201".
  return scheme + prefix + trimmed.substr(scheme.size(), end - scheme.size()) + host;
}

void FavoritesPreferences::load() {
  const auto text = store_.get_string(kFavoritesPreferenceKey);
  if (!text) return;
  // Exceptions are turned off, so malformed text yields a discarded value that is no object and
  // takes the reset path below.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  auto reset = [this] {
    order_.clear();
    prefixes_.clear();
    list_view_ = false;
  };
  if (!json.is_object() || !json.contains("order") || !json["order"].is_array() || !json.contains("pickupPrefixes") ||
      !json["pickupPrefixes"].is_object())
    return reset();
  std::map<std::string, std::string> prefixes;
  for (const auto& [key, value] : json["pickupPrefixes"].items()) {
    // One prefix that is not a string resets everything, whereas a bad entry in the order is just
    // skipped.
    if (!value.is_string()) return reset();
    prefixes[key] = value.get<std::string>();
  }
  std::vector<int64_t> order;
  std::set<int64_t> seen;
  for (const auto& id : json["order"]) {
    if (!id.is_number_integer()) continue;
    // The first place of a repeated id counts: [3, "x", 3, 5] becomes 3, 5.
    if (seen.insert(id.get<int64_t>()).second) order.push_back(id.get<int64_t>());
  }
  order_ = std::move(order);
  prefixes_ = std::move(prefixes);
  list_view_ = json.contains("view") && json["view"] == "list";
}

// Fields left unset in the change keep their current value. An invalid prefix is answered through
// done straight away, with nothing written.
void FavoritesPreferences::save(const Change& change, std::function<void(Status)> done) {
  std::vector<int64_t> order = change.order.value_or(order_);
  const bool list_view = change.list_view.value_or(list_view_);
  std::map<std::string, std::string> prefixes = prefixes_;
  if (change.profile_id) {
    const std::string prefix = trim(change.prefix);
    if (!prefix.empty() && !validPickupPrefix(prefix)) return done(AppError::of(AppError::Kind::kFormat, "Invalid pickup prefix"));
    const std::string key = std::to_string(*change.profile_id);
    // A blank prefix removes the account's entry, so load() and prefix() see it as never set.
    if (prefix.empty()) prefixes.erase(key);
    else prefixes[key] = prefix;
  }
  nlohmann::ordered_json record;
  record["order"] = order;
  record["pickupPrefixes"] = nlohmann::ordered_json::object();
  for (const auto& [key, value] : prefixes) record["pickupPrefixes"][key] = value;
  record["view"] = list_view ? "list" : "grid";
  store_.set(kFavoritesPreferenceKey, record.dump(),
             [this, life = std::weak_ptr<int>(life_), order, list_view, prefixes, done](bool ok) {
    // The weak pointer expires with this object, so a late answer returns before touching members,
    // and done is not called.
    if (life.expired()) return;
    if (!ok) return done(AppError::of(AppError::Kind::kOther, "Unable to save favorites settings"));
    order_ = order;
    list_view_ = list_view;
    prefixes_ = prefixes;
    done(Ok{});
  });
}

std::vector<ContactSummary> FavoritesPreferences::sorted(const std::vector<ContactSummary>& contacts) const {
  std::vector<ContactSummary> out;
  for (const auto& c : contacts)
    if (c.favorite && !c.is_buddy() && c.id > 0) out.push_back(c);
  // An id missing from the order gets the position order_.size(), behind all listed ones. With
  // order 5, 2 the favorites 2, 9, 5 come out as 5, 2, 9; several unlisted ones are sorted by name
  // without case, then by id.
  auto position = [this](int64_t id) {
    const auto it = std::find(order_.begin(), order_.end(), id);
    return static_cast<size_t>(it - order_.begin());
  };
  std::stable_sort(out.begin(), out.end(), [&](const ContactSummary& a, const ContactSummary& b) {
    const size_t pa = position(a.id), pb = position(b.id);
    if (pa != pb) return pa < pb;
    const std::string na = lower(a.name()), nb = lower(b.name());
    if (na != nb) return na < nb;
    return a.id < b.id;
  });
  return out;
}

std::string FavoritesPreferences::prefix(int64_t profile_id) const {
  const auto it = prefixes_.find(std::to_string(profile_id));
  return it == prefixes_.end() ? std::string() : it->second;
}

}  // namespace quillon::ui
