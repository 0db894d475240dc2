// kill -9 at random moments of each store's writes. A child process writes
// to the store without end, noting in a journal what it began and what it
// was told was done; after each kill the database must open, pass
// integrity_check, and hold each write whole or not at all, and the hosted
// chat's files must parse and hold the state before a write or after it.
//
//   store_kill_bench [--rounds N] [--store NAME] [--max-ms N] [--before]
//   store_kill_bench --full-disk   (root: a small tmpfs that fills)
//   store_kill_bench --import-lock N   (how long a contact import holds the database)
//   store_kill_bench --checks   (the checkers on states they must never pass)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/bench_support.h"
#include "engine/core/calls.h"
#include "engine/core/engine.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "ui/messaging/hosted/hosted_message_stores.h"
#include "xmpp/runtime/runtime_impl.h"

namespace {

using namespace quillon;
using namespace std::chrono_literals;

using bench::query;

// The first value of a query as text, so callers compare with strings such as "0", "1" or "ok". It
// also fetches names and other texts, not only counts.
std::string count(const std::string& path, const std::string& text) { return bench::query_value(path, text); }

// The child's record of its progress. It holds a plain FILE pointer that stays open until the
// process is killed.
struct Journal {
  std::FILE* file = nullptr;
  void note(const std::string& line) {
    // The flush hands each line to the kernel before the child goes on. SIGKILL loses what is
    // still in the process's own buffer, but not what was already written to the file, so a "D"
    // line the child passed is there for the parent to read.
    std::fputs((line + "\n").c_str(), file);
    std::fflush(file);
  }
};

// Lines in the order the child noted them. The checks depend on this order: the last line tells
// which write was under way at the kill.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// "D key" lines: writes the child was told were done.
std::vector<std::string> done(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // Drops the two characters of the mark and keeps the rest whole, so "D conv-1 77-5" gives
    // "conv-1 77-5".
    if (line.starts_with("D ")) out.push_back(line.substr(2));
  }
  return out;
}

// Lets a unique_ptr own the C handle. The children loop until they are killed, so this runs only
// for engines in the parent process.
struct EngineDeleter {
  void operator()(qv_engine* e) const { qv_engine_destroy(e); }
};

// The pointer owns the engine. A caller that ignores the result starts the engine and destroys it
// again in one statement, which import_check uses as a restart.
std::unique_ptr<qv_engine, EngineDeleter> create_engine(const std::string& db) {
  qv_engine_config config{16, QV_ENGINE_CONFIG_VERSION, db.c_str()};
  return std::unique_ptr<qv_engine, EngineDeleter>(qv_engine_create(&config));
}

// The process number of the child. The database is kept from round to round, so names need a part
// that differs between children whose counters all start at 0.
std::string tag() { return std::to_string(::getpid()); }

// --before: the call journal is not read at the next start and the
// provisioning apply runs without its batch, as the program did before.
bool g_before = false;

// --- The stores -----------------------------------------------------------

constexpr int kDetails = 5;

// Saves one new contact after another, each with a photo, five details and a group. These parts
// have to arrive together, so a kill in the middle of a save shows up as a contact with some of
// them missing.
void contacts_child(const std::string& db, Journal& journal) {
  auto engine = create_engine(db);
  // 4000 hex digits make 2000 bytes, the length contacts_check expects of the stored image.
  const std::string photo(4000, 'a');
  for (int i = 0;; ++i) {
    const std::string name = "c" + tag() + "-" + std::to_string(i);
    std::string json = R"({"firstName":")" + name + R"(","imageHex":")" + photo + R"(","details":[)";
    for (int d = 0; d < kDetails; ++d) json += (d ? "," : "") + std::string(R"({"value":")") + name + "-" + std::to_string(d) + "\"}";
    json += R"(],"groups":["g)" + std::to_string(i % 3) + "\"]}";
    journal.note("B " + name);
    // A positive result is the only sign of success. A refused save leaves its "B" without a "D",
    // and the check then makes no demand for that name.
    if (qv_engine_save_contact_full(engine.get(), json.c_str()) > 0) journal.note("D " + name);
  }
}

// Looks at all contacts in the database, also those of earlier rounds, for missing parts, then at
// this round's confirmed names. A contact that was begun but not confirmed may be there or not,
// but if it is there it must be complete.
std::string contacts_check(const std::string& db, const std::vector<std::string>& lines) {
  const std::string partial = count(db, "SELECT count(*) FROM PersonModels p WHERE FirstName LIKE 'c%' AND ((SELECT "
                                        "count(*) FROM PersonDetail d WHERE d.PersonModelId=p.Id)<>" +
                                            std::to_string(kDetails) + " OR length(Image)<>2000)");
  if (partial != "0") return partial + " contacts without all their details or their whole photo";
  for (const std::string& name : done(lines)) {
    if (count(db, "SELECT count(*) FROM PersonModels WHERE FirstName='" + name + "'") != "1") {
      return "a saved contact is missing or twice: " + name;
    }
  }
  return "";
}

// The import with replacement as the contacts screen runs it: each contact
// of the file saved under the import's own identifier, then one write that
// ends the import and deletes the contacts it replaces. --before: saved
// plainly and the old ones deleted one by one, as the program did before.
constexpr int kImportSize = 20;

// Runs one import after another, each replacing what the one before left. After a completed import
// the table holds exactly kImportSize contacts that all share one first name, "i" and the
// generation, and import_check relies on that.
void import_child(const std::string& db, Journal& journal) {
  auto engine = create_engine(db);
  for (int g = 0;; ++g) {
    const std::string generation = tag() + "-" + std::to_string(g);
    const std::string prefix = "csv-import:" + generation + ":";
    // Every stored contact is the app's own: the native snapshot gives none a device identifier.
    const std::string before = query(db, "SELECT Id FROM PersonModels");
    journal.note("B " + generation);
    for (int k = 0; k < kImportSize; ++k) {
      std::string json = R"({"firstName":"i)" + generation + R"(","lastName":")" + std::to_string(k) +
                         R"(","details":[{"value":"1)" + std::to_string(k) + R"("}])";
      // The object is still open here; the closing brace is added in the call below, so this field
      // can be left out with --before.
      if (!g_before) json += R"(,"importIdentifier":")" + prefix + std::to_string(k) + '"';
      qv_engine_save_contact_full(engine.get(), (json + "}").c_str());
    }
    std::string replaced;
    // The query gives each row ended by a semicolon, and the loop needs that last one too. With
    // "4;5;" the first pass finds end 1, takes "4" and moves to 2; the second takes "5" and moves
    // to 4, the size, where the loop stops. The ids become "4,5". An empty table skips the loop
    // and gives the list "[]".
    for (size_t from = 0; from < before.size();) {
      const size_t end = before.find(';', from);
      const std::string id = before.substr(from, end - from);
      if (g_before) qv_engine_delete_contact(engine.get(), std::stoll(id));
      replaced += (replaced.empty() ? "" : ",") + id;
      from = end + 1;
    }
    // The one write that makes the new contacts count and the old ones go. Only when it returns 0
    // is the generation noted as done; otherwise the next generation starts without a "D" line.
    if (!g_before && qv_engine_finish_contact_import(engine.get(), prefix.c_str(), ("[" + replaced + "]").c_str()) != 0) {
      continue;
    }
    journal.note("D " + generation);
  }
}

