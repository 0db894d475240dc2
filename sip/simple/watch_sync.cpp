// Watches of a profile, kept in step with the contacts' marks.

#include <map>
#include <set>

#include "sip/simple/message_peer.h"
#include "sip/simple/simple_store.h"

namespace quillon::sip {
namespace {

constexpr size_t kWatchLimit = 96;

using WatchKey = std::pair<std::string, std::string>;  // address, event package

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

void SimpleStore::sync_watches(const storage::SipAccount& account) {
  current_profile = account.profile_id;
  if (account.hosted_profile) return;
  const std::string profile = std::to_string(account.profile_id);
  const bool busy_lamp = busy_lamp_allowed(account);
  const bool presence = presence_allowed(account);

  std::map<WatchKey, std::string> wanted;
  {
    PreparedStatement contacts = prepare_statement(
        db,
        "SELECT coalesce(p.FirstName,'')||' '||coalesce(p.LastName,''),d.Detail,p.BusyLamp,p.PresenceEnabled,"
        "coalesce(p.Favorite,0) FROM PersonModels p JOIN PersonDetail d ON d.Id=coalesce((SELECT Id FROM "
        "PersonDetail WHERE PersonModelId=p.Id AND DetailType=0 AND FavoriteDetail=1 AND p.Favorite=1 AND "
        "p.PresenceEnabled<>1 ORDER BY Id LIMIT 1),(SELECT Id FROM PersonDetail WHERE PersonModelId=p.Id AND "
        "DetailType=0 ORDER BY PrimaryDetail DESC,Id LIMIT 1)) WHERE (p.BusyLamp=1 OR p.PresenceEnabled=1) AND "
        "coalesce(p.XmppJid,'')='' AND (p.PresenceEnabled<>1 OR p.BuddyProfileId=0 OR p.BuddyProfileId=?)",
        {profile});
    while (next_row(contacts.get())) {
      std::string target;
      std::string error;
      if (!normalize_message_target(column_text(contacts.get(), 1), account, target, error)) continue;
      const std::string name = column_text(contacts.get(), 0);
      const std::string blf = column_text(contacts.get(), 2);
      const std::string buddy = column_text(contacts.get(), 3);
      const std::string favorite = column_text(contacts.get(), 4);
      if (blf == "1" && buddy != "1" && favorite == "1" && busy_lamp) wanted[{target, "dialog"}] = name;
      if (buddy == "1" && presence) wanted[{target, "presence"}] = name;
    }
  }
  std::set<WatchKey> present;
  {
    PreparedStatement rows = prepare_statement(db, "SELECT Uri,Event FROM SipWatches WHERE ProfileId=?", {profile});
    while (next_row(rows.get())) present.insert({column_text(rows.get(), 0), column_text(rows.get(), 1)});
  }
  for (const WatchKey& key : present) {
    if (wanted.count(key) != 0) continue;
    execute("DELETE FROM SipWatches WHERE ProfileId=? AND Uri=? AND Event=?", {profile, key.first, key.second});
    queue_action(watch_action("unwatch", key));
  }
  for (const auto& [key, name] : wanted) {
    if (present.count(key) != 0) continue;
    if (present.size() >= kWatchLimit) continue;
    execute("INSERT INTO SipWatches(ProfileId,Uri,Event,Name) VALUES(?,?,?,?)", {profile, key.first, key.second, name});
    present.insert(key);
    queue_action(watch_action("watch", key));
  }
}

}  // namespace quillon::sip
