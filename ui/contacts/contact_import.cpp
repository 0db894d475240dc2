/*
 * Saves imported contacts one at a time through the repository, in runs that can be resumed after
 * a failure. A run marks its State as running, reads a fresh snapshot and then loops through
 * callbacks: find or create the groups, save a draft with their identifiers, advance a counter, go
 * on. The counters double as the position in the contact list, so they move only after a good
 * answer. Callbacks share the State, so a session object may go away during a run; the repository
 * is held by plain pointer and must outlive it.
 */
#include "ui/contacts/contact_import.h"

#include <QString>
#include <QUuid>

#include <algorithm>

#include "ui/contacts/io/outlook_contacts.h"

namespace quillon::ui {
namespace {

constexpr char kNothingToImport[] = "No contacts to import.";
constexpr char kGroupNotCreated[] = "Unable to create the contact group.";
constexpr char kContactNotSaved[] = "Unable to save the contact.";
constexpr char kInvalidMacImport[] = "Invalid Mac contact import.";
// Kept in step with the native program's prefix for a running file import.
constexpr char kFileImportPrefix[] = "csv-import:";

// Runs body until it stops calling its `next`: the pending `next` keeps the
// loop alive, and nothing is left once the loop ends.
void repeat(std::function<void(std::function<void()> next)> body) {
  // The function refers to itself only weakly, because a strong pointer stored inside it would be
  // a cycle that is never freed. Once repeat returns, only a `next` still held by some callback
  // keeps it.
  auto self = std::make_shared<std::function<void()>>();
  *self = [body = std::move(body), weak = std::weak_ptr<std::function<void()>>(self)] {
    // The lock succeeds because whoever calls the function, repeat itself or an earlier `next`,
    // holds a strong pointer during the call.
    std::shared_ptr<std::function<void()>> keep = weak.lock();
    body([keep] { (*keep)(); });
  };
  (*self)();
}

// The cache is dropped first so that the read reflects what was just saved. The result is a shared
// copy of its own, which resolve_contact_group can overwrite for all its holders.
void read_snapshot(NativeUiSnapshotRepository& repository, Callback<std::shared_ptr<UiSnapshot>> done) {
  repository.invalidate();
  repository.snapshot([done = std::move(done)](const Outcome<UiSnapshot>& outcome) {
    if (!outcome.ok()) return done(outcome.error());
    done(std::make_shared<UiSnapshot>(outcome.value()));
  });
}

// Identifiers of `names`' groups in order, each found or created.
void resolve_groups(NativeUiSnapshotRepository& repository, std::shared_ptr<UiSnapshot> snapshot,
                    std::shared_ptr<std::vector<std::string>> names, size_t next,
                    std::shared_ptr<std::vector<std::string>> identifiers, Callback<std::shared_ptr<UiSnapshot>> done) {
  // An empty list of names ends here at once, with no identifiers.
  if (next == names->size()) return done(snapshot);
  const std::string& name = (*names)[next];
  // The names are taken strictly in turn, so a group created for one is already in the snapshot
  // for the next: {"Work", "Work"} creates one group and gives its identifier twice.
  resolve_contact_group(repository, snapshot, name,
                        [&repository, snapshot, names, next, identifiers, done](const Outcome<std::string>& group) {
                          if (!group.ok()) return done(group.error());
                          identifiers->push_back(group.value());
                          resolve_groups(repository, snapshot, names, next + 1, identifiers, done);
                        });
}

// Neither the id nor the import identifier is taken over; each session sets the identifier itself
// afterwards.
ContactDraft draft_of(const ImportedContact& contact, std::vector<std::string> groups) {
  ContactDraft draft;
  draft.first_name = contact.draft.first_name;
  draft.last_name = contact.draft.last_name;
  draft.details = contact.draft.details;
  draft.image = contact.draft.image;
  draft.groups = std::move(groups);
  return draft;
}

// Wants a contact without an id whose identifier is the prefix plus something other than blanks:
// with prefix "p:", "p:7" passes and "p: " does not. The length is counted in UTF-16 units, as
// QString does.
bool valid_import_identifier(const ImportedContact& contact, const std::string& prefix) {
  if (contact.draft.id != 0 || !contact.draft.import_identifier) return false;
  const std::string& identifier = *contact.draft.import_identifier;
  // The prefix comparison has to stay first: it proves the identifier is at least as long as the
  // prefix, without which the substr below could throw.
  return identifier.compare(0, prefix.size(), prefix) == 0 &&
         QString::fromStdString(identifier).size() <= kImportIdentifierMaxLength &&
         identifier.find('\0') == std::string::npos &&
         !QString::fromStdString(identifier.substr(prefix.size())).trimmed().isEmpty();
}

// Marks the session's run as under way; the callback it gives ends it, drops
// the snapshot cache and answers `done`.
template <class State>
Callback<Done> begin_run(const std::shared_ptr<State>& state, Callback<Done> done) {
  state->running = true;
  return [state, done = std::move(done)](const Outcome<Done>& outcome) {
    // Cleared before `done` is called, so that `done` may start the next run itself. The cache is
    // dropped after a failure too, since some contacts may already be saved.
    state->running = false;
    state->repository->invalidate();
    done(outcome);
  };
}

}  // namespace

void resolve_contact_group(NativeUiSnapshotRepository& repository, std::shared_ptr<UiSnapshot> snapshot,
                           const std::string& name, Callback<std::string> done) {
  // The comparison is exact, so "Work" and "work" are two groups; the first match wins.
  for (const GroupSummary& group : snapshot->groups) {
    if (group.name == name) return done(group.identifier);
  }
  // Saving gives only the numeric id, while drafts name groups by identifier, so the snapshot is
  // read again to learn it.
  repository.save_group(name, 0, [&repository, snapshot, done](const Outcome<int64_t>& saved) {
    if (!saved.ok()) return done(saved.error());
    const int64_t id = saved.value();
    read_snapshot(repository, [snapshot, id, done](const Outcome<std::shared_ptr<UiSnapshot>>& read) {
      if (!read.ok()) return done(read.error());
      *snapshot = *read.value();
      // The snapshot was overwritten in place, so later lookups through the same pointer find the
      // new group without creating it again.
      for (const GroupSummary& group : snapshot->groups) {
        if (group.id == id) return done(group.identifier);
      }
      done(UiError::state(kGroupNotCreated));
    });
  });
}

ContactImportSession::ContactImportSession(std::vector<ImportedContact> contacts,
                                           NativeUiSnapshotRepository& repository, bool replace)
    : state_(std::make_shared<State>()) {
  state_->contacts = std::move(contacts);
  state_->repository = &repository;
  state_->replace = replace;
  // Made once per session and kept over repeated runs, so a contact tried again carries the same
  // identifier as the first time.
  state_->import_prefix = kFileImportPrefix + QUuid::createUuid().toString(QUuid::Id128).toStdString() + ":";
}

void ContactImportSession::keep_saved(Callback<Done> done) {
  const std::shared_ptr<State> state = state_;
  // During a run, after the end or with nothing saved there is nothing to do, and the answer is
  // success.
  if (state->running || state->finished || state->saved == 0) {
    if (done) done(Done{});
    return;
  }
  // The empty list means no old contact is deleted. After a failure `finished` stays false, so the
  // call can be repeated.
  state->repository->finish_contact_import(state->import_prefix, {}, [state, done](const Outcome<Done>& ended) {
    if (ended.ok()) state->finished = true;
    if (done) done(ended);
  });
}

void ContactImportSession::run(std::function<void()> on_progress, Callback<Done> done) {
  const std::shared_ptr<State> state = state_;
  // Refusals come before begin_run, whose callback would otherwise clear the `running` flag of the
  // run under way.
  if (state->running) return done(UiError::state("An import is running."));
  if (state->contacts.empty()) return done(UiError::state(kNothingToImport));
  auto finish = begin_run(state, std::move(done));
  read_snapshot(*state->repository, [state, on_progress = std::move(on_progress), finish](
                                        const Outcome<std::shared_ptr<UiSnapshot>>& read) {
    if (!read.ok()) return finish(read.error());
    const std::shared_ptr<UiSnapshot> snapshot = read.value();
    // Recorded only once: on a repeated run the snapshot also holds contacts this session has
    // saved, and listing those would delete them at the end. The list is set even without
    // `replace`, because the end step reads it.
    if (!state->to_remove) {
      state->to_remove.emplace();
      for (const ContactSummary& c : snapshot->contacts) {
        if (state->replace && c.id > 0 && c.identifier.empty()) state->to_remove->push_back(c.id);
      }
    }
    // Saves the contact at `saved`, then the next; removes the old ones at the end.
    repeat([state, snapshot, on_progress, finish](std::function<void()> next) {
      NativeUiSnapshotRepository& repository = *state->repository;
      // `saved` is both count and index: with three contacts, 0 to 2 are saved and 3 leads to the
      // end step.
      if (state->saved == state->contacts.size()) {
        if (state->finished) return finish(Done{});
        std::vector<int64_t> pending;
        for (int64_t id : *state->to_remove) {
          if (!state->removed.count(id)) pending.push_back(id);
        }
        // Called with an empty list too, since this step also ends the import identifiers.
        repository.finish_contact_import(state->import_prefix, pending,
                                         [state, pending, finish](const Outcome<Done>& ended) {
                                           if (!ended.ok()) return finish(ended.error());
                                           state->removed.insert(pending.begin(), pending.end());
                                           state->finished = true;
                                           finish(Done{});
                                         });
        return;
      }
      const ImportedContact& contact = state->contacts[state->saved];
      auto names = std::make_shared<std::vector<std::string>>(contact.group_names());
      auto identifiers = std::make_shared<std::vector<std::string>>();
      resolve_groups(repository, snapshot, names, 0, identifiers,
                     [state, identifiers, on_progress, finish, next](const Outcome<std::shared_ptr<UiSnapshot>>& r) {
                       if (!r.ok()) return finish(r.error());
                       ContactDraft draft = draft_of(state->contacts[state->saved], *identifiers);
                       // A save whose answer was lost is found again, not made twice.
                       draft.import_identifier = state->import_prefix + std::to_string(state->saved);
                       state->repository->save(
                           draft, [state, on_progress, finish, next](const Outcome<int64_t>& id) {
                             if (!id.ok()) return finish(id.error());
                             if (id.value() < 1) return finish(UiError::state(kContactNotSaved));
                             // Counted before on_progress, which may read saved(), and before
                             // next(), which takes the contact at the new position.
                             ++state->saved;
                             if (on_progress) on_progress();
                             next();
                           });
                     });
    });
  });
}

MacContactImportSession::MacContactImportSession(std::vector<ImportedContact> contacts,
                                                 NativeUiSnapshotRepository& repository, std::string source_prefix,
                                                 std::string group_name)
    : state_(std::make_shared<State>()) {
  state_->contacts = std::move(contacts);
  state_->repository = &repository;
  state_->prefix = std::move(source_prefix);
  state_->group = std::move(group_name);
}

void MacContactImportSession::run(std::function<void()> on_progress, Callback<Done> done) {
  const std::shared_ptr<State> state = state_;
  if (state->running) return done(UiError::state("An import is running."));
  // All contacts are checked before anything is written, so one bad identifier saves none of them,
  // and the later dereferences rely on this. An empty list passes and ends as a success, unlike in
  // the file import.
  for (const ImportedContact& contact : state->contacts) {
    if (!valid_import_identifier(contact, state->prefix)) return done(UiError::argument(kInvalidMacImport));
  }
  auto finish = begin_run(state, std::move(done));
  read_snapshot(*state->repository, [state, on_progress = std::move(on_progress), finish](
                                        const Outcome<std::shared_ptr<UiSnapshot>>& read) {
    if (!read.ok()) return finish(read.error());
    const std::shared_ptr<UiSnapshot> snapshot = read.value();
    // The identifiers show what can be skipped before saving; the ids show afterwards whether a
    // save gave back a contact that was already there.
    auto known_imports = std::make_shared<std::set<std::string>>();
    auto known_ids = std::make_shared<std::set<int64_t>>();
    for (const ContactSummary& c : snapshot->contacts) {
      if (!c.import_identifier.empty()) known_imports->insert(c.import_identifier);
      known_ids->insert(c.id);
    }
    repeat([state, snapshot, known_imports, known_ids, on_progress, finish](std::function<void()> again) {
      // Each contact handled adds one to exactly one of the counters, so the sum is the next
      // index: 2 imported and 1 already there lead to index 3, also in a repeated run.
      const size_t next = state->imported + state->already;
      if (next == state->contacts.size()) return finish(Done{});
      const ImportedContact& contact = state->contacts[next];
      const std::string& identifier = *contact.draft.import_identifier;
      // Holding `again` here keeps the loop alive while a save is pending. Progress is reported
      // for skipped contacts as well.
      const auto advance = [on_progress, again] {
        if (on_progress) on_progress();
        again();
      };
      // Checked before the group is resolved, so a run that finds every contact known creates no
      // group.
      if (known_imports->count(identifier)) {
        ++state->already;
        return advance();
      }
      resolve_contact_group(
          *state->repository, snapshot, state->group,
          [state, next, known_imports, known_ids, finish, advance](const Outcome<std::string>& group) {
            if (!group.ok()) return finish(group.error());
            const ImportedContact& current = state->contacts[next];
            ContactDraft draft = draft_of(current, {group.value()});
            draft.import_identifier = current.draft.import_identifier;
            state->repository->save(draft, [state, next, known_imports, known_ids, finish,
                                            advance](const Outcome<int64_t>& id) {
              if (!id.ok()) return finish(id.error());
              if (id.value() < 1) return finish(UiError::state(kContactNotSaved));
              // A save may answer with the id of an existing contact; that one counts as already
              // there, not as imported.
              ++(known_ids->count(id.value()) ? state->already : state->imported);
              known_ids->insert(id.value());
              // Lets a later contact in the same list with the same identifier be skipped.
              known_imports->insert(*state->contacts[next].draft.import_identifier);
              advance();
            });
          });
    });
  });
}

}  // namespace quillon::ui