// Accepts exactly one whole import: the last confirmed one, or the one begun after it if its last
// write was committed but the kill came before the "D" line.
std::string import_check(const std::string& db, const std::vector<std::string>& lines) {
  // A kill between two saves leaves the old 20 contacts and some new ones side by side. The counts
  // below can only come out right if this start clears away the unfinished import, so it must come
  // before them.
  if (!g_before) create_engine(db);  // the next start
  const std::string generations = count(db, "SELECT count(DISTINCT FirstName) FROM PersonModels");
  const std::string rows = count(db, "SELECT count(*) FROM PersonModels");
  const std::vector<std::string> ended = done(lines);
  // Empty only while no import has ended yet.
  if (rows == "0") return ended.empty() ? "" : "an import confirmed was lost, no contact left: " + ended.back();
  // One distinct first name and 20 rows. An import stopped after 5 saves and never cleaned up
  // would give 25 contacts of 2 imports.
  if (generations != "1" || rows != std::to_string(kImportSize)) {
    return "half an import: " + rows + " contacts of " + generations + " imports";
  }
  const std::string present = count(db, "SELECT substr(FirstName,2) FROM PersonModels LIMIT 1");
  // With the lines "D 7-0", "B 7-1" both 7-0 and 7-1 may be present; with "D 7-1" last, only 7-1
  // may. If nothing was confirmed in this round, the import of an earlier round is accepted as
  // well.
  if (!ended.empty() && present != ended.back() && !(lines.back() == "B " + present)) {
    return "an import confirmed was lost: " + ended.back();
  }
  return "";
}

// Display name and user are the same, so history_check can look up the row by this one name.
sip::Address caller(const std::string& name) {
  sip::Address a;
  a.display_name = name;
  a.uri.user = name;
  a.uri.host = "127.0.0.1";
  return a;
}

// Plays calls from start to end through the engine's reporting functions, without a SIP stack. The
// engine object is made directly and needs only its database path.
void history_child(const std::string& db, Journal& journal) {
  qv_engine engine;
  engine.database_path = db;
  engine::SessionCallContext line;
  line.account_id = 1;
  line.line_label = "Work";
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int i = 0;; ++i) {
    const std::string id = tag() + "-" + std::to_string(i);
    const std::string name = "n" + id;
    // The call is reported before "S" is noted, so an "S" line proves that the report had
    // returned. A kill between the two leaves a call for which the check demands nothing.
    engine::report_incoming_call(engine, engine.first_worker, line, caller(name), id, false, false, false);
    journal.note("S " + name);
    // Pauses of 0 to 39 ms keep each call open for a while, so that kills also fall between the
    // writes, when a call is set up or active but has no final row yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    engine::report_call_state(engine, engine.first_worker, line, 3, 200, id, "Call active");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    engine::report_call_state(engine, engine.first_worker, line, 6, 200, id, "Call ended");
    journal.note("D " + name);
  }
}

// Each call noted as set up must have exactly one row after the restart, whether or not it had
// ended. The "D" lines play no part here; they only feed the number of confirmed writes.
std::string history_check(const std::string& db, const std::vector<std::string>& lines) {
  {
    // The block ends this engine before the rows are counted. Closing the journaled calls is what
    // turns a call cut off by the kill into a row; with --before that step is left out and such
    // calls are reported as missing.
    qv_engine engine;  // the next start
    engine.database_path = db;
    if (!g_before) engine::close_journaled_calls(engine);
  }
  // A kill between writing a call's row and clearing its journal entry could make the restart
  // write the row again. Names are unique per call, so two rows of one name mean just that.
  const std::string twice = count(db, "SELECT count(*) FROM (SELECT Name FROM CallSummaries GROUP BY Name HAVING "
                                      "count(*)>1)");
  if (twice != "0") return twice + " calls with two rows";
  for (const std::string& line : lines) {
    if (!line.starts_with("S ")) continue;
    if (count(db, "SELECT count(*) FROM CallSummaries WHERE Name='" + line.substr(2) + "'") != "1") {
      return "a call that was set up has no row: " + line.substr(2);
    }
  }
  return "";
}

// Saves buddies through the JSON command interface. It tells a refusal ("F") apart from a write
// cut off by the kill ("B" alone), because a child whose writes are all refused would otherwise
// pass the check with nothing stored.
void buddies_child(const std::string& db, Journal& journal) {
  auto engine = create_engine(db);
  // 20000 hex digits, hence 10000 bytes in the check.
  const std::string photo(20000, 'b');
  for (int i = 0;; ++i) {
    const std::string address = "b" + tag() + "x" + std::to_string(i);
    const std::string request = R"({"op":"saveBuddy","address":")" + address + R"(","imageHex":")" + photo + "\"}";
    journal.note("B " + address);
    // The reply belongs to the caller and is released with free after its text is copied. A null
    // reply becomes an empty text, which counts as a refusal.
    char* reply = qv_engine_sip_simple_command(engine.get(), request.c_str());
    const std::string text = reply != nullptr ? reply : "";
    std::free(reply);
    if (text.starts_with(R"({"id":)")) {
      journal.note("D " + address);
    } else {
      journal.note("F " + text);
    }
  }
}

// Refusals are looked at first, since they make the rest of the check say little. Then each stored
// buddy needs its whole photo and at least one detail, and each confirmed address must be there
// exactly once.
std::string buddies_check(const std::string& db, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.starts_with("F ")) return "the child's write was refused: " + line.substr(2, 120);
  }
  const std::string partial = count(db, "SELECT count(*) FROM PersonModels p WHERE FirstName LIKE 'b%' AND "
                                        "(length(Image)<>10000 OR NOT EXISTS(SELECT 1 FROM PersonDetail d WHERE "
                                        "d.PersonModelId=p.Id))");
  if (partial != "0") return partial + " buddies without their number or whole photo";
  for (const std::string& address : done(lines)) {
    if (count(db, "SELECT count(*) FROM PersonModels WHERE FirstName='" + address + "'") != "1") {
      return "a saved buddy is missing or twice: " + address;
    }
  }
  return "";
}

// Overwrites one row again and again. Every field is derived from the counter, so a row mixed from
// two saves can be recognised: save 7 writes "l7", "v7", "t7" and five flags of 1.
void preferences_child(const std::string& db, Journal& journal) {
  auto engine = create_engine(db);
  for (int i = 0;; ++i) {
    const std::string n = std::to_string(i);
    journal.note("B " + n);
    // Zero means saved. The flags are the counter's parity, so two neighbouring saves differ in
    // every column.
    if (qv_engine_save_preferences(engine.get(), i % 2, i % 2, ("l" + n).c_str(), ("v" + n).c_str(),
                                   ("t" + n).c_str(), i % 2, i % 2, i % 2) == 0) {
      journal.note("D " + n);
    }
  }
}

// Reads the row back with the letter in front of each text removed. A whole save 7 reads
// "7|7|7|1|1|1|1|1;".
std::string preferences_check(const std::string& db, const std::vector<std::string>& lines) {
  const std::string row =
      query(db, "SELECT substr(language,2),substr(videoQuality,2),substr(TelecomMode,2),siplog,ShowFullScreenNotif,"
                "IncomingCallSounds,MessageSounds,CallWaitingSounds FROM Preferences ORDER BY Id LIMIT 1");
  const std::vector<std::string> written = done(lines);
  // The first column names the save the row claims to hold, and all others are measured against
  // it. An empty result or one that is not all digits means that no child's save is in the row.
  const std::string n = row.substr(0, row.find('|'));
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) {
    // The row as the database was made: right only while no save was confirmed.
    return written.empty() ? "" : "confirmed saves lost, the row holds none: " + row;
  }
  const std::string bit = std::to_string(std::stoi(n) % 2);
  const std::string whole = n + "|" + n + "|" + n + "|" + bit + "|" + bit + "|" + bit + "|" + bit + "|" + bit + ";";
  if (row != whole) return "preferences of two saves: " + row;
  // A higher number than the last confirmed one is right: the save after it may have been
  // committed just before the kill. Only a lower number means that a confirmed save is gone.
  if (!written.empty() && std::stoi(n) < std::stoi(written.back())) return "a confirmed save was lost";
  return "";
}

