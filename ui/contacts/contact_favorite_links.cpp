/*
 * Finds which local favorites were made from another contact, so that a list shows the source and
 * not both. Contacts are matched by a stored source key or, for favorites without one, by name and
 * number; numbers are compared through favoriteNumberKey. Links found by name and number are put
 * aside, and retainFavoriteSourceLinks hands them to the repository one by one so that later loads
 * can use the key. The remaining functions build keys, number lists and contacts in the forms this
 * matching uses.
 */
#include "ui/contacts/contact_favorite_links.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include <QPointer>

#include "ui/domain/contact_identity.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {
namespace {

// Plain ASCII white space, independent of the locale and defined for negative char values too,
// unlike std::isspace.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The prefix must be given in lower case, as only the text is lowered.
bool starts_with_ci(const std::string& text, const char* prefix) {
  const std::string p(prefix);
  return text.size() >= p.size() && ascii_lower(text.substr(0, p.size())) == p;
}

std::string name_key(const ContactSummary& c) { return ascii_lower(trimmed(c.name())); }

// The phone details of a contact, its number standing for them when it has none.
std::vector<ContactDetail> phone_details(const ContactSummary& c) {
  std::vector<ContactDetail> out;
  for (const auto& d : c.editable_details()) {
    if (d.type == 0) out.push_back(d);
  }
  return out;
}

// The line break keeps the parts apart: without it "Ann 1" with "23" and "Ann 12" with "3" would
// give the same key.
std::string pair_key(const std::string& name, const std::string& number) { return name + '\n' + number; }

}  // namespace

// A merged contact goes by its identifier and any other by its id, for example
// "device:remote:web:7" or "local:7".
std::string favoriteSourceKey(const ContactSummary& contact) {
  if (!contact.identifier.empty()) return "device:" + contact.identifier;
  return "local:" + std::to_string(contact.id);
}

// Reduces a number to a form that can be compared. "tel:+1 (302)" loses its prefix and its
// separators and becomes "+1302"; "SIP:Ann@Host" is no phone number and becomes "ann@host".
std::string favoriteNumberKey(const std::string& number) {
  std::string text = trimmed(number);
  for (const char* prefix : {"sips:", "sip:", "tel:"}) {
    if (starts_with_ci(text, prefix)) {
      text = text.substr(std::char_traits<char>::length(prefix));
      break;
    }
  }
  // A plus counts as part of a phone number only in front; "1+2" is treated as an address. A plus
  // alone is no phone number either.
  const size_t start = !text.empty() && text.front() == '+' ? 1 : 0;
  bool phone = text.size() > start;
  for (size_t i = start; i < text.size() && phone; ++i) {
    const char c = text[i];
    phone = (c >= '0' && c <= '9') || is_space(c) || c == '(' || c == ')' || c == '.' || c == '-';
  }
  if (!phone) return ascii_lower(text);
  std::string key;
  for (char c : text) {
    if (!is_space(c) && c != '(' && c != ')' && c != '.' && c != '-') key += c;
  }
  return key;
}

// Indexes all contacts, links each local one to at most one source, then builds the list without
// the linked ones. The maps hold pointers into the two arguments and end with the constructor;
// what is kept are copies.
ContactFavoriteLinks::ContactFavoriteLinks(const std::vector<ContactSummary>& local,
                                           const std::vector<ContactSummary>& outside) {
  // Sources by key, and outside contacts also by name and number.
  std::map<std::string, std::vector<const ContactSummary*>> by_source;
  std::map<std::string, std::vector<const ContactSummary*>> by_pair;
  auto index = [&](const ContactSummary& c) {
    if (c.is_buddy()) return;
    by_source[favoriteSourceKey(c)].push_back(&c);
    if (c.identifier.empty()) return;
    const std::string name = name_key(c);
    std::set<std::string> pairs;
    for (const auto& d : phone_details(c)) {
      const std::string number = favoriteNumberKey(d.value);
      // A contact that lists a number twice is entered once; otherwise it would look like two
      // candidates and block the link.
      if (!number.empty() && pairs.insert(number).second) by_pair[pair_key(name, number)].push_back(&c);
    }
  };
  for (const auto& c : local) index(c);
  for (const auto& c : outside) index(c);

  for (const auto& c : local) {
    if (c.is_buddy() || !c.identifier.empty()) continue;
    const ContactSummary* source = nullptr;
    if (!c.favorite_source.empty()) {
      const auto it = by_source.find(c.favorite_source);
      // A stored key that finds no contact or several gives no link, and name and number are not
      // tried instead. The last test keeps a favorite from becoming its own source.
      if (it != by_source.end() && it->second.size() == 1 && it->second.front() != &c) source = it->second.front();
    } else if (c.favorite && c.import_identifier.empty() && !trimmed(c.first_name + " " + c.last_name).empty()) {
      const auto details = c.editable_details();
      // Only a favorite with a single detail, a phone number, is matched by name and number.
      if (details.size() == 1 && details.front().type == 0) {
        const auto it = by_pair.find(pair_key(name_key(c), favoriteNumberKey(c.favorite_number())));
        // "Paula Book" with "+1302" is linked when one outside contact has that name and number;
        // with two the choice is open and both they and the favorite stay listed.
        if (it != by_pair.end() && it->second.size() == 1) {
          source = it->second.front();
          pending_.push_back({c.id, favoriteSourceKey(*source)});
        }
      }
    }
    if (!source) continue;
    linked_ids_.push_back(c.id);
    linked_by_source_[favoriteSourceKey(*source)].push_back(c);
  }
  // Unlinked local contacts come first and outside ones after them, each in the order given.
  for (const auto& c : local) {
    if (std::find(linked_ids_.begin(), linked_ids_.end(), c.id) == linked_ids_.end()) contacts_.push_back(c);
  }
  contacts_.insert(contacts_.end(), outside.begin(), outside.end());
}

