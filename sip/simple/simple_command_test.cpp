/*
 * Sends JSON requests to the SIP messaging store and compares the replies as text, then looks at
 * what each request left in the database, the action queue and the log. The tests play both sides:
 * cmd() acts as the caller of the store, while attach_session, take_action and post_event act as
 * the SIP session that picks up queued work and reports results. A result given to post_event may
 * be applied after the call returns, so tests wait for its log line before they read the stored
 * message. Steps in a test share one database and one store, so row ids, queue contents and log
 * counts depend on the steps before them.
 */
#include <atomic>

#include <nlohmann/json.hpp>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

class SimpleCommandTest : public SimpleStoreTest {
 protected:
  std::string run(const std::string& request) { return cmd(request); }
};

// Asks in three states, in this order: before messaging is provisioned, after enable_presence(),
// and with an active hosted profile. The tables also fix which check answers first. For example,
// "[1,2]" is valid JSON with no op and no uri and gets the address error, while an unknown op with
// a usable uri gets as far as the op check.
TEST_F(SimpleCommandTest, FramingGuardsAndErrors) {
  store();
  // Op names are case sensitive, so "Send" is unknown. A profileId may be a string with blanks
  // around the number: " 7\t" counts as 7 and reaches the provisioning check, while "7x" is taken
  // for a different account.
  table("not provisioned",
        {
            {"", R"({"error":"Invalid SIP action"})"},
            {"{", R"({"error":"Invalid SIP action"})"},
            {"send hi", R"({"error":"Invalid SIP action"})"},
            {R"({"op":"nosuch","uri":"bob"})", R"({"error":"Unknown SIP action"})"},
            {"[1,2]", R"({"error":"Enter a SIP extension or address"})"},
            {R"({"op":"Send","uri":"bob"})", R"({"error":"Unknown SIP action"})"},
            {R"({"op":"snapshot","profileId":9})", R"({"error":"The messaging account changed"})"},
            {R"({"op":"pushMessage"})", R"({"discarded":true})"},
            {R"({"op":"byoQueue","profileId":9})", R"({"discarded":true})"},
            {R"({"op":"send","uri":"bob","text":"hi"})", R"({"error":"SIP messaging is not provisioned"})"},
            {R"({"op":"send","uri":"bob","text":"hi","profileId":" 7\t"})",
             R"({"error":"SIP messaging is not provisioned"})"},
            {R"({"op":"send","uri":"bob","text":"hi","profileId":"7x"})",
             R"({"error":"The messaging account changed"})"},
            {R"({"op":"messageTransport"})", "{}"},
            {R"({"op":"messagingAccounts"})", R"({"selectedProfileId":7,"accounts":[]})"},
            {R"({"op":"presence","state":1})", R"({"error":"IM & Presence is not enabled"})"},
            {R"({"op":"attachmentConfig","sms":false})", R"({"error":"SIP messaging is not provisioned"})"},
        });
  enable_presence();
  // A delete that matches nothing still answers {}, since no message exists yet and neither id 0
  // nor id "abc" is an error. Presence accepts a number inside a string, as a later test shows
  // with " 2\t", so "7" is refused for its value and not for its type. An imageHex that is present
  // must be an even count of hex digits: null, "abc" and "zz" each break that rule in a different
  // way.
  table("provisioned",
        {
            {R"({"op":"send","uri":"bob","text":"hi"})", R"({"error":"The SIP account is not registered"})"},
            {R"({"op":"send","uri":"sip:bob@x?subject=1","text":"hi"})",
             R"({"error":"Enter a SIP extension or address"})"},
            {R"({"op":"messages","uri":"sip:pbx.example"})", R"({"error":"Enter a SIP extension or address"})"},
            {R"({"op":"deleteMessage","uri":"bob","id":1})", R"({"error":"A message and account are required"})"},
            {R"({"op":"deleteConversation","uri":"bob"})", R"({"error":"A conversation and account are required"})"},
            {R"({"op":"deleteConversation","uri":"bob","profileId":7,"id":"abc"})", "{}"},
            {R"({"op":"deleteMessage","uri":"bob","profileId":7,"id":0})", "{}"},
            {R"({"op":"presence","state":"7"})", R"({"error":"Invalid presence state"})"},
            {R"({"op":"presence","state":-1})", R"({"error":"Invalid presence state"})"},
            {R"({"op":"presence","state":2.5})", R"({"error":"Invalid presence state"})"},
            {R"({"op":"presence"})", R"({"error":"Invalid presence state"})"},
            {R"({"op":"retryMessage","id":5})", R"({"error":"The SIP account is not registered or messaging is disabled"})"},
            {R"({"op":"contact","contactId":"999","feature":"favorite","enabled":true})",
             R"({"error":"The contact is no longer available"})"},
            {R"({"op":"contact","contactId":"1","feature":"favorite","linkSourceOnly":1})",
             R"({"error":"Missing favorite source"})"},
            {R"({"op":"saveBuddy","address":"bob","imageHex":null})", R"({"error":"Invalid buddy photo"})"},
            {R"({"op":"saveBuddy","address":"bob","imageHex":"abc"})", R"({"error":"Invalid buddy photo"})"},
            {R"({"op":"saveBuddy","address":"bob","imageHex":"zz"})", R"({"error":"Invalid buddy photo"})"},
            {R"({"op":"saveBuddy","id":44,"address":"bob"})", R"({"error":"Buddy no longer exists"})"},
            {R"({"op":"deleteBuddy","id":44})", R"({"error":"Buddy no longer exists"})"},
            {R"({"op":"addBuddy","address":"sip:bob@pbx.example;x=1?h=2"})",
             R"({"error":"Enter a SIP extension or address"})"},
            {R"({"op":"attachmentConfig","sms":false})",
             R"({"profileId":7,"sender":"1001","domain":"pbx.example","privateHost":""})"},
            {R"({"op":"messagingAccounts"})",
             R"({"selectedProfileId":7,"accounts":[{"profileId":7,"name":"Desk","username":"1001","presenceEnabled":true,"smsEnabled":false}]})"},
        });
  // Size limits: 64 KiB for every op, 8 MiB for a buddy with its photo.
  const auto padded = [](const std::string& op, size_t size) {
    // Builds a request of exactly size bytes. For "messages" the opening text takes 24 bytes and
    // the closing quote and brace take 2, so a size of 65536 gets 65510 fill characters. The size
    // must be at least as large as those fixed parts, because the unsigned subtraction would wrap
    // around.
    std::string text = R"({"op":")" + op + R"(","pad":")";
    text += std::string(size - text.size() - 2, 'x');
    return text + "\"}";
  };
  // The error text tells on which side of the limit a request fell. At 65536 bytes it is parsed
  // and then refused for having no uri; one byte more and it is refused before its op counts.
  EXPECT_EQ(run(padded("messages", 65536)), R"({"error":"Enter a SIP extension or address"})");
  EXPECT_EQ(run(padded("messages", 65537)), R"({"error":"Invalid SIP action"})");
  EXPECT_EQ(run(padded("saveBuddy", 8388608)), R"({"error":"Enter a SIP extension or address"})");
  EXPECT_EQ(run(padded("saveBuddy", 8388609)), R"({"error":"Invalid SIP action"})");

  // An active hosted profile takes the place of the BYO account: sending and reading are refused,
  // a push for profile 7 is discarded and the selected profile becomes null. This step comes last
  // because it changes the replies for the rest of the test.
  exec("INSERT INTO HostedProfiles(Active,Extension) VALUES(1,'2000')");
  table("hosted",
        {
            {R"({"op":"send","uri":"bob","text":"hi"})", R"({"error":"A BYO SIP account is required"})"},
            {R"({"op":"messages","uri":"bob"})", R"({"error":"A BYO SIP account is required"})"},
            {R"({"op":"messageTransport"})", "{}"},
            {R"({"op":"pushMessage","profileId":7,"id":"p1","uri":"bob","text":"hi"})", R"({"discarded":true})"},
            {R"({"op":"messagingAccounts"})", R"({"selectedProfileId":null,"accounts":[]})"},
        });
}

