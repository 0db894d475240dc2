// Attaching a registration session, restoring its state, and the end of a
// session.

#include "sip/simple/simple_store.h"
#include "storage/account_loader.h"

namespace quillon::sip {
namespace {

bool eligible(const storage::SipAccount& account) { return !account.hosted_profile && account.push_token.empty(); }

// The line breaks keep neighbouring fields apart, so "ab" with "c" differs from "a" with "bc". The
// password is not part of the identity.
std::string account_identity(const storage::SipAccount& account) {
  return account.username + "\n" + account.sip_domain() + "\n" + account.server_host() + "\n" + account.transport +
         "\n" + std::to_string(account.sip_port);
}

SimpleEvent start_action(const std::string& kind, int32_t status) {
  SimpleEvent action;
  action.kind = kind;
  action.status = status;
  action.content_type = "text/plain;charset=utf-8";
  return action;
}

}  // namespace

// Takes db_mutex before queue_mutex. The inner block releases the queue lock, while the database
// stays locked for the reads that follow.
void SimpleStore::attach_session(const storage::SipAccount& account) {
  std::lock_guard db_lock(db_mutex);
  bool failed = false;
  {
    std::lock_guard queue_lock(queue_mutex);
    const int32_t profile = account.profile_id;
    if (eligible(account)) {
      attached_profiles.insert(profile);
      PublicationState& publication = publication_states[profile];
      const std::string identity = account_identity(account);
      // A new entry has an empty identity and so counts as changed. Attaching again with the same
      // identity keeps the unsupported mark; a new server, port or user clears it.
      if (publication.identity != identity) {
        publication.identity = identity;
        publication.unsupported = false;
      }
    }
    // A message queued while no session was attached must not stay pending
    // for ever: it fails like one left at the end of a session.
    failed = fail_queue(profile, action_queues[profile]);
  }
  if (failed) writer_wake.notify_one();
  if (eligible(account)) queue_session_start(account);
}

// Queues the presence action first, then one watch for each stored subscription the account may
// use. Hosted profiles get neither.
void SimpleStore::queue_session_start(const storage::SipAccount& account) {
  if (hosted_profile_active() || account.hosted_profile) return;
  current_profile = account.profile_id;
  if (presence_allowed(account)) queue_action(start_action("presence", stored_presence_state()));
  // Runs before the query so that the loop reads the table as the sync left it.
  sync_watches(account);
  PreparedStatement rows =
      prepare_statement(db, "SELECT Uri,Event FROM SipWatches WHERE ProfileId=?", {std::to_string(account.profile_id)});
  int count = 0;
  const bool busy_lamp = busy_lamp_allowed(account);
  const bool presence = presence_allowed(account);
  while (next_row(rows.get())) {
    const std::string event = column_text(rows.get(), 1);
    // Dialog watches depend on the busy lamp permission, all other events on presence.
    if (!(event == "dialog" ? busy_lamp : presence)) continue;
    SimpleEvent watch = start_action("watch", 1);
    watch.uri = column_text(rows.get(), 0);
    watch.body = event;
    queue_action(std::move(watch));
    ++count;
  }
  log("SIP presence subscriptions loaded=" + std::to_string(count));
}

// Loads the primary account anew on each call. Exceptions are logged and become false, so callers
// cannot tell a failure from presence being disallowed.
bool SimpleStore::refresh_presence() {
  try {
    std::lock_guard lock(db_mutex);
    storage::SipAccount account;
    std::string error;
    if (!storage::load_primary_sip_account(database_file(), account, error)) return false;
    if (account.hosted_profile || !presence_allowed(account)) return false;
    current_profile = account.profile_id;
    return queue_action(start_action("presence", stored_presence_state()));
  } catch (const std::exception&) {
    log("SIP presence could not be refreshed");
    return false;
  }
}

}  // namespace quillon::sip
