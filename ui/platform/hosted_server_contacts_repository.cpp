/*
 * Loads the member's hosted contacts, turns the reply into sorted contacts, groups and a tab name,
 * and lays the locally stored favourite marks over them. A load finds the active profile, fetches
 * "/contacts" for it, parses the reply, then reads one mark for each contact before it completes.
 * Callers share the load held in load_, finished or still running, until a refresh, a failure or a
 * saved favourite drops it. Marks are read and written under the scope built from the profile, so
 * both sides must build it alike.
 */
#include "ui/platform/hosted_server_contacts_repository.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <set>

#include "ui/domain/json_fields.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
namespace jf = json_fields;

// Part of the key under which marks are stored; with another value the marks already saved would
// no longer be found.
constexpr char kFavoriteKind[] = "favorite";

// One message for any bad contact; the readers' detailed error text is not passed on.
AppError contacts_error() { return AppError::of(AppError::Kind::kFormat, "Hosted contacts response is invalid."); }

// Used for sorting only. Compared as they stand, "Cy" would come before "bea", because capitals
// have lower codes.
QString lowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

bool read_number(const Json& o, HostedContactNumber& n, std::string& error) {
  return jf::read_string(o, "number", n.number, error) && jf::read_string(o, "type", n.type, error) &&
         jf::read_string(o, "label", n.label, error) && jf::read_bool(o, "main", n.main, error);
}

// Returns false at the first field of a wrong type, which fails the whole reply. List entries in
// "numbers" that are not objects, and numbers with an empty text, are merely skipped.
bool read_contact(const Json& o, HostedContact& c, std::string& error) {
  std::string source;
  if (!jf::read_string(o, "contactId", c.contact_id, error) || !jf::read_string(o, "contactSource", source, error) ||
      !jf::read_string(o, "displayName", c.display_name, error) ||
      !jf::read_string(o, "firstName", c.first_name, error) || !jf::read_string(o, "lastName", c.last_name, error) ||
      !jf::read_string(o, "company", c.company, error) || !jf::read_string(o, "email", c.email, error) ||
      !jf::read_string(o, "groupName", c.group_name, error) || !jf::read_string(o, "avatarUrl", c.avatar_url, error) ||
      !jf::read_bool(o, "favorite", c.favorite, error)) {
    return false;
  }
  // Other sources are left out without an error: "exchange" gives an empty contact_source.
  if (source == "microsoft" || source == "google") c.contact_source = source;
  const Json* numbers = jf::find(o, "numbers");
  if (!numbers) return true;
  if (!numbers->is_array()) {
    error = "\"numbers\" is not a list.";
    return false;
  }
  for (const Json& element : *numbers) {
    if (!element.is_object()) continue;
    HostedContactNumber n;
    if (!read_number(element, n, error)) return false;
    if (!n.number.empty()) c.numbers.push_back(std::move(n));
  }
  return true;
}

// A tab name to show as it is: short, one line, not blank.
std::optional<std::string> tab_name(const Json& reply) {
  const Json* value = jf::find(reply, "cloudTabName");
  if (!value || !value->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value->get<std::string>());
  // The length is checked before trimming and in UTF-16 units, so 38 letters with two spaces on
  // either side, 42 in all, are refused.
  if (text.size() > 40) return std::nullopt;
  for (const QChar ch : text) {
    // Control characters are refused before trimming, so a tab at the very start or end also
    // rejects the name instead of being cut off.
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) return std::nullopt;
  }
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

}  // namespace

// Lenient about the outer shape, strict inside a contact: a reply that is not an object, or
// "contacts" that is not a list, gives an empty success.
Result<HostedContacts> parseHostedContacts(const nlohmann::json& reply_value) {
  HostedContacts out;
  if (!reply_value.is_object()) return out;
  const Json reply = reply_value;
  if (const Json* list = jf::find(reply, "contacts"); list && list->is_array()) {
    for (const Json& element : *list) {
      if (!element.is_object()) continue;
      HostedContact c;
      std::string error;
      // Fields are read before the id is checked, so a wrong type fails the reply even in a
      // contact that would be dropped for its empty id.
      if (!read_contact(element, c, error)) return contacts_error();
      if (!c.contact_id.empty()) out.contacts.push_back(std::move(c));
    }
  }
  std::stable_sort(out.contacts.begin(), out.contacts.end(), [](const HostedContact& a, const HostedContact& b) {
    return lowered(a.name()) < lowered(b.name());
  });
  std::vector<std::string> groups;
  std::set<std::string> seen;
  // Names are compared exactly, so "Sales" and "sales" are two groups; empty names are ignored.
  auto add = [&](const std::string& name) {
    if (!name.empty() && seen.insert(name).second) groups.push_back(name);
  };
  if (const Json* list = jf::find(reply, "groups"); list && list->is_array()) {
    for (const Json& g : *list) {
      if (g.is_string()) add(g.get<std::string>());
    }
  }
  // Runs after the contacts are sorted and after the reply's own groups. The stable sort below
  // keeps this order for names that differ only in case, so a "Sales" from "groups" stays ahead of
  // a contact's "sales".
  for (const auto& c : out.contacts) add(c.group_name);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
  out.group_names = std::move(groups);
  out.tab_name = tab_name(reply);
  return out;
}

