// Watches of a profile, kept in step with the contacts' marks.

#include <map>
#include <set>

#include "sip/simple/message_peer.h"
#include "sip/simple/simple_store.h"

namespace quillon::sip {
namespace {

// Upper bound for the watches of one profile, tested before each insertion.
constexpr size_t kWatchLimit = 96;

using WatchKey = std::pair<std::string, std::string>;  // address, event package

// Describes one change to a watch as a queued action: the address travels in uri and the event
// package in body.
SimpleEvent watch_action(const std::string& kind, const WatchKey& key) {
  SimpleEvent action;
  action.kind = kind;
  action.uri = key.first;
  action.body = key.second;
  action.status = 1;
  action.content_type = "text/plain;charset=utf-8";
  return action;
}

}  // namespace

// Compares the watches the contacts call for with the rows in SipWatches, then deletes and inserts
// the difference. Each change to a row is paired with a queued action. With nothing changed it
// writes and queues nothing, so it can be called on every poll.
void SimpleStore::sync_watches(const storage::SipAccount& account) {
  // Set before the hosted check, so the current profile is recorded for hosted accounts too,
  // although their watches are not touched.
  current_profile = account.profile_id;
  if (account.hosted_profile) return;
  const std::string profile = std::to_string(account.profile_id);
  // If neither feature is allowed, wanted stays empty and the profile's existing watches are all
  // removed below.
  const bool busy_lamp = busy_lamp_allowed(account);
  const bool presence = presence_allowed(account);

  // Keyed by address and event package, so two contacts with the same number share one watch,
  // which takes the name of the row read last.
  std::map<WatchKey, std::string> wanted;
  {
    // Each contact's number: the favourite's chosen number (lowest Id) when
    // it is a favourite without presence, else its primary number (highest
    // PrimaryDetail, then lowest Id). The numbers are ranked once: the
    // contact tables have no index on PersonModelId, and a lookup per
    // contact would scan every number each time.
    PreparedStatement contacts = prepare_statement(
        db,
        "WITH numbers AS (SELECT PersonModelId,Id,FavoriteDetail,row_number() OVER (PARTITION BY PersonModelId "
        "ORDER BY PrimaryDetail DESC,Id) AS primary_rank,row_number() OVER (PARTITION BY PersonModelId ORDER BY "
        "FavoriteDetail DESC,Id) AS favorite_rank FROM PersonDetail WHERE DetailType=0) "
        "SELECT coalesce(p.FirstName,'')||' '||coalesce(p.LastName,''),d.Detail,p.BusyLamp,p.PresenceEnabled,"
        "coalesce(p.Favorite,0) FROM PersonModels p JOIN numbers n ON n.PersonModelId=p.Id AND n.primary_rank=1 "
        "LEFT JOIN numbers f ON f.PersonModelId=p.Id AND f.favorite_rank=1 AND f.FavoriteDetail=1 AND p.Favorite=1 "
        "AND p.PresenceEnabled<>1 JOIN PersonDetail d ON d.Id=coalesce(f.Id,n.Id) WHERE (p.BusyLamp=1 OR "
        "p.PresenceEnabled=1) AND coalesce(p.XmppJid,'')='' AND (p.PresenceEnabled<>1 OR p.BuddyProfileId=0 OR "
        "p.BuddyProfileId=?)",
        {profile});
    while (next_row(contacts.get())) {
      std::string target;
      std::string error;
      // A number that cannot be normalized costs only this contact its watch, not the whole sync.
      if (!normalize_message_target(column_text(contacts.get(), 1), account, target, error)) continue;
      const std::string name = column_text(contacts.get(), 0);
      const std::string blf = column_text(contacts.get(), 2);
      const std::string buddy = column_text(contacts.get(), 3);
      const std::string favorite = column_text(contacts.get(), 4);
      // One contact gives at most one watch: presence rules out the busy lamp. A favourite with
      // BusyLamp=1 and no presence gives "dialog", a buddy gives "presence".
      if (blf == "1" && buddy != "1" && favorite == "1" && busy_lamp) wanted[{target, "dialog"}] = name;
      if (buddy == "1" && presence) wanted[{target, "presence"}] = name;
    }
  }
  // Read completely before the first change, so no SELECT is open on SipWatches while its rows are
  // deleted and inserted.
  std::set<WatchKey> present;
  {
    PreparedStatement rows = prepare_statement(db, "SELECT Uri,Event FROM SipWatches WHERE ProfileId=?", {profile});
    while (next_row(rows.get())) present.insert({column_text(rows.get(), 0), column_text(rows.get(), 1)});
  }
  // Removals are queued before additions.
  for (const WatchKey& key : present) {
    if (wanted.count(key) != 0) continue;
    execute("DELETE FROM SipWatches WHERE ProfileId=? AND Uri=? AND Event=?", {profile, key.first, key.second});
    queue_action(watch_action("unwatch", key));
  }
  // The map is sorted by address, so at the limit the later addresses go without a watch.
  for (const auto& [key, name] : wanted) {
    if (present.count(key) != 0) continue;
    if (present.size() >= kWatchLimit) continue;
    execute("INSERT INTO SipWatches(ProfileId,Uri,Event,Name) VALUES(?,?,?,?)", {profile, key.first, key.second, name});
    // Counts the new watch towards the limit for the next round of the loop.
    present.insert(key);
    queue_action(watch_action("watch", key));
  }
}

}  // namespace quillon::sip
