/*
 * Gives every contact a text key for the person it stands for, collects contacts with equal keys
 * in buckets and folds each bucket into one record. cloud_number_key decides which numbers are
 * equal, both when contacts are compared and when their numbers are combined. Grouping splits the
 * contacts by group name first and merges inside each group. The buckets hold pointers into the
 * caller's vector, which must stay unchanged until the merge is done.
 */
#include "ui/domain/cloud_contacts.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ui/domain/contact_identity.h"

namespace quillon::ui {
namespace {

// ASCII blanks only, so no byte of a multi-byte UTF-8 character can match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_address_type(const std::string& type) { return type == "email" || type == "website"; }

// Lower case in every script, not in ASCII only.
std::string full_lower(const std::string& text) {
  std::string out;
  // The root locale keeps keys independent of the system language; Turkish rules, for one, would
  // lower "I" to a dotless i.
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Trimmed, each run of white space one blank, lower case.
std::string name_key(const std::string& name) {
  std::string out;
  bool gap = false;
  for (char c : trimmed(name)) {
    if (is_space(c)) {
      gap = true;
      continue;
    }
    // The blank is written only once another character follows, so a run of any length gives one.
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return full_lower(out);
}

// Name and e-mail decide first, then name and the set of phone numbers, else the id, which matches
// no other contact. "Ann Lee" with "030 123 45" and "ann lee" with "(030) 123-45" both give
// ["numbers","ann lee",["03012345"]]. The leading tag keeps the three kinds apart, and JSON
// quoting keeps a name from running into the next part.
std::string identity(const HostedContact& c) {
  const std::string name = name_key(c.name());
  const std::string email = full_lower(trimmed(c.email));
  if (!name.empty() && !email.empty()) return nlohmann::json::array({"email", name, email}).dump();
  // A set, so neither the order of the numbers nor a repeated one changes the key.
  std::set<std::string> keys;
  for (const auto& n : c.numbers) {
    if (is_address_type(n.type)) continue;
    std::string key = cloud_number_key(n);
    if (!key.empty()) keys.insert(std::move(key));
  }
  if (!name.empty() && !keys.empty()) {
    return nlohmann::json::array({"numbers", name, std::vector<std::string>(keys.begin(), keys.end())}).dump();
  }
  return nlohmann::json::array({"id", c.contact_id}).dump();
}

bool blank(const std::string& text) { return trim_view(text).empty(); }

// The first value, in id order, that is not blank; kept as it was.
std::string first_filled(const std::vector<const HostedContact*>& members, std::string HostedContact::*field) {
  for (const HostedContact* m : members) {
    if (!blank(m->*field)) return m->*field;
  }
  return {};
}

CloudContact merge(std::vector<const HostedContact*> members) {
  // Sorting by id makes the result independent of the order in which the portal lists the members;
  // "first" below means the lowest id.
  std::stable_sort(members.begin(), members.end(),
                   [](const HostedContact* a, const HostedContact* b) { return a->contact_id < b->contact_id; });
  CloudContact out;
  for (const HostedContact* m : members) out.ids.push_back(m->contact_id);
  std::vector<std::string> groups;
  for (const HostedContact* m : members) {
    if (!m->group_name.empty() && std::find(groups.begin(), groups.end(), m->group_name) == groups.end()) {
      groups.push_back(m->group_name);
    }
  }
  // Names that differ only in case compare equal, and the stable sort leaves them in id order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const std::string& a, const std::string& b) { return full_lower(a) < full_lower(b); });
  // A lone contact is passed on untouched, with its blank or repeated numbers and its own main
  // flags.
  if (members.size() == 1) {
    out.contact = *members.front();
    return out;
  }
  HostedContact& c = out.contact;
  c.contact_id = members.front()->contact_id;
  c.display_name = first_filled(members, &HostedContact::display_name);
  c.first_name = first_filled(members, &HostedContact::first_name);
  c.last_name = first_filled(members, &HostedContact::last_name);
  c.company = first_filled(members, &HostedContact::company);
  c.email = first_filled(members, &HostedContact::email);
  c.avatar_url = first_filled(members, &HostedContact::avatar_url);
  for (size_t i = 0; i < groups.size(); ++i) c.group_name += (i ? ", " : "") + groups[i];
  c.favorite = std::any_of(members.begin(), members.end(), [](const HostedContact* m) { return m->favorite; });
  std::set<std::string> seen;
  std::string primary;
  for (const HostedContact* m : members) {
    // The number marked main, or else the first one, of the lowest member that has numbers. If
    // that number is blank, the next member is tried.
    if (primary.empty() && !m->numbers.empty()) {
      const auto main = std::find_if(m->numbers.begin(), m->numbers.end(), [](const auto& n) { return n.main; });
      const HostedContactNumber& first = main != m->numbers.end() ? *main : m->numbers.front();
      if (!blank(first.number)) primary = cloud_number_key(first);
    }
    for (const auto& n : m->numbers) {
      if (blank(n.number) || !seen.insert(cloud_number_key(n)).second) continue;
      c.numbers.push_back(n);
    }
  }
  // The merged record's primary number is the kept form of the first
  // member's primary number.
  bool marked = false;
  for (auto& n : c.numbers) {
    // Compared by key, since the kept spelling may differ from the primary's: "030 12" can stand
    // for a primary written "03012". At most one number ends up marked.
    n.main = !marked && !primary.empty() && cloud_number_key(n) == primary;
    marked = marked || n.main;
  }
  return out;
}

}  // namespace

std::string cloud_number_key(const HostedContactNumber& number) {
  const std::string text = trimmed(number.number);
  if (is_address_type(number.type)) return number.type + ":" + text;
  bool phone = !text.empty();
  size_t start = !text.empty() && text.front() == '+' ? 1 : 0;
  // A lone "+" has no digits to compare and stays as text.
  if (start == text.size()) phone = false;
  for (size_t i = start; i < text.size() && phone; ++i) {
    const char c = text[i];
    phone = (c >= '0' && c <= '9') || is_space(c) || c == '(' || c == ')' || c == '.' || c == '-';
  }
  if (!phone) return text;
  std::string key;
  for (char c : text) {
    if (!is_space(c) && c != '(' && c != ')' && c != '.' && c != '-') key += c;
  }
  return key;
}

std::vector<CloudContact> mergeCloudContacts(const std::vector<HostedContact>& contacts) {
  std::set<std::string> ids;
  std::vector<std::vector<const HostedContact*>> buckets;
  std::unordered_map<std::string, size_t> by_identity;
  for (const HostedContact& c : contacts) {
    // The source is tested first, so a contact left out here does not use up its id. Of two
    // contacts with the same id the earlier one wins.
    if (!c.contact_source.empty() || !ids.insert(c.contact_id).second) continue;
    const std::string key = identity(c);
    // Maps to an index and not to a reference, because buckets may move its elements as it grows.
    const auto [it, fresh] = by_identity.emplace(key, buckets.size());
    if (fresh) buckets.emplace_back();
    buckets[it->second].push_back(&c);
  }
  std::vector<CloudContact> out;
  out.reserve(buckets.size());
  for (auto& bucket : buckets) out.push_back(merge(std::move(bucket)));
  return out;
}

std::vector<std::pair<std::string, std::vector<CloudContact>>> groupCloudContacts(
    const std::vector<HostedContact>& contacts) {
  std::vector<std::pair<std::string, std::vector<HostedContact>>> groups;
  std::unordered_map<std::string, size_t> by_name;
  for (const HostedContact& c : contacts) {
    if (!c.contact_source.empty()) continue;
    const auto [it, fresh] = by_name.emplace(c.group_name, groups.size());
    if (fresh) groups.push_back({c.group_name, {}});
    groups[it->second].second.push_back(c);
  }
  std::vector<std::pair<std::string, std::vector<CloudContact>>> out;
  // Each call starts with fresh ids and keys, so a person in two groups gets a row in both.
  for (auto& [name, members] : groups) out.emplace_back(name, mergeCloudContacts(members));
  return out;
}

}  // namespace quillon::ui