// Takes one message through its states with the test acting as the session: refused while
// unregistered, queued, taken, delivered, failed, queued again and finally settled when the
// connection closes. Each stage needs the row state left by the one before.
TEST_F(SimpleCommandTest, MainRoadWithAStandInSession) {
  enable_presence();
  const std::string send = R"({"op":"send","uri":"bob","text":"hi"})";
  EXPECT_EQ(cmd(send), R"({"error":"The SIP account is not registered"})");
  store().attach_session(account());
  // No contact is marked for watching, so zero subscriptions are loaded. The single action drained
  // below is therefore the presence publish that attaching queues by itself.
  EXPECT_EQ(log_.count("SIP presence subscriptions loaded=0"), 1u);
  std::vector<SimpleEvent> start = drain();
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].kind, "presence");
  EXPECT_EQ(start[0].status, 1);

  const std::string reply = cmd(send);
  // The id is turned back into text so that the whole reply can be rebuilt and compared, which
  // proves that it holds no other field. The same text is compared with wire_id below.
  const std::string id = nlohmann::json::parse(reply).at("id").dump();
  EXPECT_EQ(reply, "{\"id\":" + id + "}");
  std::optional<SimpleEvent> action = store().take_action(0);  // the only attached profile
  ASSERT_TRUE(action);
  EXPECT_EQ(action->kind, "message");
  EXPECT_EQ(action->uri, "sip:bob@pbx.example");
  EXPECT_EQ(action->body, "hi");
  // The wire id is the row id as text. A delivery event that carries it back settles exactly that
  // row, which is how the result 200 finds the message.
  EXPECT_EQ(action->wire_id, id);
  EXPECT_EQ(action->content_type, "text/plain;charset=utf-8");
  store().post_event(7, event("delivery", action->uri, "Sent", action->wire_id, 200));
  ASSERT_TRUE(log_.wait_for("SIP delivery status=200"));
  auto messages = nlohmann::json::parse(cmd(R"({"op":"messages","uri":"sip:bob@PBX.example:5060"})"));
  ASSERT_EQ(messages["messages"].size(), 1u);
  EXPECT_EQ(messages["messages"][0]["status"], 200);
  EXPECT_EQ(messages["messages"][0]["detail"], "Sent");

  // A failed message is queued again; the session ends before sending it.
  store().post_event(7, event("delivery", "", "Not Found", id, 404));
  ASSERT_TRUE(log_.wait_for("SIP delivery status=404"));
  // The first retry moves the message out of its failed state and back into the queue, so the
  // second retry finds nothing to resend. Without that refusal a double click could send the text
  // twice.
  EXPECT_EQ(cmd(R"({"op":"retryMessage","id":")" + id + "\"}"), "{\"id\":" + id + "}");
  EXPECT_EQ(cmd(R"({"op":"retryMessage","id":)" + id + "}"), R"({"error":"Message is not available to retry"})");
  const std::string second = nlohmann::json::parse(cmd(send)).at("id").dump();
  // Nobody has called take_action since the retry, so the retried message and the new one are both
  // still queued. Closing settles each with 408 and logs a line for each, which is why the wait
  // asks for two lines.
  store().fail_pending_messages(7);
  ASSERT_TRUE(log_.wait_for("SIP delivery status=408", 2));
  EXPECT_EQ(q("SELECT Id,Status,Detail FROM SipMessages ORDER BY Id"),
            id + "|408|Connection closed before sending\n" + second + "|408|Connection closed before sending");
  // Closing also ends the registered state, so a send is refused again until another attach.
  EXPECT_EQ(cmd(send), R"({"error":"The SIP account is not registered"})");
}

TEST_F(SimpleCommandTest, AttachQueuesStoredPresenceAndOneWatchPerWatch) {
  enable_presence();
  exec("UPDATE Config SET lastPresenceState=' 3 ';"
       "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,PresenceEnabled) VALUES(1,'Ann','A','a',1),"
       "(2,'Bob','B','b',1);"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType) VALUES(1,'200',0),(2,'sip:201@pbx.example',0)");
  EXPECT_NE(cmd(R"({"op":"snapshot"})").find("\"watches\":[{"), std::string::npos);  // rows made, actions queued
  store().attach_session(account());
  std::vector<SimpleEvent> actions = drain();
  // The snapshot has already queued a watch for both contacts, and attaching queues the watches
  // again from the stored rows. Three actions, not five, show that the earlier ones are not handed
  // out a second time.
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].kind, "presence");
  EXPECT_EQ(actions[0].status, 3);
  EXPECT_EQ(actions[1].kind + " " + actions[1].uri + " " + actions[1].body, "watch sip:200@pbx.example presence");
  EXPECT_EQ(actions[2].kind + " " + actions[2].uri + " " + actions[2].body, "watch sip:201@pbx.example presence");
  EXPECT_EQ(log_.count("SIP presence subscriptions loaded=2"), 1u);

  // A 489 drops presence until the user sets a state again.
  store().post_event(7, event("publication", "", "Bad Event", "", 489));
  // The return value tells whether a publish was queued. After the 489 it is false and the queue
  // stays empty; once the user has set a state it is true and one action appears.
  EXPECT_FALSE(store().refresh_presence());
  EXPECT_TRUE(drain().empty());
  // The blanks are dropped before the state is used: the action carries 2 and the stored text is
  // "2".
  EXPECT_EQ(cmd(R"({"op":"presence","state":" 2\t"})"), "{}");
  actions = drain();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].status, 2);
  EXPECT_EQ(q("SELECT lastPresenceState FROM Config"), "2");
  EXPECT_TRUE(store().refresh_presence());
  EXPECT_EQ(drain().size(), 1u);

  // The same identity attaching again keeps a 489; a new port clears it.
  store().post_event(7, event("publication", "", "Bad Event", "", 489));
  store().attach_session(account());
  EXPECT_EQ(drain().size(), 2u);  // the two watches only
  exec("UPDATE SIPAccounts SET SipPort=5070");
  store().attach_session(account());
  // The two watches plus the presence publish, which is back because the changed port makes this a
  // different identity from the one that was refused.
  EXPECT_EQ(drain().size(), 3u);
}