// Applies an account, its settings and the operator code as one storage batch, so that a kill
// leaves all three or none. Each round uses new user names, so accounts pile up over the rounds
// and the check covers them all.
void provisioning_child(const std::string& db, Journal& journal) {
  qv_engine engine;
  engine.database_path = db;
  for (int i = 0;; ++i) {
    const std::string user = "u" + tag() + "x" + std::to_string(i);
    journal.note("B " + user);
    // If the batch cannot be opened nothing may be written, as the three writes would then stand
    // alone. The counter moves on and the next user is tried.
    if (!g_before && qv_engine_begin_storage_batch(&engine) != 0) continue;
    const int64_t profile =
        qv_engine_save_provisioned_account(&engine, user.c_str(), user.c_str(), "secret", "pbx.example", "", "", "UDP", 5060);
    // The chain stops at the first write that fails, and the settings need the profile id the
    // first write returned. The result then decides whether the batch is kept or dropped.
    const bool ok = profile > 0 && qv_engine_apply_portal_settings(&engine, profile, R"({"srtp":"Enabled"})") == 0 &&
                    qv_engine_save_provisioning_policy(&engine, ("OP" + user).c_str()) == 0;
    if (g_before) {
      if (ok) journal.note("D " + user);
    } else if (qv_engine_end_storage_batch(&engine, ok ? 1 : 0) == 0 && ok) {
      journal.note("D " + user);
    }
  }
}

// Looks for halves in both directions, accounts without settings and settings without an account,
// then for an operator code that belongs to another apply, and last for confirmed accounts that
// are gone.
std::string provisioning_check(const std::string& db, const std::vector<std::string>& lines) {
  // The settings table comes with the first settings stored.
  const bool settings = count(db, "SELECT count(*) FROM sqlite_master WHERE name='ProvisionedAccountSettings'") == "1";
  // A query that names a missing table fails, so the table's existence is asked first. Without the
  // table no account can have settings, and each account there is counts as bare.
  const std::string bare = count(db, settings ? "SELECT count(*) FROM SIPAccounts a WHERE NOT EXISTS(SELECT 1 FROM "
                                                "ProvisionedAccountSettings p WHERE p.ProfileId=a.ProfileId)"
                                              : "SELECT count(*) FROM SIPAccounts");
  if (bare != "0") return bare + " accounts without their settings";
  const std::string orphans =
      settings ? count(db, "SELECT count(*) FROM ProvisionedAccountSettings p WHERE NOT EXISTS(SELECT 1 FROM "
                           "SIPAccounts a WHERE a.ProfileId=p.ProfileId)")
               : "0";
  if (orphans != "0") return orphans + " settings rows without their account";
  const std::string last = count(db, "SELECT Username FROM SIPAccounts ORDER BY Id DESC LIMIT 1");
  // The code is stored last in each apply and overwritten by the next, so it must belong to the
  // newest account: user "u12x3" needs "OPu12x3". Without any account there is nothing to compare.
  if (!last.empty() && count(db, "SELECT operatorcode FROM Config") != "OP" + last) {
    return "the operator code is not the last apply's";
  }
  for (const std::string& user : done(lines)) {
    if (count(db, "SELECT count(*) FROM SIPAccounts WHERE Username='" + user + "'") != "1") {
      return "a confirmed apply is missing: " + user;
    }
  }
  return "";
}


