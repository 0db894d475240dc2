/*
 * Drives SimpleStore against real SQLite files and checks the rows, queues and log lines it
 * leaves. post_event only queues, so a test that looks at stored events first waits for the log
 * line of its last event or destroys the store; with one writer working in order, that line means
 * the earlier events are settled too. Tests that queue actions or run statements on the store's
 * own connection hold db_mutex, as its callers must.
 */
#include "sip/simple/simple_store.h"

#include <sqlite3.h>

#include <thread>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

using storage::testing::dump;
using storage::testing::query;
using storage::testing::run_sql;

// Starts the store twice on one file: the first run must add tables and columns, the second must
// change just the rows that describe unfinished work or buddy marks.
TEST_F(SimpleStoreTest, FirstStartBuildsTheTablesAndALaterStartOnlySettlesWhatWasLeftOpen) {
  // A file of an older edition: contact tables without the messaging columns.
  const std::string old = root_ + "/old.sqlite3";
  // Config, PersonModels and PersonDetail have to exist, as the constructor adds columns to them
  // but does not create them.
  run_sql(old,
          "CREATE TABLE Config(Id INTEGER PRIMARY KEY,operatorcode TEXT,initialised INTEGER);"
          "CREATE TABLE PersonModels(Id INTEGER PRIMARY KEY,FirstName TEXT,LastName TEXT,Favorite INTEGER);"
          "CREATE TABLE PersonDetail(Id INTEGER PRIMARY KEY,PersonModelId INTEGER,Detail TEXT,DetailType INTEGER,"
          "PrimaryDetail INTEGER);"
          "CREATE TABLE HostedProfiles(Id INTEGER PRIMARY KEY,Active INTEGER,SipProfileId INTEGER,Extension TEXT);"
          "INSERT INTO Config VALUES(1,'',1);");
  {
    SimpleStore fresh(old, log_.function());
  }
  // Binary order puts capitals before small letters, so SipMessageWireId comes before SipMessages.
  EXPECT_EQ(query(old, "SELECT group_concat(name,',') FROM (SELECT name FROM sqlite_master WHERE name IN "
                       "('SipWatches','SipMessages','SipMessageWireId','SipPublication','ByoMessageOutbox',"
                       "'ByoMessageState','NotificationState') ORDER BY name)"),
            "ByoMessageOutbox,ByoMessageState,NotificationState,SipMessageWireId,SipMessages,SipPublication,SipWatches");
  EXPECT_EQ(query(old, "SELECT group_concat(name,',') FROM pragma_table_info('Config')"),
            "Id,operatorcode,initialised,imPresenceEnabled,busylampEnabled,useSMS,lastPresenceState");
  EXPECT_EQ(query(old, "SELECT group_concat(name,',') FROM pragma_table_info('PersonModels')"),
            "Id,FirstName,LastName,Favorite,BusyLamp,PresenceEnabled,BuddyProfileId,XmppJid,FavoriteSource");
  EXPECT_EQ(query(old, "SELECT group_concat(name,',') FROM pragma_table_info('PersonDetail')"),
            "Id,PersonModelId,Detail,DetailType,PrimaryDetail,FavoriteDetail");
  // The row was there before the column and reads the declared default of 1.
  EXPECT_EQ(query(old, "SELECT lastPresenceState FROM Config"), "1");

  // What the previous run left: pending messages, a watch state, a buddy
  // marked as a favourite, and everything else that must stay as it is.
  run_sql(old,
          "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,WireId) VALUES(7,'sip:a@x','one',1,''),"
          "(7,'sip:a@x','two',1,'http-sms:c1'),(7,'sip:a@x','in',0,'');"
          "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Detail) VALUES(7,'sip:a@x','done',1,200,'Sent');"
          "INSERT INTO SipWatches(ProfileId,Uri,Event,Name,State,Status) VALUES(7,'sip:b@x','presence','B','Busy',200);"
          "INSERT INTO PersonModels(Id,FirstName,Favorite,BusyLamp,PresenceEnabled) VALUES(1,'Buddy',1,1,1),"
          "(2,'Plain',1,1,0);");
  const std::string before = dump(old);
  {
    SimpleStore again(old, log_.function());
  }
  // 'one' and 'two' were outgoing at Status 0, and the http-sms: prefix picks 'unknown' for 'two'.
  // 'in' keeps 0 because it is incoming, 'done' keeps 200 because it had its result.
  EXPECT_EQ(query(old, "SELECT Body,Status,Detail FROM SipMessages ORDER BY Id"),
            "one|408|App closed before confirmation\ntwo|408|unknown\nin|0|\ndone|200|Sent");
  EXPECT_EQ(query(old, "SELECT State,Status FROM SipWatches"), "Unavailable|0");
  // Buddy has PresenceEnabled=1 and loses both marks; Plain has neither presence nor an XmppJid
  // and keeps them.
  EXPECT_EQ(query(old, "SELECT Id,Favorite,BusyLamp FROM PersonModels ORDER BY Id"), "1|0|0\n2|1|1");
  // Nothing else moved: undo those three changes and the dumps agree.
  run_sql(old,
          "UPDATE SipMessages SET Status=0,Detail='' WHERE Body IN ('one','two');"
          "UPDATE SipWatches SET State='Busy',Status=200;UPDATE PersonModels SET Favorite=1,BusyLamp=1 WHERE Id=1;");
  EXPECT_EQ(dump(old), before);
}