TEST_F(SimpleCommandTest, AccountsOnPushOrHostedAttachNothing) {
  enable_presence();
  // The token is set on a local copy, so the stored account stays as it was and the outcome
  // depends on the value passed to attach_session. An attach that is turned down must leave no
  // trace: no registered state, no queued action and no subscription line in the log.
  storage::SipAccount on_push = account();
  on_push.push_token = "token";
  store().attach_session(on_push);
  EXPECT_EQ(cmd(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"error":"The SIP account is not registered"})");
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(log_.count("SIP presence subscriptions loaded=0"), 0u);
}

// Rebuilds by hand a state that normally needs unlucky timing between a command and the end of a
// session. A message in such a queue must be settled as failed by the next attach; otherwise it
// would stay unsent for good or go out long after the user wrote it.
TEST_F(SimpleCommandTest, AMessageLeftInADetachedQueueFailsWhenTheNextSessionAttaches) {
  enable_presence();
  attach();
  const std::string id = nlohmann::json::parse(cmd(R"({"op":"send","uri":"bob","text":"hi"})")).at("id").dump();
  // The session ends between the command's registered check and its
  // queueing: the action lands in the queue of a detached profile.
  store().fail_pending_messages(7);
  ASSERT_TRUE(log_.wait_for("SIP delivery status=408"));
  // Closing has already settled the row with 408, so it is put back to unsent. Otherwise the final
  // check would pass even if the next attach did nothing.
  exec("UPDATE SipMessages SET Status=0,Detail='' WHERE Id=" + id);
  {
    // Queueing is done with the mutex held and with the profile selected first, so no other thread
    // can change the current profile between the two lines. The braces release the mutex before
    // attach_session, which may need it.
    std::lock_guard lock(store().db_mutex);
    store().current_profile = 7;
    store().queue_action(event("message", "sip:bob@pbx.example", "hi", id, 1));
  }
  store().attach_session(account());
  // Log lines add up over the whole test: the first 408 came from closing the session, and the
  // second must come from the attach.
  ASSERT_TRUE(log_.wait_for("SIP delivery status=408", 2));
  EXPECT_EQ(q("SELECT Status,Detail FROM SipMessages WHERE Id=" + id), "408|Connection closed before sending");
  // The row has just been reported as failed, so handing its action to the new session would send
  // a message that the user sees as not sent.
  for (const SimpleEvent& action : drain()) EXPECT_NE(action.kind, "message");
}

TEST_F(SimpleCommandTest, ARefusedSendLeavesNoRow) {
  enable_presence();
  attach();
  {
    std::lock_guard lock(store().db_mutex);
    store().current_profile = 7;
    // These 256 waiting actions are enough to make the store refuse the next one. They are
    // watches, so they add no message rows that could disturb the count below.
    for (int i = 0; i < 256; ++i) store().queue_action(event("watch", "sip:w@x", "presence", "", 1));
  }
  EXPECT_EQ(cmd(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"error":"Too many pending SIP actions"})");
  // A send both stores a row and queues an action. When queueing is refused the row must go too,
  // or the conversation would show a message that nothing will ever send.
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages"), "0");
  drain();
  EXPECT_EQ(cmd(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"id":1})");  // the lock was released
}