std::vector<ContactSummary> ContactFavoriteLinks::linkedContactsFor(const ContactSummary& contact) const {
  const auto it = linked_by_source_.find(favoriteSourceKey(contact));
  return it == linked_by_source_.end() ? std::vector<ContactSummary>() : it->second;
}

// Returns the first linked contact whose favorite number has the same key, so the way the number
// is written does not matter.
std::optional<ContactSummary> ContactFavoriteLinks::favoriteFor(const ContactSummary& contact,
                                                                const std::string& number) const {
  const std::string key = favoriteNumberKey(number);
  for (const auto& linked : linkedContactsFor(contact)) {
    if (favoriteNumberKey(linked.favorite_number()) == key) return linked;
  }
  return std::nullopt;
}

namespace {

// The state of one walk, shared by its callbacks; each step holds contact id, name, number and
// source key.
struct LinkWalk {
  std::vector<std::tuple<int64_t, std::string, std::string, std::string>> steps;
  size_t next = 0;
  std::function<void()> done;
};

// Sends one link and goes on when its answer comes. If the repository is gone by then, the rest is
// dropped and done still runs.
void link_next(QPointer<NativeUiSnapshotRepository> snapshots, std::shared_ptr<LinkWalk> walk) {
  if (!snapshots || walk->next >= walk->steps.size()) {
    if (walk->done) walk->done();
    return;
  }
  // The position moves on before the request, so an answer that comes at once continues with the
  // following step. The names refer into steps, which walk keeps alive.
  const auto& [id, name, number, source] = walk->steps[walk->next++];
  // A failure is left for the next load that finds the same link.
  snapshots->link_favorite_source(id, name, number, source,
                                  [snapshots, walk](const Outcome<Json>&) { link_next(snapshots, walk); });
}

}  // namespace

void retainFavoriteSourceLinks(NativeUiSnapshotRepository& snapshots, const std::vector<ContactSummary>& local,
                               const ContactFavoriteLinks& links, std::function<void()> done) {
  auto walk = std::make_shared<LinkWalk>();
  walk->done = std::move(done);
  for (const auto& link : links.pendingLinks()) {
    const auto it = std::find_if(local.begin(), local.end(), [&](const ContactSummary& c) { return c.id == link.id; });
    // A link whose contact is not in the given list is passed over. With no steps at all, done
    // runs right away.
    if (it != local.end()) walk->steps.emplace_back(link.id, it->name(), it->favorite_number(), link.source);
  }
  link_next(QPointer<NativeUiSnapshotRepository>(&snapshots), walk);
}

// Lists the different phone numbers of a contact, main number first if the details lack it.
// Numbers are compared as trimmed text, not by key, so "+1 (302)" and "+1302" both stay.
std::vector<ContactDetail> favoriteContactNumbers(const ContactSummary& contact) {
  std::vector<ContactDetail> out;
  for (const auto& d : contact.editable_details()) {
    if (d.type != 0) continue;
    const std::string value = trimmed(d.value);
    if (value.empty() || std::any_of(out.begin(), out.end(), [&](const ContactDetail& k) { return k.value == value; })) {
      continue;
    }
    out.push_back(d.copy_with(value));
  }
  const std::string own = trimmed(contact.number);
  if (!own.empty() && std::none_of(out.begin(), out.end(), [&](const ContactDetail& k) { return k.value == own; })) {
    ContactDetail first;
    first.id = 0;
    first.label = static_cast<int64_t>(ContactDetailLabel::home);
    first.value = own;
    first.type = 0;
    first.primary = true;
    out.insert(out.begin(), first);
  }
  return out;
}

// The prefix keeps local ids and identifiers apart, as in "contact:7" and "merged:remote:web:7".
std::string contactListKey(const ContactSummary& contact) {
  return contact.identifier.empty() ? "contact:" + std::to_string(contact.id) : "merged:" + contact.identifier;
}

// The identifier joins source and entry id, so equal entry ids from two phone books stay apart. An
// entry without numbers gets an empty main number.
ContactSummary remotePhoneBookContact(const HostedContact& entry, const std::string& source) {
  ContactSummary c;
  c.first_name = entry.name();
  c.number = entry.numbers.empty() ? std::string() : entry.numbers.front().number;
  c.identifier = "directory:" + source + ":" + entry.contact_id;
  for (const auto& n : entry.numbers) {
    int64_t label = static_cast<int64_t>(ContactDetailLabel::other);
    const std::string type = ascii_lower(n.type);
    const std::string text = ascii_lower(n.label);
    static const char* const kNames[] = {"mobile", "home", "work", "pellidor", "email",
                                         "fax",    "address", "other", "website"};
    // The index is both the place in kNames and the label number, so the two orders must agree.
    // Type "Work" gives 2; the first match wins, and without one the label stays other.
    for (int64_t i = 0; i <= 8; ++i) {
      if (type == kNames[i] || text == ascii_lower(contact_detail_label(i).text)) {
        label = i;
        break;
      }
    }
    ContactDetail d;
    d.label = label;
    d.value = n.number;
    // Every entry counts as a phone number, whatever its label says.
    d.type = 0;
    d.primary = n.main;
    c.details.push_back(std::move(d));
  }
  return c;
}

std::optional<ContactSummary> existingFavorite(const ContactFavoriteLinks& links, const ContactSummary& contact,
                                               const ContactDetail& number) {
  // A saved local contact is returned as it is, whatever its favorite mark or the number asked
  // for.
  if (contact.id >= 1 && contact.identifier.empty()) return contact;
  return links.favoriteFor(contact, number.value);
}

}  // namespace quillon::ui