TEST_F(SimpleStoreTest, ContentTypeIsAddedToAnOlderMessageTable) {
  // Made before the store starts, with all columns but ContentType. CREATE TABLE IF NOT EXISTS
  // passes over it, so ensure_columns has to supply the column, and the stored row reads its
  // default.
  exec("CREATE TABLE SipMessages(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL,Uri TEXT NOT NULL,"
       "Body TEXT NOT NULL,Outgoing INTEGER NOT NULL,Status INTEGER NOT NULL DEFAULT 0,Detail TEXT NOT NULL "
       "DEFAULT '',WireId TEXT NOT NULL DEFAULT '',Date TEXT NOT NULL DEFAULT '',Read INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status) VALUES(7,'sip:a@x','old',0,200)");
  store();
  EXPECT_EQ(q("SELECT ContentType FROM SipMessages"), "text/plain");
}

TEST_F(SimpleStoreTest, ConstructionFailsCleanlyWithoutADatabase) {
  try {
    SimpleStore missing(root_ + "/none/quillon-v2.sqlite3", log_.function());
    ADD_FAILURE() << "constructed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to open SIP messaging database");
  }
  // Neither the file nor its directory may appear as a side effect of the failed open.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/none"));
}

TEST_F(SimpleStoreTest, QueuesArePerProfileBoundedAndPresenceFollowsThePublicationMark) {
  SimpleStore& s = store();
  // Held to the end of the test, which also keeps the writer from storing the 489: what follows
  // shows that post_event sets the mark itself.
  std::lock_guard lock(s.db_mutex);
  // Every queued action wakes the sessions, which sleep until told.
  int wakes = 0;
  s.set_action_listener([&wakes] { ++wakes; });
  s.current_profile = 7;
  // 256 is kQueueLimit: the loop fills the queue of profile 7 exactly, and the next call throws
  // before it reaches the listener, so wakes stays 256.
  for (int i = 0; i < 256; ++i) s.queue_action(event("watch", "sip:w" + std::to_string(i) + "@x", "presence", "", 1));
  try {
    s.queue_action(event("message", "sip:m@x", "hi", "1", 1));
    ADD_FAILURE() << "257th action queued";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Too many pending SIP actions");
  }
  EXPECT_EQ(wakes, 256);
  s.current_profile = 8;
  s.queue_action(event("presence", "", "", "", 2));
  // A 489 drops the queued presence of its profile and any later one, but
  // not watches or messages.
  s.queue_action(event("watch", "sip:b@x", "presence", "", 1));
  s.queue_action(event("presence", "", "", "", 3));
  s.post_event(8, event("publication", "", "Bad Event", "", 489));
  s.queue_action(event("presence", "", "", "", 4));
  s.queue_action(event("message", "sip:m@x", "hi", "5", 1));
  // The four are presence, watch, presence and message, counted when queued; the 489 removes both
  // presences and wakes no listener.
  EXPECT_EQ(wakes, 256 + 4) << "the presence refused after the 489 wakes nobody";
  std::vector<std::string> kinds;
  while (auto action = s.take_action(8)) kinds.push_back(action->kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"watch", "message"}));
  EXPECT_EQ(s.take_action(7)->uri, "sip:w0@x");
  // Nothing attached: profile 0 names profile 0's own queue.
  EXPECT_FALSE(s.take_action(0).has_value());
}