// Checks the order inside a send: the session may see the action after the commit has succeeded,
// and not before. To catch an action that shows up too early, a second thread keeps taking from
// the queue during the whole command.
TEST_F(SimpleCommandTest, ASendWhoseCommitFailsHandsTheSessionNothing) {
  enable_presence();
  attach();
  // Another connection reads past the busy timeout, so the send's commit
  // cannot take the file.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
  // BEGIN by itself takes no lock in SQLite. The SELECT takes a shared lock, and the open
  // transaction keeps it until COMMIT, which is what holds up the writer.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM SipMessages", nullptr, nullptr, nullptr), SQLITE_OK);
  // The session takes whatever is queued while the command waits.
  std::atomic<bool> replied{false};
  std::vector<SimpleEvent> taken;
  // The thread alone writes to taken until join() returns; after that the main thread can read and
  // extend it without a lock. The atomic flag ends the loop once the command has answered, and the
  // short sleep keeps an empty queue from using a whole core.
  std::thread session([&] {
    while (!replied) {
      if (auto action = store().take_action(7)) {
        taken.push_back(*action);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const std::string reply = cmd(R"({"op":"send","uri":"bob","text":"refused"})");
  replied = true;
  session.join();
  // The reader has to let go of the file before the next send, which would otherwise run into the
  // same lock.
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(reply, R"({"error":"database is locked"})");
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages"), "0");
  // The refused text never reaches the session: its delivery would settle
  // the next message, which gets the same row id.
  EXPECT_EQ(cmd(R"({"op":"send","uri":"bob","text":"next"})"), R"({"id":1})");
  for (const SimpleEvent& action : drain()) taken.push_back(action);
  std::vector<std::string> messages;
  for (const SimpleEvent& action : taken) {
    if (action.kind == "message") messages.push_back(action.wire_id + " " + action.body);
  }
  // Both sends would carry wire id 1, so the body is compared as well. An action that slipped out
  // early would appear here as "1 refused" in front of "1 next".
  EXPECT_EQ(messages, (std::vector<std::string>{"1 next"}));
}

TEST_F(SimpleCommandTest, SendChecksAndOutsideTextComesBackExactly) {
  enable_presence();
  attach();
  const std::string wide(1300 / 4, 'x');
  std::string emoji;
  for (int i = 0; i < 325; ++i) emoji += "\xF0\x9F\x98\x80";  // 1300 bytes, 325 characters
  // The text type is recognised despite its letter case and the blank before the semicolon, while
  // the file transfer type is refused once it has a parameter. An attachment text must also be
  // valid JSON, so "{" fails. The ids 1 and 2, with four refused sends between them, show that a
  // refused send uses up no row id.
  table("send",
        {
            {R"({"op":"send","uri":"bob","text":"hi","contentType":"TEXT/Plain ; charset=utf-8"})", R"({"id":1})"},
            {R"({"op":"send","uri":"bob","text":"hi","contentType":"image/png"})",
             R"({"error":"Unsupported message type"})"},
            {R"({"op":"send","uri":"bob","text":"{}","contentType":"application/x-quillon-filetransfer+json;x=1"})",
             R"({"error":"Unsupported message type"})"},
            {R"({"op":"send","uri":"bob","text":"{","contentType":"application/x-quillon-filetransfer+json"})",
             R"({"error":"Attachment description is too long or invalid"})"},
            {R"({"op":"send","uri":"bob","text":""})", "{\"error\":\"Messages must contain 1\u20131300 UTF-8 bytes\"}"},
            {R"({"op":"send","uri":"bob","text":"hi","sms":true})", R"({"id":2})"},
        });
  const std::string long_attachment = R"({"a":")" + std::string(994, 'x') + "\"}";  // 1001 bytes
  EXPECT_EQ(cmd(nlohmann::json{{"op", "send"},
                               {"uri", "bob"},
                               {"text", long_attachment},
                               {"contentType", "application/x-quillon-filetransfer+json"}}
                    .dump()),
            R"({"error":"Attachment description is too long or invalid"})");
  // This text has 326 characters but 1301 bytes, so its refusal shows that the limit counts bytes.
  // The same text without the "x" is exactly at the limit and is accepted below.
  EXPECT_EQ(cmd(nlohmann::json{{"op", "send"}, {"uri", "bob"}, {"text", emoji + "x"}}.dump()),
            "{\"error\":\"Messages must contain 1\u20131300 UTF-8 bytes\"}");
  // Quotes, a backslash, a line break, SQL text and control bytes must come back unchanged. They
  // pass through JSON decoding, the database and JSON encoding, and a slip in one of these steps
  // would alter at least one of them.
  const std::vector<std::string> texts = {emoji, "it's \"quoted\" \\ and\nnew", "'); DROP TABLE SipMessages; --",
                                          "\x01\x1f tab\t"};
  for (const std::string& text : texts) {
    // An error reply begins with a brace too, so this is a loose check. The comparison of sizes
    // below is what proves that the four texts were stored.
    EXPECT_EQ(cmd(nlohmann::json{{"op", "send"}, {"uri", "sips:Bob@Example.COM"}, {"text", text}}.dump())[0], '{');
  }
  auto reply = nlohmann::json::parse(cmd(R"({"op":"messages","uri":"sips:Bob@example.com"})"));
  ASSERT_EQ(reply["messages"].size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(reply["messages"][i]["text"], texts[i]);
  // Ids above 2 belong to the four texts sent here. The stored uri keeps the spelling of the send
  // request, although the lookup above used a lower-case host.
  EXPECT_EQ(q("SELECT DISTINCT Uri FROM SipMessages WHERE Id>2"), "sips:Bob@Example.COM");
}

TEST_F(SimpleCommandTest, MessagesReturnsTheNewest500OfOneConversationAndMarksItRead) {
  enable_presence();
  // The remainder of i divided by 3 chooses the spelling, so each of the three gets 200 rows. The
  // first two name the same address, which gives the 400 messages expected at first. The rows
  // after them get id 601 for carol and id 602 for profile 8, and neither may appear in bob's
  // conversation.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
       "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status) SELECT 7,CASE i%3 WHEN 0 THEN "
       "'sip:bob@pbx.example' WHEN 1 THEN 'sip:bob@PBX.Example:5060' ELSE 'sip:bob@pbx.example;transport=tcp' END,"
       "'m'||i,i%2,200 FROM n;"
       "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status) VALUES(7,'sip:carol@pbx.example','c',0,200),"
       "(8,'sip:bob@pbx.example','p8',0,200)");
  // ordered_json keeps the key order of the reply, which the prefix comparison further down needs;
  // the plain json type would sort the keys by name.
  auto reply = nlohmann::ordered_json::parse(cmd(R"({"op":"messages","uri":"bob"})"));
  // transport=tcp is another address: its rows are another conversation.
  std::vector<int> ids;
  for (const auto& m : reply["messages"]) ids.push_back(m["id"]);
  ASSERT_EQ(ids.size(), 400u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Moves the third spelling into the conversation, which now has 600 messages. The newest 500 are
  // ids 101 to 600, returned with the oldest first.
  exec("UPDATE SipMessages SET Uri='sip:bob@pbx.example' WHERE Uri LIKE '%transport=tcp'");
  reply = nlohmann::ordered_json::parse(cmd(R"({"op":"messages","uri":"sip:bob@pbx.example:5060"})"));
  ASSERT_EQ(reply["messages"].size(), 500u);
  EXPECT_EQ(reply["messages"][0]["id"], 101);
  EXPECT_EQ(reply["messages"][499]["id"], 600);
  EXPECT_EQ(reply["messages"][0].dump().substr(0, 40), R"({"id":101,"profileId":7,"text":"m101","c)");
  EXPECT_EQ(reply["httpSms"], false);
  EXPECT_EQ(reply["providerMessaging"], false);
  EXPECT_EQ(reply["profileId"], 7);
  // Reading marks the whole conversation, not just the rows returned. Row 2, for example, was in
  // neither reply: it had the transport spelling the first time and fell outside the newest 500
  // the second time. The rows of carol and of profile 8 stay unread, or the count would exceed
  // 600.
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE Read=1"), "600");
  // The id is an upper bound: bob's messages up to 300 go and later ones stay, so a message that
  // arrives while the user confirms is not lost. That leaves 301 to 600, which is 300 rows, plus
  // carol's, so 301 rows with 301 as the lowest id. The delete that follows changes nothing,
  // because row 301 belongs to bob.
  EXPECT_EQ(cmd(R"({"op":"deleteConversation","uri":"bob","profileId":7,"id":300})"), "{}");
  EXPECT_EQ(cmd(R"({"op":"deleteMessage","uri":"carol","profileId":7,"id":301})"), "{}");  // another conversation
  EXPECT_EQ(q("SELECT count(*),min(Id) FROM SipMessages WHERE ProfileId=7"), "301|301");
}

TEST_F(SimpleCommandTest, SnapshotShowsSwitchesWatchesContactsAndConversations) {
  enable_presence();
  // Four contacts cover the cases. The first is watched on its favourite number 101 while its
  // primary number 100 is shown as the address. The second is a buddy with a presence watch. The
  // third belongs to profile 9 and is left out. The number of the fourth, "a b", gives no usable
  // address, so it is listed with an empty peer and gets no watch.
  exec("UPDATE Config SET busylampEnabled=1;"
       "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,BusyLamp,PresenceEnabled,"
       "BuddyProfileId) VALUES(1,'Fav','One','f',1,1,0,0),(2,'Bud','Dy','b',0,0,1,0),(3,'Other','Profile','o',0,0,1,9),"
       "(4,'No','Number','n',1,1,0,0);"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType,PrimaryDetail,FavoriteDetail) VALUES"
       "(1,'100',0,1,0),(1,'101',0,0,1),(2,'sip:buddy@PBX.example:5060',0,1,0),(3,'300',0,1,0),(4,'a b',0,1,0);"
       "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Read,Date) VALUES"
       "(7,'sip:100@pbx.example','older',0,200,0,'d1'),(7,'sip:100@pbx.example:5060','newer',1,0,1,'d2'),"
       "(7,'sip:x@y','sms',0,200,0,'d3')");
  // The wire id is what marks a message as coming from the provider: this conversation is reported
  // with provider 1 and the other with 0.
  exec("UPDATE SipMessages SET WireId='push:byo:m:1' WHERE Body='sms'");
  // The two spellings of extension 100 fold into one conversation. Its text comes from the latest
  // row, "newer", while its unread count of 1 comes from the incoming "older". The peer is
  // normalised, with the host in lower case and the port dropped, but uri keeps the stored
  // spelling. Watches start as Unavailable with status 0 because no session has reported yet.
  EXPECT_EQ(cmd(R"({"op":"snapshot"})"),
            R"({"enabled":true,"registered":false,"presenceEnabled":true,"blfEnabled":true,"smsEnabled":false,)"
            R"("profileId":7,"presenceState":1,"publication":"","watches":[)"
            R"({"uri":"sip:buddy@PBX.example:5060","event":"presence","name":"Bud Dy","state":"Unavailable","status":0},)"
            R"({"uri":"sip:101@pbx.example","event":"dialog","name":"Fav One","state":"Unavailable","status":0}],)"
            R"("contacts":[)"
            R"({"messagePeer":"sip:100@pbx.example","xmppJid":"","name":"Fav One","address":"100","id":1,"blf":1,)"
            R"("presence":0,"favorite":1,"favoriteNumber":"101","blfState":"Unavailable","presenceState":""},)"
            R"({"messagePeer":"sip:buddy@pbx.example","xmppJid":"","name":"Bud Dy",)"
            R"("address":"sip:buddy@PBX.example:5060","id":2,"blf":0,"presence":1,"favorite":0,)"
            R"("favoriteNumber":"sip:buddy@PBX.example:5060","blfState":"","presenceState":"Unavailable"},)"
            R"({"messagePeer":"","xmppJid":"","name":"No Number","address":"a b","id":4,"blf":1,"presence":0,)"
            R"("favorite":1,"favoriteNumber":"a b","blfState":"","presenceState":""}],)"
            R"("conversations":[)"
            R"({"id":3,"uri":"sip:x@y","peer":"sip:x@y","text":"sms","date":"d3","unread":1,"outgoing":0,"status":200,)"
            R"("detail":"","provider":1,"contentType":"text/plain"},)"
            R"({"id":2,"uri":"sip:100@pbx.example:5060","peer":"sip:100@pbx.example","text":"newer","date":"d2",)"
            R"("unread":1,"outgoing":1,"status":0,"detail":"","provider":0,"contentType":"text/plain"}]})");
  // The snapshot's sync queued the two watches.
  EXPECT_EQ(drain().size(), 2u);
  // The dialog event is posted first, so waiting for the log line of the publication covers both,
  // provided that events are handled in the order they were posted.
  store().post_event(7, event("dialog", "sip:101@pbx.example", "Ringing", "", 200));
  store().post_event(7, event("publication", "", "OK", "", 200));
  ASSERT_TRUE(log_.wait_for("SIP publication status=200"));
  const std::string after = cmd(R"({"op":"snapshot"})");
  EXPECT_NE(after.find(R"("publication":"OK")"), std::string::npos);
  EXPECT_NE(after.find(R"("blfState":"Ringing")"), std::string::npos);
  EXPECT_TRUE(drain().empty());  // nothing changed, nothing queued
}

TEST_F(SimpleCommandTest, ContactOptionsSwitchMarksAndWatches) {
  enable_presence();
  exec("INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier) VALUES(1,'Ann','Lee','a'),(2,'Bud','','b');"
       "UPDATE PersonModels SET PresenceEnabled=1 WHERE Id=2;"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType,PrimaryDetail) VALUES(1,'100',0,1),(1,'102',0,0),"
       "(2,'200',0,1)");
  table("contact",
        {
            {R"({"op":"contact","contactId":"1","feature":"dialog","enabled":true})",
             R"({"error":"BLF is not enabled"})"},
            {R"({"op":"contact","contactId":"2","feature":"favorite","enabled":true})",
             R"({"error":"Buddies cannot be added to favorites"})"},
            {R"({"op":"contact","contactId":"1","feature":"favorite","enabled":true,"favoriteNumber":"103"})",
             R"({"error":"Choose a phone number belonging to this contact"})"},
            {R"({"op":"contact","contactId":"1","feature":"other"})", R"({"error":"Invalid contact option"})"},
        });
  // The number 103 was refused after the request had asked for the favourite mark, so the mark
  // must not have been set on the way to the error.
  EXPECT_EQ(q("SELECT Favorite FROM PersonModels WHERE Id=1"), "0");
  exec("UPDATE Config SET busylampEnabled=1");
  // The order of the entries matters: BLF for contact 1 is refused until the third entry makes it
  // a favourite, and then the fourth succeeds. Enabled may be the text "true" or the number 1, and
  // blanks around the favourite number are dropped.
  table("contact",
        {
            {R"({"op":"contact","contactId":"1","feature":"dialog","enabled":true})",
             R"({"error":"BLF is only available for favorites"})"},
            {R"({"op":"contact","contactId":"2","feature":"dialog","enabled":true})",
             R"({"error":"Buddies use presence instead of BLF"})"},
            {R"({"op":"contact","contactId":"1","feature":"favorite","enabled":"true","favoriteNumber":"\t102 "})",
             "{}"},
            {R"({"op":"contact","contactId":"1","feature":"dialog","enabled":1})", "{}"},
        });
  // Contact 2 is a buddy and can have its own presence watch queued earlier, so the last action is
  // the one examined. It must name 102, the chosen favourite number, and not the primary number
  // 100.
  std::vector<SimpleEvent> actions = drain();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.back().kind + " " + actions.back().uri + " " + actions.back().body,
            "watch sip:102@pbx.example dialog");
  // BLF depends on being a favourite, so removing the favourite mark also clears BusyLamp and
  // withdraws the watch that went with it.
  EXPECT_EQ(cmd(R"({"op":"contact","contactId":"1","feature":"favorite","enabled":false})"), "{}");
  EXPECT_EQ(q("SELECT Favorite,BusyLamp FROM PersonModels WHERE Id=1"), "0|0");
  actions = drain();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind + " " + actions[0].uri, "unwatch sip:102@pbx.example");
  // The source is linked only while the name and number still match.
  exec("UPDATE PersonModels SET Favorite=1 WHERE Id=1");
  // The text ends with a comma on purpose; the two calls below add the expected name and number
  // and the closing brace.
  const std::string link =
      R"({"op":"contact","contactId":"1","feature":"favorite","linkSourceOnly":true,"favoriteSource":"outlook:9",)";
  // A mismatch answers {} just as a match does, so the reply cannot tell them apart and the column
  // has to be read after each call.
  EXPECT_EQ(cmd(link + R"("expectedName":"Ann Leigh","expectedNumber":"100"})"), "{}");
  EXPECT_EQ(q("SELECT FavoriteSource FROM PersonModels WHERE Id=1"), "");
  EXPECT_EQ(cmd(link + R"("expectedName":"Ann Lee","expectedNumber":"100"})"), "{}");
  EXPECT_EQ(q("SELECT FavoriteSource FROM PersonModels WHERE Id=1"), "outlook:9");
}

TEST_F(SimpleCommandTest, BuddiesAreContactsMarkedForPresence) {
  enable_presence();
  // An ordinary contact that is a favourite with BLF. Adding its number 300 as a buddy below must
  // convert this row and not create a second one.
  exec("INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,BusyLamp) VALUES(1,'Old','Name',"
       "'o',1,1);"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType) VALUES(1,'300',0)");
  const std::string first = cmd(R"({"op":"addBuddy","address":" 200\t","name":""})");
  const std::string id = nlohmann::json::parse(first).at("contactId").dump();
  EXPECT_EQ(first, "{\"contactId\":" + id + "}");
  EXPECT_EQ(q("SELECT FirstName,LastName,PresenceEnabled,Favorite,BusyLamp,BuddyProfileId,length(ContactIdentifier) "
              "FROM PersonModels WHERE Id=" + id),
            "200||1|0|0|7|32");
  EXPECT_EQ(cmd(R"({"op":"addBuddy","address":"sip:200@pbx.example"})"), first);
  EXPECT_EQ(cmd(R"({"op":"addBuddy","address":"300","name":"New"})"), R"({"contactId":1})");
  // Becoming a buddy renames the contact, ties it to profile 7 and clears Favorite and BusyLamp,
  // because buddies use presence in place of BLF.
  EXPECT_EQ(q("SELECT FirstName,LastName,PresenceEnabled,Favorite,BusyLamp,BuddyProfileId FROM PersonModels WHERE Id=1"),
            "New||1|0|0|7");
  EXPECT_EQ(cmd(nlohmann::json{{"op", "addBuddy"}, {"address", std::string(513, '1')}}.dump()),
            R"({"error":"Enter a valid SIP address and display name"})");
  // A name of 256 characters is accepted. The buddy at 400 made here stays, and turns up in the
  // list of watches at the end.
  EXPECT_EQ(cmd(nlohmann::json{{"op", "addBuddy"}, {"address", "400"}, {"name", std::string(256, 'n')}}.dump())
                .substr(0, 13),
            R"({"contactId":)");

  // The hex digits may mix upper and lower case. The first byte of the photo is zero, which shows
  // that the image is stored by length and not cut at a zero byte. With no name in the request,
  // the first name changes from "New" to the address "301".
  EXPECT_EQ(cmd(R"({"op":"saveBuddy","id":1,"address":"301","imageHex":"00FFa0"})"), R"({"id":1})");
  EXPECT_EQ(q("SELECT hex(Image),FirstName FROM PersonModels WHERE Id=1"), "00FFA0|301");
  EXPECT_EQ(q("SELECT Detail FROM PersonDetail WHERE PersonModelId=1"), "301");
  // The photo field has three outcomes: leaving imageHex out keeps the stored photo, an empty text
  // clears it to NULL as the next save shows, and hex digits replace it.
  EXPECT_EQ(cmd(R"({"op":"saveBuddy","id":1,"address":"301","name":"Kept"})"), R"({"id":1})");
  EXPECT_EQ(q("SELECT hex(Image),FirstName FROM PersonModels WHERE Id=1"), "00FFA0|Kept");
  EXPECT_EQ(cmd(R"({"op":"saveBuddy","id":1,"address":"301","imageHex":""})"), R"({"id":1})");
  EXPECT_EQ(q("SELECT Image IS NULL FROM PersonModels WHERE Id=1"), "1");
  // An id that SQLite reads as the number 1 is that row; the reply names it
  // as the row's integer.
  for (const char* spelling : {R"("+1")", R"(" 1")", "1.0", "1e0"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(cmd(std::string(R"({"op":"saveBuddy","id":)") + spelling + R"(,"address":"301","name":"Kept"})"),
              R"({"id":1})");
  }
  // One row named Kept shows that the four spellings of the id edited the same contact and did not
  // add new ones.
  EXPECT_EQ(q("SELECT count(*) FROM PersonModels WHERE FirstName='Kept'"), "1");
  const std::string made = cmd(R"({"op":"saveBuddy","address":"500"})");
  EXPECT_EQ(made, "{\"id\":" + q("SELECT max(Id) FROM PersonModels") + "}");
  // Successful saveBuddy calls are what count here: three that handle the photo, four with
  // different spellings of the id, and the new buddy at 500. The addBuddy calls do not log this
  // line.
  EXPECT_EQ(log_.count("SIP presence buddy saved"), 8u);

  exec("INSERT INTO Groups(Id,Name,GroupIdentifier) VALUES(1,'G','g');"
       "INSERT INTO PersonGroup(GroupIdentifier,GroupPersonModelId) VALUES('g',1)");
  // Deleting a buddy must also remove its numbers and its group membership. The query adds the
  // three counts together, so its result is zero just when each of them is.
  EXPECT_EQ(cmd(R"({"op":"deleteBuddy","id":"1"})"), R"({"id":1})");
  EXPECT_EQ(q("SELECT (SELECT count(*) FROM PersonModels WHERE Id=1)+(SELECT count(*) FROM PersonDetail WHERE "
              "PersonModelId=1)+(SELECT count(*) FROM PersonGroup)"),
            "0");
  EXPECT_EQ(log_.count("SIP presence buddy deleted"), 1u);
  std::vector<std::string> watched;
  // The queue has not been drained before in this test, so it holds the watch changes of every
  // earlier step. The unwatch is therefore searched for and not expected at a fixed place.
  for (const SimpleEvent& action : drain()) watched.push_back(action.kind + " " + action.uri);
  EXPECT_NE(std::find(watched.begin(), watched.end(), "unwatch sip:301@pbx.example"), watched.end());
  EXPECT_EQ(q("SELECT group_concat(Uri,',') FROM (SELECT Uri FROM SipWatches ORDER BY Uri)"),
            "sip:200@pbx.example,sip:400@pbx.example,sip:500@pbx.example");
}

TEST_F(SimpleCommandTest, WatchSyncStopsAt96Watches) {
  enable_presence();
  // A hundred contacts with the numbers 1001 to 1100 ask for presence, four more than can be
  // watched at the same time.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) "
       "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,PresenceEnabled) SELECT i,'C',i,'c'||i,1 FROM n;"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType) SELECT Id,1000+Id,0 FROM PersonModels");
  cmd(R"({"op":"snapshot"})");
  EXPECT_EQ(q("SELECT count(*) FROM SipWatches"), "96");
  EXPECT_EQ(drain().size(), 96u);
  // Ten removed and nothing free at the start: the four waiting get their
  // watches on the following run.
  exec("UPDATE PersonModels SET PresenceEnabled=0 WHERE Id<=10");
  cmd(R"({"op":"snapshot"})");
  // Free places are counted before the removals. With 96 in use there are none, so this run just
  // drops ten and ends at 86. The next run sees ten free places and adds the four that waited,
  // which gives 90.
  EXPECT_EQ(q("SELECT count(*) FROM SipWatches"), "86");
  cmd(R"({"op":"snapshot"})");
  EXPECT_EQ(q("SELECT count(*) FROM SipWatches"), "90");
}

TEST_F(SimpleCommandTest, AttentionCountsMissedCallsVoicemailAndUnread) {
  enable_presence();
  // Calls count as missed when they have type 2, were not ended by "dnd" and lie above the seen
  // mark of 40. That selects 41 and 45, so missed is 2 and the last missed id is 45. Call 50 has
  // another type but still sets lastCallId. The two incoming messages use different spellings of
  // one peer and give a single conversation with 2 unread; the outgoing third does not count.
  exec("INSERT INTO CallSummaries(Id,Type,EndReason) VALUES(41,2,''),(45,2,''),(46,2,'dnd'),(50,1,'');"
       "INSERT INTO NotificationState(Key,Value) VALUES('missedSeen',40);"
       "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status) VALUES(7,'sip:bob@pbx.example','a',0,200),"
       "(7,'sip:bob@PBX.example:5060','b',0,200),(7,'sip:bob@pbx.example','c',1,200)");
  MessageWaiting waiting{true, true, 3, 4, "sip:*97@pbx.example"};
  std::vector<int64_t> asked;
  // Records which id the store asks for. Voicemail belongs to the account row, so the id must be 1
  // and not the profile id 7.
  const MessageWaitingLookup lookup = [&](int64_t id) {
    asked.push_back(id);
    return waiting;
  };
  EXPECT_EQ(cmd(R"({"op":"attentionFocus","uri":"Bob"})"), "{}");
  EXPECT_EQ(cmd(R"({"op":"attention"})", lookup),
            R"({"profileId":7,"hosted":false,"voicemailAccountId":1,"voicemailAvailable":true,)"
            R"("voicemailWaiting":true,"voicemailCount":3,"voicemailOldCount":4,"voicemailUri":"sip:*97@pbx.example",)"
            R"("missed":2,"lastCallId":50,"lastMissedId":45,"focusedPeer":"sip:Bob@pbx.example","messageSounds":true,)"
            R"("conversations":[{"profileId":7,"peer":"sip:bob@pbx.example","id":2,"uri":"sip:bob@PBX.example:5060",)"
            R"("text":"b","contentType":"text/plain","unread":2}]})");
  EXPECT_EQ(asked, (std::vector<int64_t>{1}));
  // The seen mark moves forward and no further than the last call. From 45, the values 30 and -5
  // change nothing, and 900 is cut to 50, so a call that comes in later is still reported as
  // missed.
  const auto seen = [&](const std::string& through) {
    cmd(R"({"op":"seeMissedCalls","through":")" + through + "\"}");
    return q("SELECT Value FROM NotificationState WHERE Key='missedSeen'");
  };
  EXPECT_EQ(seen("45"), "45");
  EXPECT_EQ(seen("30"), "45");
  EXPECT_EQ(seen("-5"), "45");
  EXPECT_EQ(seen("900"), "50");
  // With the account disabled there is no messaging profile, so voicemail, missed calls, focus and
  // conversations are reported as empty although the lookup still offers three new messages. The
  // id of the last call remains, since it does not depend on the account.
  exec("UPDATE Preferences SET MessageSounds=0; UPDATE SIPAccounts SET AccountEnabled=0");
  EXPECT_EQ(cmd(R"({"op":"attention"})", lookup),
            R"({"profileId":0,"hosted":false,"voicemailAccountId":1,"voicemailAvailable":false,)"
            R"("voicemailWaiting":false,"voicemailCount":0,"voicemailOldCount":0,"voicemailUri":"","missed":0,)"
            R"("lastCallId":50,"lastMissedId":0,"focusedPeer":"","messageSounds":false,"conversations":[]})");
}

