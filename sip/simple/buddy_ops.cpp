// The presence list of an account and its own presence state.

#include <stdexcept>

#include "sip/simple/message_peer.h"
#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {
namespace {

constexpr size_t kLargestPhotoHex = 4194304;

void require_presence(SimpleCommand& c) {
  if (!c.store.presence_allowed(c.account)) throw std::runtime_error("IM & Presence is not enabled");
}

// A contact of the profile (or of no profile) with a number that is the
// target; "" when none.
std::string contact_with_address(SimpleCommand& c, const std::string& target) {
  PreparedStatement rows = prepare_statement(
      c.store.connection(),
      "SELECT PersonModelId,Detail FROM PersonDetail WHERE DetailType=0 AND PersonModelId IN (SELECT Id FROM "
      "PersonModels WHERE BuddyProfileId=0 OR BuddyProfileId=?) ORDER BY Id",
      {c.profile_text});
  while (next_row(rows.get())) {
    std::string normalized;
    std::string error;
    if (normalize_message_target(column_text(rows.get(), 1), c.account, normalized, error) && normalized == target) {
      return column_text(rows.get(), 0);
    }
  }
  return {};
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode_photo(const std::string& hex, std::string& bytes) {
  if (hex.size() > kLargestPhotoHex || hex.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit_value(hex[i]);
    const int low = hex_digit_value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::string existing_buddy(SimpleCommand& c, const std::string& id) {
  return c.store.query_text(
      "SELECT Id FROM PersonModels WHERE Id=? AND PresenceEnabled=1 AND (BuddyProfileId=0 OR BuddyProfileId=?)",
      {id, c.profile_text});
}

}  // namespace

std::string add_buddy(SimpleCommand& c) {
  SimpleStore& s = c.store;
  require_presence(c);
  const std::string address = trim_text(c.value("address"));
  const std::string name = trim_text(c.value("name"));
  std::string target;
  std::string error;
  if (!normalize_message_target(address, c.account, target, error)) throw std::runtime_error(error);
  if (address.empty() || address.size() > 512 || name.size() > 256) {
    throw std::runtime_error("Enter a valid SIP address and display name");
  }
  std::string id = contact_with_address(c, target);
  {
    ImmediateTransaction transaction(s.connection());
    if (!id.empty()) {
      s.execute("UPDATE PersonModels SET PresenceEnabled=1 WHERE Id=?", {id});
      if (!name.empty()) s.execute("UPDATE PersonModels SET FirstName=?,LastName='' WHERE Id=?", {name, id});
    } else {
      const std::string identifier = s.query_text("SELECT lower(hex(randomblob(16)))");
      s.execute(
          "INSERT INTO PersonModels (FirstName,LastName,ContactIdentifier,Favorite,BusyLamp,PresenceEnabled) VALUES "
          "(?,'',?,0,0,1)",
          {name.empty() ? address : name, identifier});
      id = s.query_text("SELECT last_insert_rowid()");
      s.execute(
          "INSERT INTO PersonDetail (PersonModelId,DetailName,Detail,DetailType,PrimaryDetail) VALUES (?,2,?,0,1)",
          {id, address});
    }
    s.execute("UPDATE PersonModels SET BuddyProfileId=?,Favorite=0,BusyLamp=0 WHERE Id=?", {c.profile_text, id});
    transaction.commit();
  }
  s.sync_watches(c.account);
  return "{\"contactId\":" + id + "}";
}

std::string save_buddy(SimpleCommand& c) {
  SimpleStore& s = c.store;
  require_presence(c);
  std::string id = c.value("id", "0");
  const std::string address = c.value("address");
  const std::string name = c.value("name", address);
  bool photo_given = false;
  std::string photo;
  const std::string photo_type = s.query_text("SELECT json_type(?,'$.imageHex')", {c.text});
  if (!photo_type.empty()) {
    photo_given = true;
    if (photo_type != "text" || !decode_photo(c.value("imageHex"), photo)) {
      throw std::runtime_error("Invalid buddy photo");
    }
  }
  std::string target;
  std::string error;
  if (!normalize_message_target(address, c.account, target, error)) throw std::runtime_error(error);
  if (id != "0") {
    // The row's own id: the request's text may be any spelling SQLite
    // reads as that number ("+1", 1.0).
    id = existing_buddy(c, id);
    if (id.empty()) throw std::runtime_error("Buddy no longer exists");
  } else {
    const std::string found = contact_with_address(c, target);
    if (!found.empty()) id = found;
  }
  {
    sqlite3* db = s.connection();
    ImmediateTransaction transaction(db);
    if (id == "0") {
      s.execute(
          "INSERT INTO PersonModels(FirstName,LastName,ContactIdentifier,Favorite,PresenceEnabled,BusyLamp) "
          "VALUES(?,'',lower(hex(randomblob(16))),0,1,0)",
          {name});
      id = std::to_string(sqlite3_last_insert_rowid(db));
    } else {
      s.execute("UPDATE PersonModels SET FirstName=?,LastName='',PresenceEnabled=1,BusyLamp=0,Favorite=0 WHERE Id=?",
                {name, id});
    }
    const std::string detail = s.query_text(
        "SELECT Id FROM PersonDetail WHERE PersonModelId=? AND DetailType=0 ORDER BY PrimaryDetail DESC,Id LIMIT 1",
        {id});
    if (!detail.empty()) {
      s.execute("UPDATE PersonDetail SET Detail=? WHERE Id=?", {address, detail});
    } else {
      s.execute("INSERT INTO PersonDetail(PersonModelId,Detail,DetailName,DetailType,PrimaryDetail) VALUES(?,?,2,0,1)",
                {id, address});
    }
    s.execute("UPDATE PersonModels SET BuddyProfileId=?,Favorite=0,BusyLamp=0 WHERE Id=?", {c.profile_text, id});
    if (photo_given) {
      PreparedStatement update = prepare_statement(db, "UPDATE PersonModels SET Image=?1 WHERE Id=?2");
      if (photo.empty()) {
        sqlite3_bind_null(update.get(), 1);
      } else {
        sqlite3_bind_blob64(update.get(), 1, photo.data(), photo.size(), SQLITE_TRANSIENT);
      }
      sqlite3_bind_int64(update.get(), 2, std::stoll(id));
      while (next_row(update.get())) {
      }
    }
    transaction.commit();
  }
  s.sync_watches(c.account);
  s.log_line("SIP presence buddy saved");
  return "{\"id\":" + id + "}";
}

std::string delete_buddy(SimpleCommand& c) {
  SimpleStore& s = c.store;
  require_presence(c);
  const std::string id = c.value("id", "0");
  if (existing_buddy(c, id).empty()) throw std::runtime_error("Buddy no longer exists");
  {
    ImmediateTransaction transaction(s.connection());
    s.execute("DELETE FROM PersonGroup WHERE GroupPersonModelId=?", {id});
    s.execute("DELETE FROM PersonDetail WHERE PersonModelId=?", {id});
    s.execute("DELETE FROM PersonModels WHERE Id=?", {id});
    transaction.commit();
  }
  s.sync_watches(c.account);
  s.log_line("SIP presence buddy deleted");
  return "{\"id\":" + s.query_text("SELECT json_quote(CASE WHEN ?1 GLOB '[0-9]*' AND ?1 NOT GLOB '*[^0-9]*' THEN "
                                   "CAST(?1 AS INTEGER) ELSE ?1 END)",
                                   {id}) +
         "}";
}

std::string set_presence(SimpleCommand& c) {
  SimpleStore& s = c.store;
  require_presence(c);
  const int64_t state = whole_number(c.value("state"), -1);
  if (state < 0 || state > 6) throw std::runtime_error("Invalid presence state");
  s.execute("UPDATE Config SET lastPresenceState=?", {std::to_string(state)});
  s.clear_publication_unsupported(c.profile);
  SimpleEvent action;
  action.kind = "presence";
  action.status = static_cast<int32_t>(state);
  action.content_type = "text/plain;charset=utf-8";
  s.queue_action(std::move(action));
  return "{}";
}

}  // namespace quillon::sip
