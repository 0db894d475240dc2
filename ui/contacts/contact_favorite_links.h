#pragma once

// Which local favorites stand for which source contact (a remote phone book
// entry, another local contact), the keys by which favorites are matched,
// and the one number a new favorite calls.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

class NativeUiSnapshotRepository;

// "device:" and the identifier, else "local:" and the id.
std::string favoriteSourceKey(const ContactSummary& contact);
// What a contact is known by in a list: its id, or for one merged in from
// elsewhere its identifier.
std::string contactListKey(const ContactSummary& contact);
// The digits of a phone number (a leading plus kept) without a sip:, sips:
// or tel: prefix; any other text lower-cased.
std::string favoriteNumberKey(const std::string& number);

class ContactFavoriteLinks {
 public:
  struct PendingLink {
    int64_t id = 0;
    std::string source;
    friend bool operator==(const PendingLink&, const PendingLink&) = default;
  };

  ContactFavoriteLinks() = default;
  ContactFavoriteLinks(const std::vector<ContactSummary>& local, const std::vector<ContactSummary>& outside);

  // The unlinked local contacts, then every outside contact.
  const std::vector<ContactSummary>& contacts() const { return contacts_; }
  const std::vector<int64_t>& linkedIds() const { return linked_ids_; }
  const std::vector<PendingLink>& pendingLinks() const { return pending_; }
  std::vector<ContactSummary> linkedContactsFor(const ContactSummary& contact) const;
  // The linked favorite whose favorite number has the number's key.
  std::optional<ContactSummary> favoriteFor(const ContactSummary& contact, const std::string& number) const;

 private:
  std::vector<ContactSummary> contacts_;
  std::vector<int64_t> linked_ids_;
  std::map<std::string, std::vector<ContactSummary>> linked_by_source_;
  std::vector<PendingLink> pending_;
};

// Records each pending link's source on its local contact, one after
// another; a failure is skipped. done runs when all are through.
void retainFavoriteSourceLinks(NativeUiSnapshotRepository& snapshots, const std::vector<ContactSummary>& local,
                               const ContactFavoriteLinks& links, std::function<void()> done = {});

// The contact's distinct phone numbers, its own number first.
std::vector<ContactDetail> favoriteContactNumbers(const ContactSummary& contact);

// An outside contact made of a remote phone book entry of the named source.
ContactSummary remotePhoneBookContact(const HostedContact& entry, const std::string& source);

// The saved local contact itself, else the favorite already linked to it
// for the number; none otherwise.
std::optional<ContactSummary> existingFavorite(const ContactFavoriteLinks& links, const ContactSummary& contact,
                                               const ContactDetail& number);

}  // namespace quillon::ui