// The badges ask every second; an answer kept between two asks must still
// follow every change of what it was read from.
TEST_F(SimpleCommandTest, AttentionAskedAgainFollowsEveryChange) {
  enable_presence();
  exec("INSERT INTO CallSummaries(Id,Type,EndReason) VALUES(41,2,'')");
  MessageWaiting waiting{true, true, 1, 0, "sip:*97@pbx.example"};
  int asked = 0;
  const MessageWaitingLookup lookup = [&](int64_t) {
    ++asked;
    return waiting;
  };
  const std::string request = R"({"op":"attention"})";
  // Returns the field as JSON text, or "absent" when the reply lacks it, so that an error reply
  // gives a readable mismatch and not an exception from the parser.
  const auto field = [](const std::string& reply, const std::string& key) {
    const auto json = nlohmann::json::parse(reply);
    return json.contains(key) ? json[key].dump() : std::string("absent");
  };
  const std::string first = cmd(request, lookup);
  EXPECT_EQ(field(first, "missed"), "1");
  // An unchanged state must give the same text again, whether the answer was rebuilt or kept.
  EXPECT_EQ(cmd(request, lookup), first);
  EXPECT_EQ(asked, 2);  // the summary is the engine's: asked each time

  // Another connection commits a message.
  exec("INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status) VALUES(7,'sip:bob@pbx.example','a',0,200)");
  EXPECT_EQ(field(cmd(request, lookup), "conversations").find(R"("unread":1)") != std::string::npos, true);
  // The store's own connection writes.
  cmd(R"({"op":"seeMissedCalls","through":"41"})");
  // The seen mark has reached call 41, so the count drops from 1 to 0.
  EXPECT_EQ(field(cmd(request, lookup), "missed"), "0");
  // The voicemail summary changes outside the database.
  waiting.messages_new = 4;
  EXPECT_EQ(field(cmd(request, lookup), "voicemailCount"), "4");
  EXPECT_EQ(field(cmd(request), "voicemailCount"), "0");  // no lookup given
  // The focus moves.
  cmd(R"({"op":"attentionFocus","uri":"bob"})");
  EXPECT_EQ(field(cmd(request, lookup), "focusedPeer"), R"("sip:bob@pbx.example")");
  // A request of other text is answered for itself.
  EXPECT_EQ(cmd(R"({"op":"attention","profileId":9})", lookup), R"({"error":"The messaging account changed"})");
  // The error given to the request for profile 9 must not be handed to the plain request that
  // follows it.
  EXPECT_EQ(field(cmd(request, lookup), "profileId"), "7");
}

