#pragma once

// Saving imported contacts one by one through the snapshot repository, with
// the groups they name. A failed run keeps its place: running the same
// session again goes on with the contact that failed and saves nothing twice.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/contacts/io/contact_csv.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {

// Contacts of a CSV file; with `replace`, the app's own local contacts that
// were there before are removed once every imported contact is saved.
// Until then each saved contact carries an import identifier of the session,
// so that the end (the identifiers dropped, the old contacts deleted) is one
// write, and an import the program never ended is removed at its next start.
class ContactImportSession {
 public:
  ContactImportSession(std::vector<ImportedContact> contacts, NativeUiSnapshotRepository& repository, bool replace);

  // on_progress runs after each saved contact.
  void run(std::function<void()> on_progress, Callback<Done> done);
  // For an import given up after a failure: what it saved stays, as
  // contacts of their own, and nothing is replaced.
  void keep_saved(Callback<Done> done = {});

  size_t saved() const { return state_->saved; }
  size_t total() const { return state_->contacts.size(); }

 private:
  struct State {
    std::vector<ImportedContact> contacts;
    NativeUiSnapshotRepository* repository = nullptr;
    bool replace = false;
    size_t saved = 0;
    std::optional<std::vector<int64_t>> to_remove;  // recorded at the first run
    std::set<int64_t> removed;
    bool running = false;
    std::string import_prefix;  // of the identifiers the saved contacts carry until the end
    bool finished = false;
  };
  std::shared_ptr<State> state_;
};

// Contacts of the Outlook companion, each with its import identifier: one
// imported before is counted, not saved again.
class MacContactImportSession {
 public:
  MacContactImportSession(std::vector<ImportedContact> contacts, NativeUiSnapshotRepository& repository,
                          std::string source_prefix, std::string group_name);

  void run(std::function<void()> on_progress, Callback<Done> done);

  size_t imported() const { return state_->imported; }
  size_t already_imported() const { return state_->already; }

 private:
  struct State {
    std::vector<ImportedContact> contacts;
    NativeUiSnapshotRepository* repository = nullptr;
    std::string prefix;
    std::string group;
    size_t imported = 0;
    size_t already = 0;
    bool running = false;
  };
  std::shared_ptr<State> state_;
};

// The group named exactly `name` in the snapshot, created when missing; gives
// its identifier, and the snapshot read again after a creation.
void resolve_contact_group(NativeUiSnapshotRepository& repository, std::shared_ptr<UiSnapshot> snapshot,
                           const std::string& name, Callback<std::string> done);

}  // namespace quillon::ui