// The XMPP runtime's store, called as its worker calls it when the client
// reports a message or a room event, or the UI sends a command; no server.
struct XmppStore {
  xmpp::Runtime::Impl runtime;
  // Opens the file without the create flag, so it must have been made by prepare beforehand. The
  // calls below all name profile 1, which is why that account is entered as running here.
  explicit XmppStore(const std::string& db) {
    sqlite3_open_v2(db.c_str(), &runtime.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_busy_timeout(runtime.db, 3000);
    runtime.running[1] = "me@localhost";
  }
};

constexpr char kXmppRoom[] = "team@conference.localhost";
const std::string kXmppText(1000, 'x');

// Kind 0 a chat message, 1 a room message, 2 the carbon of one sent from
// another device; again: the same message given once more, as a
// reconnect's archive catch-up or a room's history on joining gives it.
void deliver(xmpp::Runtime::Impl& r, int kind, const std::string& key, bool again = false) {
  // The key stands in front of the long text, so the check can rebuild the exact text from the key
  // and compare the whole of it.
  const std::string text = key + " " + kXmppText;
  const char* stamp = "2020-01-01T00:00:00Z";
  // A repeat takes another way in than the first delivery for kinds 0 and 2: the archive call
  // names sender and receiver, so a chat message goes from ann to me and a message sent from the
  // phone goes from me to ann. The key stays the same, and by it the store has to recognise the
  // message.
  switch (kind) {
    case 0:
      if (again) r.on_archived_message(1, "ann@localhost/desk", "me@localhost", text, key, stamp);
      if (!again) r.on_message(1, "ann@localhost/desk", text, "id-" + key, key);
      break;
    // Room messages use the same call both times; only the time stamp tells history from a live
    // message, which has an empty one.
    case 1: r.on_group_message(1, kXmppRoom, "ann", text, key, again ? stamp : ""); break;
    default:
      if (again) r.on_archived_message(1, "me@localhost/phone", "ann@localhost", text, key, stamp);
      if (!again) r.on_sent_carbon(1, "ann@localhost", text, key);
      break;
  }
}

// Delivers the three kinds in turn and now and then one message a second time. The calls report no
// result here, so "D" means that the call returned and the message must be stored by then.
void xmpp_messages_child(const std::string& db, Journal& journal) {
  XmppStore store(db);
  std::string previous;
  for (int i = 0;; ++i) {
    // An entry is the kind, a space and the key, for example "1 m812-7". The digit at the front
    // and the key from position 2 are all that is needed to deliver it again, here and in the
    // check.
    const std::string entry = std::to_string(i % 3) + " m" + tag() + "-" + std::to_string(i);
    journal.note("B " + entry);
    deliver(store.runtime, entry[0] - '0', entry.substr(2));
    journal.note("D " + entry);
    // Every few messages the archive repeats the one before.
    if (i % 4 == 3) deliver(store.runtime, previous[0] - '0', previous.substr(2), true);
    // Set at the end of every pass, so the first repeat, at i = 3, already has the message of i =
    // 2 to give again.
    previous = entry;
  }
}

// A message the kill interrupted is delivered once more and from then on must be present exactly
// once, like the confirmed ones. This catches both a lost message and one stored twice because the
// store did not know it had it.
std::string xmpp_messages_check(const std::string& db, const std::vector<std::string>& lines) {
  std::vector<std::string> stored = done(lines);
  if (!lines.empty() && lines.back().starts_with("B ")) {
    // The next connect: the server gives the message again, whether or not
    // it was stored before the kill.
    XmppStore store(db);
    // At most one message can be open, the last line's, because the child delivers them one by
    // one.
    const std::string entry = lines.back().substr(2);
    deliver(store.runtime, entry[0] - '0', entry.substr(2), true);
    stored.push_back(entry);
  }
  // The same stanza id from the same sender in one conversation is a duplicate. The conversation
  // and the sender are part of the key, so equal ids elsewhere do not count.
  const std::string twice = count(db, "SELECT count(*) FROM (SELECT 1 FROM TextMessage GROUP BY MessageSummaryId,"
                                      "StanzaId,RemoteUser HAVING count(*)>1)");
  if (twice != "0") return twice + " messages stored twice";
  for (const std::string& entry : stored) {
    const std::string key = entry.substr(2);
    // Compares the full text as well as the id, so a message stored under its key with another
    // text is reported as missing.
    if (count(db, "SELECT count(*) FROM TextMessage WHERE StanzaId='" + key + "' AND Text='" + key + " " + kXmppText +
                      "'") != "1") {
      return "a delivered message is missing: " + key;
    }
  }
  // The summary repeats what the message rows say and must be written together with them. The
  // unread count has to equal the number of incoming messages, as nothing in this run marks any as
  // read. The last text is that of the newest date, with the higher Id deciding between equal
  // dates.
  const std::string summaries = count(
      db, "SELECT count(*) FROM MessageSummaries m WHERE IsXmpp=1 AND (coalesce(newMsgCnt,0)<>(SELECT count(*) FROM "
          "TextMessage t WHERE t.MessageSummaryId=m.Id AND t.Incoming=1) OR coalesce(Text,'')<>coalesce((SELECT Text "
          "FROM TextMessage t WHERE t.MessageSummaryId=m.Id ORDER BY julianday(t.Date) DESC,t.Id DESC LIMIT 1),''))");
  if (summaries != "0") return summaries + " conversations whose unread count or last text is not their messages'";
  return "";
}

// A room's steps and what its row says after each: invitation shown,
// invitation pending, rejoin, left by the user, gone from the server, and
// its conversation archived ("-" without one).
const std::map<std::string, std::string>& room_states() {
  // Six characters per state. "001000" is a joined room: no invitation shown or pending, to be
  // rejoined, neither left nor deleted, its conversation not archived. "000101" is one the user
  // left, with the conversation archived. "join" equals "invite" because asking to join changes
  // nothing in the row until the room reports the joining.
  static const std::map<std::string, std::string> states = {
      {"invite", "11000-"}, {"decline", "00000-"}, {"join", "11000-"},  {"joined", "001000"}, {"message", "001000"},
      {"leave", "000101"},  {"rejoin", "000000"},  {"rejoined", "001000"}, {"gone", "000011"},
  };
  return states;
}

// Glues the flags together in the order room_states uses; the two must be changed together. The
// coalesce is needed because joining a NULL to text in SQL makes the whole result NULL, and a room
// without a conversation would have no state at all. A room without a row gives an empty text.
std::string room_state(const std::string& db, const std::string& room) {
  return count(db, "SELECT (InvitedBy<>'')||EXISTS(SELECT 1 FROM XmppInvitations i WHERE i.ProfileId=1 AND "
                   "i.Kind='room' AND i.Jid=r.Jid AND i.Pending=1)||Rejoin||LeftByUser||DeletedOnServer||coalesce(("
                   "SELECT IsArchived FROM MessageSummaries m WHERE m.IsXmpp=1 AND m.IsGroupChat=1 AND "
                   "m.XmppProfileId=1 AND m.Jid=r.Jid),'-') FROM XmppRooms r WHERE ProfileId=1 AND Jid='" +
                       room + "'");
}

// Each room: an invitation, then declined (every fourth) or accepted,
// joined, a message, left, joined again, and every fourth gone from the
// server. The UI's commands go through the dispatcher as the program's.
void xmpp_rooms_child(const std::string& db, Journal& journal) {
  XmppStore store(db);
  xmpp::Runtime::Impl& r = store.runtime;
  for (int i = 0;; ++i) {
    const std::string room = "r" + tag() + "-" + std::to_string(i) + "@conference.localhost";
    // The second half of a command. The caller puts the operation in front, for example
    // {"op":"leaveRoom, and the closing quote comes from here.
    const std::string command = R"(","profileId":1,"jid":")" + room + "\"}";
    // Wraps each write in its "B" and "D" lines, so that no step can be run without being noted.
    // The step names must be keys of room_states, as the check looks them up with at().
    const auto step = [&](const std::string& name, const std::function<void()>& write) {
      journal.note("B " + room + " " + name);
      write();
      journal.note("D " + room + " " + name);
    };
    step("invite", [&] { r.record_invitation(1, "room", room, "ann@localhost", "Plans", "", ""); });
    // Of each four rooms the fourth is declined and ends here, the third is later gone from the
    // server, and the first two stay rejoined.
    if (i % 4 == 3) {
      step("decline", [&] { r.dispatch(R"({"op":"declineRoom)" + command); });
      continue;
    }
    step("join", [&] { r.join_room(1, room, "me", false, {}); });  // the invitation accepted
    step("joined", [&] { r.on_room_joined(1, room); });
    step("message", [&] { r.on_group_message(1, room, "ann", "hello " + room, "g-" + room, ""); });
    step("leave", [&] { r.dispatch(R"({"op":"leaveRoom)" + command); });
    step("rejoin", [&] { r.join_room(1, room, "me", false, {}); });
    step("rejoined", [&] { r.on_room_joined(1, room); });
    if (i % 4 == 2) step("gone", [&] { r.on_room_existence(1, room, false); });
  }
}

// Replays the journal to learn where each room stood at the kill, then accepts only the state
// before or after the step that was open. A state in between means that a step was written in
// parts.
std::string xmpp_rooms_check(const std::string& db, const std::vector<std::string>& lines) {
  // Per room: the state after its last finished step, and the step begun
  // after it, if any.
  std::map<std::string, std::pair<std::string, std::string>> rooms;
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ', 2);
    const std::string room = line.substr(2, space - 2);
    const std::string name = line.substr(space + 1);
    if (!rooms.count(room)) order.push_back(room);
    // References into the map, so the branches below change the stored pair. A "D" clears the open
    // step, and only the room the child was working on at the kill can still have one.
    auto& [finished, begun] = rooms[room];
    if (line.starts_with("B ")) {
      begun = name;
    } else {
      finished = name;
      begun.clear();
    }
  }
  for (const std::string& room : order) {
    const auto& [finished, begun] = rooms[room];
    const std::string now = room_state(db, room);
    // A room with no finished step may have no row yet, hence the empty text. With no open step
    // both states are the same, and just that one is accepted.
    const std::string before = finished.empty() ? "" : room_states().at(finished);
    const std::string after = begun.empty() ? before : room_states().at(begun);
    if (now != before && now != after) {
      return "a room half written: " + room + " " + now + " between " + (finished.empty() ? "nothing" : finished) +
             " (" + before + ") and " + (begun.empty() ? "nothing" : begun) + " (" + after + ")";
    }
    // Once the message step is finished, each later step must leave the message in place, so
    // leaving a room or its end on the server must not remove it. Declined rooms never had one.
    const bool messaged = finished == "message" || finished == "leave" || finished == "rejoin" ||
                          finished == "rejoined" || finished == "gone";
    if (messaged && count(db, "SELECT count(*) FROM TextMessage WHERE StanzaId='g-" + room + "'") != "1") {
      return "a room's stored message is missing or twice: " + room;
    }
  }
  return "";
}

// The hosted team chat's files: the conversation cache and the outbox, in
// the application support folder beside the database.
std::string hosted_folder(const std::string& db) {
  // Beside the database file, inside the temporary folder, so a fault can remove it together with
  // the database.
  return (std::filesystem::path(db).parent_path() / "hosted").string();
}

constexpr char kHostedScope[] = "portal|team|ext-100";
const std::string kHostedText(300, 'h');

// Shared by the writer and the check, so both agree on when an object is complete.
size_t hosted_rows(const std::string& key) { return key == "conversations" ? 60 : 300; }

// The conversation list and three threads, each written whole as the
// repository writes them after a fetch; every row carries its write.
void hosted_cache_child(const std::string& db, Journal& journal) {
  // Replaces four objects in turn, each large enough for its writing to take time. The files are
  // overwritten, never added to, so a kill must leave either the old content or the new.
  const ui::HostedConversationCache cache(hosted_folder(db));
  for (int i = 0;; ++i) {
    // i = 4 writes the conversation list, 5, 6 and 7 write conv-1, conv-2 and conv-3, and 8 the
    // list again.
    const std::string key = i % 4 == 0 ? "conversations" : "conv-" + std::to_string(i % 4);
    const std::string write = tag() + "-" + std::to_string(i);
    nlohmann::json rows = nlohmann::json::array();
    for (size_t n = 0; n < hosted_rows(key); ++n) {
      // Repeating the write's name in every row is what lets the check see rows of two writes in
      // one file.
      rows.push_back({{"conversationId", key}, {"sequence", n}, {"body", kHostedText}, {"write", write}});
    }
    nlohmann::json object = {{"rows", rows}};
    if (key == "conversations") object["names"] = {{"ext-101", "Ann"}, {"ext-102", "Ben"}};
    journal.note("B " + key + " " + write);
    cache.write(kHostedScope, key, object);
    journal.note("D " + key + " " + write);
  }
}

// The write a cached object holds, or why it is not whole.
std::string cached_write(const nlohmann::json& object, const std::string& key) {
  // Failures begin with "!" so the caller can tell them from a write's name, which begins with the
  // digits of a process number.
  const auto rows = object.find("rows");
  if (rows == object.end() || !rows->is_array() || rows->size() != hosted_rows(key)) return "!rows";
  std::set<std::string> writes;
  // A whole object gives one distinct name. Rows of two writes give two, and rows without a name
  // add an empty one.
  for (const auto& row : *rows) writes.insert(row.value("write", ""));
  if (writes.size() != 1) return "!writes";
  if (key == "conversations" && !object.contains("names")) return "!names";
  return *writes.begin();
}

// First every cache file has to parse, then each object named in the journal is read through the
// cache itself and compared with the last finished write and the one begun after it.
std::string hosted_cache_check(const std::string& db, const std::vector<std::string>& lines) {
  const ui::HostedConversationCache cache(hosted_folder(db));
  // The kill may come before the first write has made the folder, and iterating over a missing
  // folder would throw.
  if (std::filesystem::exists(cache.folder())) {
    for (const auto& file : std::filesystem::directory_iterator(cache.folder())) {
      if (file.path().extension() != ".json") continue;  // a kill's .tmp is never read
      std::ifstream in(file.path());
      // With exceptions turned off, a broken file gives a discarded value, which is not an object
      // and so is reported with its name.
      const nlohmann::json object = nlohmann::json::parse(in, nullptr, false);
      if (!object.is_object()) return "a cache file does not parse: " + file.path().filename().string();
    }
  }
  std::map<std::string, std::pair<std::string, std::string>> keys;  // key: last written, begun after it
  for (const std::string& line : lines) {
    const size_t space = line.find(' ', 2);
    // The key ends at the space: "B conv-1 77-5" belongs to conv-1 and its write is 77-5. The
    // references change the pair in the map.
    auto& [finished, begun] = keys[line.substr(2, space - 2)];
    (line.starts_with("B ") ? begun : finished) = line.substr(space + 1);
    if (line.starts_with("D ")) begun.clear();
  }
  for (const auto& [key, writes] : keys) {
    // The read returns something that may be empty, and an empty text stands for nothing held.
    const auto object = cache.read(kHostedScope, key);
    const std::string held = object ? cached_write(*object, key) : "";
    if (held.starts_with("!")) return "a cached " + key + " not whole: " + held.substr(1);
    // Before any write of this round the file holds the last round's.
    if (held != writes.first && held != writes.second && !writes.first.empty()) {
      return "a cached " + key + " holds neither the write before nor after: " + held;
    }
  }
  return "";
}

// Sends as the repository makes them: the entry is written before the
// request goes out and removed once the server answered. At the start the
// entries an earlier run left are retried: each must give its stored id.
void hosted_outbox_child(const std::string& db, Journal& journal) {
  // Works in two parts: first it takes up what the last kill left in the file, then it queues and
  // completes messages of its own. A refusal or a wrong id is noted as "F" and makes the round a
  // fault.
  ui::HostedMessageOutbox outbox(hosted_folder(db));
  std::vector<ui::OutboxEntry> pending;
  {
    std::ifstream in(outbox.path());
    // A missing or unreadable file gives no array and so no entries to retry. The block around
    // this closes the file before the main loop begins.
    const nlohmann::json left = nlohmann::json::parse(in, nullptr, false);
    for (const auto& e : left.is_array() ? left : nlohmann::json::array()) {
      const std::string conversation = e.value("conversationId", ""), body = e.value("body", "");
      // Asks for the same conversation and body with another id on purpose. The outbox has to find
      // the stored entry and answer with its old id; if "a-new-id" came back, the server would
      // take the retry for a second message.
      const auto entry = outbox.prepare(kHostedScope, conversation, body, {}, "a-new-id");
      if (!entry.ok() || entry.value().client_message_id != e.value("clientMessageId", "")) {
        journal.note("F a retry got a new id: " + e.value("clientMessageId", ""));
        continue;
      }
      // Noted again in this round's journal, which was emptied before the start, so the check also
      // guards entries that earlier rounds left.
      journal.note("D q " + entry.value().client_message_id);
      pending.push_back(entry.value());
    }
  }
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int i = 0;; ++i) {
    const std::string id = "s" + tag() + "-" + std::to_string(i);
    journal.note("B q " + id);
    // The body starts with the new id, so no two messages are alike and each prepare has to make a
    // new entry, with exactly this id.
    const auto entry = outbox.prepare(kHostedScope, "conv-" + std::to_string(i % 3), id + " " + kHostedText, {}, id);
    if (!entry.ok() || entry.value().client_message_id != id) {
      journal.note("F prepare " + id + ": " + (entry.ok() ? entry.value().client_message_id : entry.error().message));
      continue;
    }
    journal.note("D q " + id);
    pending.push_back(entry.value());
    // With fewer than six waiting, about one pass in three goes on to complete a message; at six
    // it always does. So the queue stays short but is seldom empty when the kill comes.
    if (pending.size() < 6 && random() % 3 != 0) continue;
    // A copy, since the next line erases the entry from the list. Picking at random removes
    // entries from the middle of the file as well as from its ends.
    const ui::OutboxEntry sent = pending[random() % pending.size()];
    std::erase(pending, sent);
    // From here until "D c" the entry may be in the file or not, and the check accepts both.
    journal.note("B c " + sent.client_message_id);
    if (!outbox.complete(kHostedScope, sent.client_message_id).ok()) {
      journal.note("F complete " + sent.client_message_id);
      continue;
    }
    journal.note("D c " + sent.client_message_id);
  }
}

// Reads the file directly and compares the ids in it with the last mark of each message. Only
// finished steps bind: a queued message must be there and a removed one must not.
std::string hosted_outbox_check(const std::string& db, const std::vector<std::string>& lines) {
  const std::string path = ui::HostedMessageOutbox(hosted_folder(db)).path();
  std::map<std::string, int> held;
  // No file counts as an empty outbox. That is fine before the first entry, and if a message had
  // been confirmed the loop below reports it as lost.
  if (std::filesystem::exists(path)) {
    std::ifstream in(path);
    const nlohmann::json list = nlohmann::json::parse(in, nullptr, false);
    if (!list.is_array()) return "the outbox does not parse";
    std::set<std::string> keys;
    for (const auto& e : list) {
      if (!e.is_object()) return "the outbox holds a broken entry";
      ++held[e.value("clientMessageId", "")];
      // The insert fails for a key that was seen before. The key is compared apart from the id, so
      // the same message queued under two ids is found too.
      if (!keys.insert(e.value("key", "")).second) return "a queued message twice: " + e.value("key", "");
    }
  }
  // Per message its last line: "B q" being queued, "D q" queued, "B c"
  // being removed after its send, "D c" removed.
  std::map<std::string, std::string> last;
  for (const std::string& line : lines) {
    if (line.starts_with("F ")) return "the outbox refused the child: " + line.substr(2);
    // "D q s81-4" gives the mark "D q" and the id "s81-4". Later lines replace earlier ones, so a
    // message that was queued and then sent is judged by its sending alone.
    last[line.substr(4)] = line.substr(0, 3);
  }
  for (const auto& [id, mark] : last) {
    // Looked up with count first, so that asking for an unknown id does not add it to the map.
    const int n = held.count(id) ? held[id] : 0;
    if (n > 1) return "a queued message twice: " + id;
    if (mark == "D q" && n == 0) return "a queued message lost: " + id;
    if (mark == "D c" && n != 0) return "a sent message still queued: " + id;
  }
  return "";
}

// One row of the table below. The child writes until it is killed and is not expected to return;
// the check returns an empty text if all is well and otherwise the fault in words.
struct Store {
  const char* name;
  std::function<void(const std::string&, Journal&)> child;
  std::function<std::string(const std::string&, const std::vector<std::string>&)> check;
};

// The names are what --store matches, and prepare picks its set-up by them, so a renamed store
// must be changed there too.
const std::vector<Store>& stores() {
  static const std::vector<Store> all = {
      {"contacts", contacts_child, contacts_check},
      {"contact-import", import_child, import_check},
      {"call-history", history_child, history_check},
      {"sip-buddies", buddies_child, buddies_check},
      {"preferences", preferences_child, preferences_check},
      {"provisioning", provisioning_child, provisioning_check},
      {"xmpp-messages", xmpp_messages_child, xmpp_messages_check},
      {"xmpp-rooms", xmpp_rooms_child, xmpp_rooms_check},
      {"hosted-cache", hosted_cache_child, hosted_cache_check},
      {"hosted-outbox", hosted_outbox_child, hosted_outbox_check},
  };
  return all;
}

// The totals of one store over all its rounds, printed as one line of the table. If no temporary
// folder can be made it comes back with 0 rounds.
struct Outcome {
  int rounds = 0;
  int faults = 0;
  int writes = 0;  // confirmed by the children, all rounds
  std::map<std::string, int> kinds;
  std::string first;  // the first fault in full
  double seconds = 0;
};

// The first word group of a fault, so that faults of one kind count together.
std::string kind_of(const std::string& fault) {
  // "a queued message lost: s81-4" is counted as "a queued message lost". Fault texts should
  // therefore put ids and other changing parts after the colon.
  const size_t colon = fault.find(':');
  std::string out = colon == std::string::npos ? fault : fault.substr(0, colon);
  // Cuts a leading number, so "3 calls with two rows" and "1 calls with two rows" are one kind. A
  // text of nothing but digits and spaces is kept as it is.
  const size_t digits = out.find_first_not_of("0123456789 ");
  return out.substr(digits == std::string::npos ? 0 : digits);
}

// Makes the database and the rows a store's child needs before it can write. It runs before the
// first round and again after each fault, each time on a file that does not exist yet.
void prepare(const Store& store, const std::string& db) {
  std::string error;
  storage::open_app_database(db, error);
  const auto run_sql = [&db](const char* sql) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  };
  // The runtime calls and the queries of the XMPP stores all use profile 1, so the profile added
  // here has to be the first one in the table. The Config row is made if there is none, then
  // switched on.
  if (std::string(store.name).starts_with("xmpp-")) {
    run_sql(
        "INSERT INTO Config(xmppEnabled) SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM Config); UPDATE Config SET "
        "xmppEnabled=1; INSERT INTO XmppProfiles(AccountName,Jid,Domain) VALUES('Chat','me','localhost')");
    return;
  }
  if (std::string(store.name) != "sip-buddies") return;
  storage::SipAccountUpdate u;
  u.account_name = u.username = "alice";
  u.password = "secret";
  u.domain = "127.0.0.1";
  u.transport = "UDP";
  u.port = 5060;
  storage::save_sip_account(db, u, error);
  // The update sets the flag on a row that is there and the insert adds one where there is none,
  // so the flag is 1 either way.
  run_sql(
      "UPDATE Config SET imPresenceEnabled=1; INSERT INTO Config(imPresenceEnabled) SELECT 1 WHERE NOT "
      "EXISTS(SELECT 1 FROM Config)");
}

// Runs the rounds of one store: empty the journal, fork a child, kill it after a random time,
// check what it left. A round without a fault hands its database on to the next, so later kills
// hit a larger file with older data in it.
Outcome run_store(const Store& store, int rounds, int max_ms, std::mt19937& random) {
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
  // the X characters.
  char pattern[] = "/tmp/qv-store-kill-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return outcome;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "local" / "quillon");
  std::filesystem::create_directories(root / "roaming");
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  ::setenv("APPDATA", (root / "roaming").c_str(), 1);
  const std::string db = (root / "local" / "quillon" / "quillon-v2.sqlite3").string();
  std::string error;
  prepare(store, db);
  const std::string journal_path = (root / "journal").string();
  for (int r = 0; r < rounds; ++r) {
    // Each round is judged by its own journal only, while the database may still hold the writes
    // of earlier rounds.
    std::ofstream(journal_path, std::ios::trunc).close();
    // SQLite connections must not be carried across a fork. Each child function therefore opens
    // its own engine or store after this point, and the parent should hold none open here.
    const pid_t child = ::fork();
    if (child == 0) {
      Journal journal{std::fopen(journal_path.c_str(), "a")};
      store.child(db, journal);
      ::_exit(0);
    }
    // The random delay also covers the child's start, so short ones hit the opening of the store.
    // The range begins at 20, so --max-ms must not be lower than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, max_ms)(random)));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it is gone before the check: its locks are released and
    // nothing writes to the files any more.
    int status = 0;
    ::waitpid(child, &status, 0);
    ++outcome.rounds;
    const std::vector<std::string> lines = read_lines(journal_path);
    outcome.writes += static_cast<int>(done(lines).size());
    std::string fault;
    // From the general to the particular: the store's own check asks questions of the database and
    // can be trusted only once the file opens and its structure is sound.
    if (!storage::open_app_database(db, error)) {
      fault = "the database does not open: " + error;
    } else if (const std::string check = count(db, "PRAGMA integrity_check"); check != "ok") {
      fault = "integrity_check: " + check;
    } else {
      fault = store.check(db, lines);
    }
    if (!fault.empty()) {
      ++outcome.faults;
      ++outcome.kinds[kind_of(fault)];
      if (outcome.first.empty()) outcome.first = fault;
      // A fresh file: the next round's check is about the next kill only.
      std::filesystem::remove(db);
      // SQLite would take a rollback journal left beside a new file for that file's own, so it has
      // to go together with the database.
      std::filesystem::remove(db + "-journal");
      std::filesystem::remove_all(hosted_folder(db));
      prepare(store, db);
    }
  }
  std::filesystem::remove_all(root);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

// --full-disk (root): the data folder on a small tmpfs that is filled, then
// emptied again. Each step prints what it gave.
int full_disk() {
  char pattern[] = "/tmp/qv-full-disk-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  // Only the data folder becomes the small file system. The rest of the temporary folder stays on
  // the normal disk.
  const std::filesystem::path data = root / "local" / "quillon";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(root / "roaming");
  if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + data.string() + "'").c_str()) != 0) {
    std::printf("full disk: cannot mount a tmpfs (not root?)\n");
    return 1;
  }
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  ::setenv("APPDATA", (root / "roaming").c_str(), 1);
  const std::string db = (data / "quillon-v2.sqlite3").string();
  int faults = 0;
  // Prints each step and counts the failures without stopping, so one run shows all of them.
  const auto expect = [&faults](bool ok, const std::string& what) {
    std::printf("  %-4s %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++faults;
  };
  // Copies the engine's message into a buffer; a result of 1 or less is taken as no problem to
  // report.
  const auto problem = [](qv_engine* engine) {
    char buffer[1024] = {};
    return qv_engine_copy_storage_problem(engine, buffer, sizeof buffer) > 1 ? std::string(buffer) : "";
  };
  // The same three writes as provisioning_child, always as a batch. It is used before, during and
  // after the full disk to show that a refused apply leaves nothing behind and that a later one
  // works.
  const auto apply = [](qv_engine* engine, const std::string& user) {
    if (qv_engine_begin_storage_batch(engine) != 0) return false;
    const int64_t profile = qv_engine_save_provisioned_account(engine, user.c_str(), user.c_str(), "secret",
                                                               "pbx.example", "", "", "UDP", 5060);
    const bool ok = profile > 0 && qv_engine_apply_portal_settings(engine, profile, R"({"srtp":"Enabled"})") == 0 &&
                    qv_engine_save_provisioning_policy(engine, ("OP" + user).c_str()) == 0;
    return qv_engine_end_storage_batch(engine, ok ? 1 : 0) == 0 && ok;
  };
  {
    std::string error;
    storage::open_app_database(db, error);
    auto engine = create_engine(db);
    engine::SessionCallContext line;
    line.account_id = 1;
    expect(problem(engine.get()).empty(), "no storage problem at the start");
    expect(qv_engine_save_contact(engine.get(), 0, "Ann", "", "100") > 0, "contact Ann saved");
    expect(apply(engine.get(), "first"), "provisioning 'first' applied");
    // Ben's call begins while there is still room, so it can be journaled. Its end comes on the
    // full disk, and the row that cannot be written then is looked for later.
    engine::report_incoming_call(*engine, engine->first_worker, line, caller("Ben"), "b", false, false, false);
    // Fill the file system.
    {
      std::FILE* filler = std::fopen((data / "filler").c_str(), "w");
      const std::string block(65536, 'x');
      // Writes until a block no longer fits whole. The buffer left over is flushed by the close,
      // as far as there is room.
      while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
      }
      if (filler != nullptr) std::fclose(filler);
    }
    std::this_thread::sleep_for(5100ms);
    const std::string said = problem(engine.get());
    expect(!said.empty(), "storage problem said: " + said);
    // A negative result is expected here, the reverse of the save of Ann. The same save is made
    // again once the space is back.
    expect(qv_engine_save_contact(engine.get(), 0, "Cat", "", "200") < 0,
           "contact Cat refused: " + engine::engine_last_error(*engine));
    engine::report_call_state(*engine, engine->first_worker, line, 6, 487, "b", "Call ended");
    expect(count(db, "SELECT count(*) FROM CallSummaries") == "0", "the call's row could not be written");
    expect(!apply(engine.get(), "second"), "provisioning 'second' refused: " + engine::engine_last_error(*engine));
    expect(count(db, "PRAGMA integrity_check") == "ok", "integrity_check ok on the full disk");
    // Both queries join all names into one text, so a half-saved Cat would show as "Ann,Cat" and
    // not only as a wrong number.
    expect(count(db, "SELECT group_concat(FirstName) FROM PersonModels") == "Ann", "contacts as before: Ann");
    expect(count(db, "SELECT group_concat(Username) FROM SIPAccounts") == "first", "accounts as before: first");
    // Space returns.
    std::filesystem::remove(data / "filler");
    std::this_thread::sleep_for(5100ms);
    expect(problem(engine.get()).empty(), "no storage problem once space is back");
    expect(qv_engine_save_contact(engine.get(), 0, "Cat", "", "200") > 0, "contact Cat saved without a restart");
    engine::report_incoming_call(*engine, engine->first_worker, line, caller("Dan"), "d", false, false, false);
    engine::report_call_state(*engine, engine->first_worker, line, 6, 487, "d", "Call ended");
    // The inner query sorts the names so that the joined text is the same whichever row was
    // written first. Dan's call is the first one after the space came back, and Ben's row has to
    // arrive with it.
    expect(count(db, "SELECT group_concat(Name) FROM (SELECT Name FROM CallSummaries ORDER BY Name)") == "Ben,Dan",
           "the failed call's row came with the next call's: " +
               query(db, "SELECT Name FROM CallSummaries ORDER BY Name") + " left in the journal: " +
               query(db, "SELECT CallId FROM LiveCalls"));
    expect(apply(engine.get(), "second"), "provisioning 'second' applied without a restart");
    expect(count(db, "PRAGMA integrity_check") == "ok", "integrity_check ok");
  }
  // The engine is destroyed at the end of the block above; a file system with open files in it
  // would refuse to be unmounted.
  std::system(("umount '" + data.string() + "'").c_str());
  std::filesystem::remove_all(root);
  return faults == 0 ? 0 : 1;
}