// The address is used as it stands, so the same address with and without a closing slash makes two
// scopes with separate marks.
std::string hosted_scope(const std::optional<HostedProfile>& profile) {
  if (!profile) return "null|null";
  return profile->api_url + "|" + profile->extension_id;
}

AppServerContactsRepository::AppServerContactsRepository(HostedApiClient& api, DesktopListPreferences marks,
                                                         QObject* parent)
    : QObject(parent), api_(api), marks_(marks) {}

void AppServerContactsRepository::load(bool refresh, ResultCallback<HostedContacts> done) {
  if (refresh) load_.reset();
  if (load_) return load_->then(std::move(done));
  auto pending = Load::create();
  // Set before run() starts, so calls made meanwhile join this load.
  load_ = pending;
  pending->then(std::move(done));
  // A failure is not kept: the next call tries again.
  pending->then([this, guard = QPointer(this), pending](Result<HostedContacts> result) {
    // The comparison protects a newer load: if a refresh has replaced load_, the late failure of
    // the old one must not drop it.
    if (guard && !result.ok() && load_ == pending) load_.reset();
  });
  run(pending);
}

void AppServerContactsRepository::run(std::shared_ptr<Load> into) {
  api_.activeProfile([this, guard = QPointer(this), into](Result<std::optional<HostedProfile>> profile) {
    if (!guard) return;
    if (!profile.ok()) return into->complete(profile.error());
    if (!profile.value()) return into->complete(HostedContacts{});
    // Taken from the profile that the request is made for, so the marks fit these contacts even if
    // the active profile changes before the reply.
    const std::string scope = hosted_scope(profile.value());
    api_.getForProfile(*profile.value(), "/contacts", [this, guard, scope, into](JsonResult reply) {
      if (!guard) return;
      if (!reply.ok()) return into->complete(reply.error());
      Result<HostedContacts> contacts = parseHostedContacts(reply.value());
      if (!contacts.ok()) return into->complete(contacts.error());
      apply_marks(scope, std::move(contacts.value()), into);
    });
  });
}

void AppServerContactsRepository::apply_marks(const std::string& scope, HostedContacts contacts,
                                              std::shared_ptr<Load> into) {
  auto shared = std::make_shared<HostedContacts>(std::move(contacts));
  auto remaining = std::make_shared<size_t>(shared->contacts.size());
  // Without contacts no mark would be read and no callback would complete the load.
  if (*remaining == 0) return into->complete(*shared);
  for (size_t i = 0; i < shared->contacts.size(); ++i) {
    // The count starts at the full number, so marks that arrive at once cannot finish the load
    // early: with three contacts it runs 3, 2, 1, 0. A failed read returns before the countdown,
    // so zero is not reached and no success follows the error.
    marks_.read(scope, kFavoriteKind, shared->contacts[i].contact_id,
                [shared, remaining, i, into](Result<std::optional<int64_t>> mark) {
                  if (!mark.ok()) return into->complete(mark.error());
                  // A stored 1 sets the flag and a stored 0 clears it; without a mark the portal's
                  // flag stays.
                  if (mark.value()) shared->contacts[i].favorite = *mark.value() == 1;
                  if (--*remaining == 0) into->complete(*shared);
                });
  }
}

void AppServerContactsRepository::setFavorite(const std::string& contact_id, bool favorite, ResultCallback<Ok> done) {
  api_.activeProfile([this, guard = QPointer(this), contact_id, favorite,
                      done = std::move(done)](Result<std::optional<HostedProfile>> profile) {
    if (!guard) return;
    const std::string scope = hosted_scope(profile.ok() ? profile.value() : std::optional<HostedProfile>());
    marks_.write(scope, kFavoriteKind, contact_id, favorite ? 1 : 0, [this, guard, done](Status written) {
      // Drops the cached contacts, which still hold the old flag, so the next load lays the new
      // mark over a fresh reply. A failed write leaves them in place.
      if (guard && written.ok()) load_.reset();
      done(written.ok() ? Result<Ok>(Ok{}) : Result<Ok>(written.error()));
    });
  });
}

}  // namespace quillon::ui