TEST_F(SimpleCommandTest, PushedMessagesAreStoredOnce) {
  enable_presence();
  // The push id is the key for duplicates. Sending the same push twice gives the same row id, with
  // inserted true the first time and false the second.
  const std::string push = R"({"op":"pushMessage","profileId":7,"id":"p1","uri":"Bob","text":"hello"})";
  const std::string reply = cmd(push);
  EXPECT_EQ(reply,
            R"({"inserted":true,"id":1,"profileId":7,"uri":"sip:Bob@pbx.example","peer":"sip:Bob@pbx.example"})");
  EXPECT_EQ(cmd(push), R"({"inserted":false,"id":1,"profileId":7,"uri":"sip:Bob@pbx.example","peer":"sip:Bob@pbx.example"})");
  // Removes the row but not the memory of its key, so a push that is delivered again later does
  // not bring back a message the user has deleted.
  cmd(R"({"op":"deleteMessage","uri":"Bob","profileId":7,"id":1})");
  EXPECT_EQ(cmd(push).substr(0, 24), R"({"inserted":false,"id":1)");  // the key outlives the row
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages"), "0");
  // The quotes carry backslashes because this text is pasted inside a JSON string. Once parsed,
  // the message body reads {"attachments":[]}.
  const std::string attachments = R"({\"attachments\":[]})";
  // The entries share the id p2. None of them is stored, as the listing at the end shows with just
  // p3 and p4.
  table("push",
        {
            {R"({"op":"pushMessage","profileId":7,"id":"p2","uri":"bob","text":"x","contentType":"image/png"})",
             R"({"discarded":true})"},
            {R"({"op":"pushMessage","profileId":7,"id":"p2","uri":"bob?h=1","text":"x"})", R"({"discarded":true})"},
            {R"({"op":"pushMessage","profileId":7,"id":"p2","uri":"bob","text":""})", R"({"discarded":true})"},
            {R"({"op":"pushMessage","profileId":7,"id":"p2","uri":"bob","text":"x","byoMailboxId":"m"})",
             R"({"error":"Provider messaging is unavailable"})"},
        });
  EXPECT_EQ(cmd(nlohmann::json{{"op", "pushMessage"}, {"profileId", 7}, {"id", std::string(513, 'i')}, {"uri", "bob"},
                               {"text", "x"}}
                    .dump()),
            R"({"discarded":true})");
  // With no content type given, a body that looks like a list of attachments is stored as a file
  // transfer. The same body with an explicit text type, as in p4, keeps the type it came with.
  cmd(R"({"op":"pushMessage","profileId":7,"id":"p3","uri":"bob","text":")" + attachments + "\"}");
  cmd(R"({"op":"pushMessage","profileId":7,"id":"p4","uri":"bob","contentType":"text/plain;charset=utf-8","text":")" +
      attachments + "\"}");
  EXPECT_EQ(q("SELECT WireId,ContentType FROM SipMessages ORDER BY Id"),
            "push:p3|application/x-quillon-filetransfer+json\npush:p4|text/plain;charset=utf-8");
  exec("UPDATE SIPAccounts SET AccountEnabled=0");
  EXPECT_EQ(cmd(R"({"op":"pushMessage","profileId":7,"id":"p5","uri":"bob","text":"x"})"), R"({"discarded":true})");
}

TEST_F(SimpleCommandTest, NoSecretReachesARepliesOrTheLog) {
  enable_presence();
  attach();
  // The list includes two requests that are refused, one for another profile and one with an
  // unknown op, because an error text could repeat account data just as a normal reply could.
  for (const char* request :
       {R"({"op":"snapshot"})", R"({"op":"attention"})", R"({"op":"messagingAccounts"})",
        R"({"op":"send","uri":"bob","text":"x"})", R"({"op":"messageTransport"})", R"({"op":"attachmentConfig"})",
        R"({"op":"snapshot","profileId":3})", R"({"op":"nosuch","uri":"bob"})"}) {
    EXPECT_EQ(cmd(request).find("secret-pw"), std::string::npos) << request;
  }
  // Destroying the store first means that lines logged during shutdown are searched as well. The
  // store must not be used after this point.
  store_.reset();
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
}

}  // namespace
}  // namespace quillon::sip::testing