// --import-lock N: a file of N contacts imported with replacement over N
// stored ones while calls end beside it: how long the import's last write
// holds the database, and the slowest call-history write meanwhile.
int import_lock(int size) {
  char pattern[] = "/tmp/qv-import-lock-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "local" / "quillon");
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  const std::string db = (root / "local" / "quillon" / "quillon-v2.sqlite3").string();
  std::string error;
  storage::open_app_database(db, error);
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  // The recursive query counts from 1 to size and makes "old1", "old2" and so on, each with one
  // detail. All of it is one transaction, which keeps the set-up short for large numbers.
  const std::string seed =
      "BEGIN;INSERT INTO PersonModels(FirstName,ContactIdentifier,Favorite) WITH RECURSIVE n(i) AS (SELECT 1 UNION "
      "ALL SELECT i+1 FROM n WHERE i<" + std::to_string(size) + ") SELECT 'old'||i,lower(hex(randomblob(16))),0 FROM n;"
      "INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) SELECT 1,'9'||Id,0,1,Id "
      "FROM PersonModels;COMMIT;";
  sqlite3_exec(handle, seed.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  const std::string before = query(db, "SELECT Id FROM PersonModels");
  std::string replaced;
  // Turns "1;2;3;" into "1,2,3", stepping past one semicolon at a time. As in import_child, the
  // last row must end in one too.
  for (size_t from = 0; from < before.size(); from = before.find(';', from) + 1) {
    replaced += (replaced.empty() ? "" : ",") + before.substr(from, before.find(';', from) - from);
  }

  auto engine = create_engine(db);
  // The two flags are all that both threads touch at the same time, hence atomic. The times and
  // the call counter belong to the history thread and are read only after the join.
  std::atomic<bool> stop{false};
  std::atomic<bool> finishing{false};
  double slowest_ms = 0, slowest_finishing_ms = 0;
  int calls = 0;
  std::thread history([&] {
    qv_engine writer;
    writer.database_path = db;
    engine::SessionCallContext line;
    line.account_id = 1;
    for (; !stop; ++calls) {
      const std::string id = "h" + std::to_string(calls);
      // Read before the call and tested again after it, so a call that began before the last write
      // and had to wait for it is counted with that write.
      const bool during = finishing;
      const auto t0 = std::chrono::steady_clock::now();
      engine::report_incoming_call(writer, writer.first_worker, line, caller(id), id, false, false, false);
      engine::report_call_state(writer, writer.first_worker, line, 6, 487, id, "Call ended");
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      slowest_ms = std::max(slowest_ms, ms);
      if (during || finishing) slowest_finishing_ms = std::max(slowest_finishing_ms, ms);
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  for (int k = 0; k < size; ++k) {
    // All identifiers share the prefix "csv-import:lock:", and by this prefix the finishing call
    // finds the contacts that belong to the import.
    const std::string json = R"({"firstName":"new","lastName":")" + std::to_string(k) +
                             R"(","details":[{"value":"1)" + std::to_string(k) +
                             R"("}],"importIdentifier":"csv-import:lock:)" + std::to_string(k) + "\"}";
    qv_engine_save_contact_full(engine.get(), json.c_str());
  }
  const auto saved = std::chrono::steady_clock::now();
  finishing = true;
  const int ended = qv_engine_finish_contact_import(engine.get(), "csv-import:lock:", ("[" + replaced + "]").c_str());
  const auto finished = std::chrono::steady_clock::now();
  // Lets the history thread go on a little before it is stopped. The finishing flag stays set, so
  // calls in this pause count towards the slowest one as well.
  std::this_thread::sleep_for(50ms);
  stop = true;
  history.join();
  const std::string rows = count(db, "SELECT count(*) FROM CallSummaries");
  std::printf("import of %d over %d: saves %.2f s, the last write %.1f ms (%s); contacts %s\n", size, size,
              std::chrono::duration<double>(saved - started).count(),
              std::chrono::duration<double, std::milli>(finished - saved).count(), ended == 0 ? "ok" : "failed",
              count(db, "SELECT count(*) FROM PersonModels WHERE FirstName='new'").c_str());
  std::printf("call-history writes beside it: %d, rows %s, slowest %.1f ms, slowest during the last write %.1f ms "
              "(busy timeout 3000 ms)\n",
              calls, rows.c_str(), slowest_ms, slowest_finishing_ms);
  std::filesystem::remove_all(root);
  // Success needs both: the import ended, and every call the thread made left a row, so none was
  // dropped while the database was held.
  return ended == 0 && rows == std::to_string(calls) ? 0 : 1;
}

// --checks: each checker given a state it must never pass, the journal of a
// round that confirmed writes; every one must report a fault. A kill cannot
// be made to land on these, so they are made by hand.
int checks() {
  char pattern[] = "/tmp/qv-store-checks-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "local" / "quillon");
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  ::setenv("APPDATA", (root / "roaming").c_str(), 1);
  const std::string db = (root / "local" / "quillon" / "quillon-v2.sqlite3").string();
  const auto run_sql = [&db](const std::string& sql) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  };
  // A state made by hand together with the journal that makes it wrong. The first two cases need
  // no making, as the new database with its confirmed writes missing is already the fault.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<std::string(const std::string&, const std::vector<std::string>&)> check;
    std::vector<std::string> lines;
  } cases[] = {
      {"contact-import: no contact left after a confirmed import", [] {}, import_check, {"B 1-0", "D 1-0"}},
      {"preferences: the row as made after confirmed saves", [] {}, preferences_check, {"B 0", "D 0", "B 1", "D 1"}},
      {"provisioning: a settings row without its account",
       [&] {
         // Makes a whole apply, then takes the account away. With no account left none can be
         // without settings, so the first test of provisioning_check finds 0 and the second must
         // find the one orphaned settings row.
         qv_engine engine;
         engine.database_path = db;
         const int64_t profile = qv_engine_save_provisioned_account(&engine, "u1", "u1", "secret", "pbx.example", "",
                                                                    "", "UDP", 5060);
         qv_engine_apply_portal_settings(&engine, profile, R"({"srtp":"Enabled"})");
         qv_engine_save_provisioning_policy(&engine, "OPu1");
         run_sql("DELETE FROM SIPAccounts");
       },
       provisioning_check,
       {}},
  };
  int faults = 0;
  for (Case& c : cases) {
    // Every case starts from a new database, so the state of one cannot make another fail for the
    // wrong reason.
    std::filesystem::remove(db);
    std::string error;
    storage::open_app_database(db, error);
    c.make();
    const std::string said = c.check(db, c.lines);
    // Turned round from the usual: an empty answer means that the checker let the bad state pass,
    // and that is the failure here.
    std::printf("  %-4s %s%s%s\n", said.empty() ? "FAIL" : "ok", c.what, said.empty() ? ": passed" : ": ", said.c_str());
    if (said.empty()) ++faults;
  }
  std::filesystem::remove_all(root);
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 100;
  int max_ms = 400;
  std::string only;
  // All options are read before any mode starts, so --before and the others work wherever they
  // stand on the command line.
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value is ignored when it is the last argument. Those that take one
    // step over it, so the value is not read as an option.
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--before") == 0) g_before = true;
    if (value && std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[++i]);
    if (value && std::strcmp(argv[i], "--max-ms") == 0) max_ms = std::atoi(argv[++i]);
    if (value && std::strcmp(argv[i], "--store") == 0) only = argv[++i];
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full-disk") == 0) return full_disk();
    if (std::strcmp(argv[i], "--checks") == 0) return checks();
    if (i + 1 < argc && std::strcmp(argv[i], "--import-lock") == 0) return import_lock(std::atoi(argv[i + 1]));
  }
  std::mt19937 random(std::random_device{}());
  std::printf("%-16s %7s %7s %9s %8s  %s\n", "store", "rounds", "faults", "confirmed", "seconds", "faults by kind");
  int total = 0;
  for (const Store& store : stores()) {
    if (!only.empty() && only != store.name) continue;
    const Outcome o = run_store(store, rounds, max_ms, random);
    std::string kinds;
    for (const auto& [kind, n] : o.kinds) kinds += (kinds.empty() ? "" : "; ") + std::to_string(n) + "x " + kind;
    std::printf("%-16s %7d %7d %9d %8.1f  %s\n", store.name, o.rounds, o.faults, o.writes, o.seconds, kinds.c_str());
    if (!o.first.empty()) std::printf("%-16s first: %s\n", "", o.first.c_str());
    // Shows each store's line as soon as it is done, also when the output goes to a file, and
    // leaves nothing in the buffer for the next store's forks to copy.
    std::fflush(stdout);
    total += o.faults;
  }
  // The exit status is 0 only without any fault in any store that was run, so a script can use the
  // result directly.
  return total == 0 ? 0 : 1;
}