TEST_F(SimpleStoreTest, EventsAreStoredByKindAndLogged) {
  SimpleStore& s = store();
  // Fixed Ids give the deliveries rows to aim at; AUTOINCREMENT numbers the messages stored later
  // from 42, hence Id>41 in the query below.
  exec("INSERT INTO SipMessages(Id,ProfileId,Uri,Body,Outgoing) VALUES(40,7,'sip:bob@pbx.example','out',1),"
       "(41,7,'sip:bob@pbx.example','in',0);"
       "INSERT INTO SipWatches(ProfileId,Uri,Event) VALUES(7,'sip:bob@pbx.example','presence'),"
       "(7,'sip:bob@pbx.example','dialog')");
  s.post_event(7, event("message", "sip:bob@pbx.example", "hello", "w1", 200));
  s.post_event(7, event("message", "sip:bob@pbx.example", "hello again", "w1", 200));  // repeat: ignored
  // The unique index covers ProfileId and WireId together, so 'w1' is new for profile 8. The two
  // messages after it have an empty WireId, which the index leaves out, so both are kept.
  s.post_event(8, event("message", "sip:bob@pbx.example", "other profile", "w1", 200));
  s.post_event(7, event("message", "sip:bob@pbx.example", "no id", "", 200));
  s.post_event(7, event("message", "sip:bob@pbx.example", "no id", "", 200));
  s.post_event(7, event("delivery", "", "Sent", "40", 200));
  s.post_event(7, event("delivery", "", "Sent", "41", 200));   // incoming row: untouched
  s.post_event(7, event("delivery", "", "Sent", "40x", 500));  // no number: no row
  s.post_event(7, event("presence", "sip:bob@pbx.example", "Busy", "", 200));
  s.post_event(7, event("dialog", "sip:bob@pbx.example", "Ringing", "", 200));
  // No watch has this address, so the UPDATE changes no row, yet the event is logged.
  s.post_event(7, event("presence", "sip:nobody@pbx.example", "Away", "", 200));
  s.post_event(7, event("publication", "", "Bad Event", "", 489));
  s.post_event(7, event("publication", "", "OK", "", 200));
  // persist_event has no branch for this kind or the next: they reach the log and no table.
  s.post_event(7, event("watch", "sip:bob@pbx.example", "presence", "", 1));
  s.post_event(7, event("notification-rejected", "", "Bad body", "", 400));
  ASSERT_TRUE(log_.wait_for("SIP notification-rejected status=400 state=Bad body"));
  EXPECT_EQ(q("SELECT ProfileId,Body,Status,WireId,ContentType FROM SipMessages WHERE Outgoing=0 AND Id>41 ORDER BY "
              "Id"),
            "7|hello|200|w1|text/plain\n8|other profile|200|w1|text/plain\n7|no id|200||text/plain\n"
            "7|no id|200||text/plain");
  EXPECT_EQ(q("SELECT Id,Status,Detail FROM SipMessages WHERE Id IN (40,41) ORDER BY Id"), "40|200|Sent\n41|0|");
  EXPECT_EQ(q("SELECT Event,State,Status FROM SipWatches ORDER BY Event"), "dialog|Ringing|200\npresence|Busy|200");
  EXPECT_EQ(q("SELECT ProfileId,Status,Detail FROM SipPublication"), "7|200|OK");
  const std::vector<std::string> expected = {
      "SIP message status=200",        "SIP message status=200",
      "SIP message status=200",        "SIP message status=200",
      "SIP message status=200",        "SIP delivery status=200",
      "SIP delivery status=200",       "SIP delivery status=500",
      "SIP presence status=200 state=Busy", "SIP dialog status=200 state=Ringing",
      "SIP presence status=200 state=Away", "SIP publication status=489",
      "SIP publication status=200",    "SIP watch status=1",
      "SIP notification-rejected status=400 state=Bad body"};
  // Fifteen events give fifteen lines: the ignored repeat and the updates that matched no row are
  // logged like the others.
  EXPECT_EQ(log_.lines(), expected);
  // A 200 after a 489 leaves presence actions dropped.
  {
    std::lock_guard lock(s.db_mutex);
    s.current_profile = 7;
    s.queue_action(event("presence", "", "", "", 1));
  }
  EXPECT_FALSE(s.take_action(7).has_value());
}

TEST_F(SimpleStoreTest, DestructionStoresEveryPostedEventFirst) {
  store();
  for (int i = 0; i < 100; ++i) {
    store().post_event(7, event("message", "sip:bob@pbx.example", "m" + std::to_string(i), "id" + std::to_string(i), 200));
  }
  // Nothing waits for the log here: the destructor has to drain the queue.
  store_.reset();
  // The columns compare as text: m0 is the smallest of m0 to m99 and id99 the largest of its kind.
  EXPECT_EQ(q("SELECT count(*),min(Body),max(WireId) FROM SipMessages"), "100|m0|id99");
}

TEST_F(SimpleStoreTest, ABusyFileDelaysEventsWithoutLosingThemOrTheirOrder) {
  SimpleStore& s = store();
  exec("INSERT INTO SipMessages(Id,ProfileId,Uri,Body,Outgoing) VALUES(5,7,'sip:bob@pbx.example','out',1)");
  // Another connection holds the write lock past the 3000 ms busy timeout.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  s.post_event(7, event("message", "sip:bob@pbx.example", "answered 200 already", "w9", 200));
  s.post_event(7, event("delivery", "", "Sent", "5", 200));
  // The message waits out the first 3000 ms, fails as busy, pauses 50 ms and is tried again; the
  // lock goes at about 3500 ms, within the second wait. The delivery stays queued behind it all
  // the while.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_TRUE(log_.wait_for("SIP delivery status=200"));
  EXPECT_EQ(log_.count("SIP event could not be saved"), 0u);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"SIP message status=200", "SIP delivery status=200"}));
  EXPECT_EQ(q("SELECT Body FROM SipMessages WHERE WireId='w9'"), "answered 200 already");
  EXPECT_EQ(q("SELECT Status FROM SipMessages WHERE Id=5"), "200");
}

TEST_F(SimpleStoreTest, AnEventThatNoRetryCanStoreIsDroppedAndTheNextOneStored) {
  SimpleStore& s = store();
  // ABORT in the trigger comes back as a constraint error, which transient() does not count, so
  // the event is given up at the first try without a pause. The trigger fires for the body 'bad'
  // alone.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON SipMessages WHEN NEW.Body='bad' BEGIN SELECT RAISE(ABORT,'no'); END");
  s.post_event(7, event("message", "sip:bob@pbx.example", "bad", "w1", 200));
  s.post_event(7, event("message", "sip:bob@pbx.example", "good", "w2", 200));
  ASSERT_TRUE(log_.wait_for("SIP message status=200"));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"SIP event could not be saved", "SIP message status=200"}));
  EXPECT_EQ(q("SELECT Body FROM SipMessages"), "good");
}

TEST_F(SimpleStoreTest, QuotesTextsAsSqliteDoes) {
  SimpleStore& s = store();
  std::string every_byte;
  // Starts with a NUL byte and goes on to bytes from 0x80 that form no valid UTF-8, so both sides
  // must handle the text by its length.
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& text : {std::string(), every_byte, std::string("say \"hi\"\nnew\\line"),
                                  std::string("\xF0\x9F\x98\x80 multi-byte \xC3\xA9")}) {
    std::lock_guard lock(s.db_mutex);
    // SQLite's own json_quote supplies the expected text, so no escaping rules are repeated here.
    EXPECT_EQ(s.json_quote(text), s.query_text("SELECT json_quote(?)", {text}));
  }
}

}  // namespace
}  // namespace quillon::sip::testing
