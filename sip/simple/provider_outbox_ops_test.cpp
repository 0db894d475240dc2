/*
 * Runs provider message commands against a test store and compares the JSON replies and the stored
 * rows as exact text. The path covered goes from a locally queued message, through the provider's
 * copy of it, to the list of messages still open. One test skips the command layer and calls the
 * carrier body builder directly; the rest go through cmd, so each reply also shows how an error
 * reaches the caller. The commands within a table build on each other's stored state, so moving or
 * removing a row changes what later rows should answer.
 */
#include "sip/simple/provider_test_util.h"
#include "sip/simple/simple_command.h"

namespace quillon::sip::testing {
namespace {

using json = nlohmann::ordered_json;

const std::string kClient = "c0000000-0000-4000-8000-000000000001";
// The hex letters matter: an upper-case copy of this id must be refused, which an id made of
// digits alone could not show.
const std::string kMedia = "0123abcd-0000-4000-8000-00000000000f";

class ProviderOutboxOpsTest : public ProviderTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because enrolling sends a command that needs the account and
    // configuration rows it prepares.
    ProviderTest::SetUp();
    enroll();
  }
  // Turns a thrown error into text starting with "error: ", so that accepted and refused inputs
  // can share one table of expected strings. The builder is called directly here, so the helper
  // takes the database lock itself.
  std::string body(const std::string& text, const std::string& media) {
    std::lock_guard lock(store().db_mutex);
    try {
      return carrier_message_body(store(), kProviderMailbox, text, media);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  static json message(const std::string& id, const std::string& state, json extra = json::object()) {
    json m = {{"id", id},       {"state", state},        {"peer", "+15550123"},
              {"body", "hi"},   {"direction", "inbound"}, {"created_at", "2026-12-15T10:00:00Z"}};
    // Members of extra replace the defaults or are added to them: a direction of "outbound"
    // overrides "inbound", while client_id, which has no default, is added.
    m.merge_patch(extra);
    return {{"message", m}};
  }
};

TEST_F(ProviderOutboxOpsTest, CarrierBodiesCarryOneDescriptorPerMediaItem) {
  // The items leave out contentType and name on purpose, so the expected descriptor below shows
  // the defaults "application/octet-stream" and "attachment".
  const auto items = [](size_t n) {
    json media = json::array();
    for (size_t i = 0; i < n; ++i) media.push_back({{"id", kMedia}, {"byteSize", 10}});
    return media.dump();
  };
  const std::string descriptor = R"({"content-url":"byo-mms:)" + kProviderMailbox + ":" + kMedia +
                                 R"(","content-type":"application/octet-stream","content-size":10,"filename":"attachment"})";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += (i ? "," : "") + descriptor;
  // Starts from a valid item and changes one member, so a refused case can only be due to that
  // member. The base size, 5242880 bytes (5 * 1024 * 1024), is the largest accepted; one byte more
  // is refused below.
  const auto item = [](json changes) {
    json m = {{"id", kMedia}, {"contentType", "image/png"}, {"byteSize", 5242880}, {"name", "a \"b\".png"}};
    m.merge_patch(changes);
    return json::array({m}).dump();
  };
  struct Case {
    std::string text, media, body;
  };
  // Without media items the text comes back unchanged, not wrapped in JSON. Ten items pass and
  // eleven fail. The plural "attachments" error concerns the list itself (too long, or not an
  // array), the singular one a bad item inside it. A size may be text with blanks around it, so "
  // 7\t" reads as 7, but a sign, a fraction or a negative number is refused.
  const Case cases[] = {
      {"plain \"text\"", "", "plain \"text\""},
      {"plain", "[]", "plain"},
      {"look", item(json::object()),
       R"({"body":"look","attachments":[{"content-url":"byo-mms:)" + kProviderMailbox + ":" + kMedia +
           R"(","content-type":"image/png","content-size":5242880,"filename":"a \"b\".png"}]})"},
      {"", items(10), R"({"body":"","attachments":[)" + ten + "]}"},
      {"", item({{"byteSize", " 7\t"}}),
       R"({"body":"","attachments":[{"content-url":"byo-mms:)" + kProviderMailbox + ":" + kMedia +
           R"(","content-type":"image/png","content-size":7,"filename":"a \"b\".png"}]})"},
      {"x", items(11), "error: Invalid carrier attachments"},
      {"x", "{}", "error: Invalid carrier attachments"},
      {"x", "[\"" + kMedia + "\"]", "error: Invalid carrier attachment"},
      {"x", item({{"byteSize", 5242881}}), "error: Invalid carrier attachment"},
      {"x", item({{"byteSize", -1}}), "error: Invalid carrier attachment"},
      {"x", item({{"byteSize", 1.5}}), "error: Invalid carrier attachment"},
      {"x", item({{"byteSize", "+1"}}), "error: Invalid carrier attachment"},
      {"x", item({{"id", "0123ABCD-0000-4000-8000-00000000000f"}}), "error: Invalid carrier attachment"},
      {"x", item({{"id", kMedia.substr(1)}}), "error: Invalid carrier attachment"},
      {"x", item({{"name", ""}}), "error: Invalid carrier attachment"},
      {"x", item({{"name", std::string(1025, 'n')}}), "error: Invalid carrier attachment"},
      {"x", item({{"contentType", std::string(129, 't')}}), "error: Invalid carrier attachment"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text, c.media), c.body) << c.media;
}

TEST_F(ProviderOutboxOpsTest, AQueuedMessageBecomesTheProvidersRowOrIsRejected) {
  // Sent twice below with the same client id. Both replies give id 1, and the next message has id
  // 2, so a repeated command finds the first row instead of queueing a second message.
  const std::string queue = provider("byoQueue", {{"clientId", kClient}, {"uri", "+15550123"}, {"text", "hello"}});
  const std::string other = "c0000000-0000-4000-8000-000000000002";
  // The reply says inserted false because the provider's copy takes over the pending row: id 1
  // stays, while the uri becomes the full SIP address on the provider's domain.
  const std::string pending_sync =
      R"({"inserted":false,"id":1,"profileId":7,"uri":"sip:+15550123@sip.telnyx.com","peer":"sip:+15550123@sip.telnyx.com"})";
  constexpr const char* kInvalid = R"({"error":"Invalid provider message"})";
  // Message 1 leaves the outbox when its provider copy arrives with the same client_id, and
  // message 2 when it is rejected. That is why the second byoOutbox reply is empty. The refused
  // commands in between must not add rows, which the query after the table confirms.
  table("outbox",
        {
            {queue, R"({"id":1})"},
            {provider("byoQueue", {{"clientId", other},
                                   {"uri", "+15550124"},
                                   {"text", "pic"},
                                   {"media", json::array({{{"id", kMedia}, {"byteSize", 3}}})}}),
             R"({"id":2})"},
            {queue, R"({"id":1})"},
            {provider("byoOutbox"),
             R"({"messages":[{"clientId":")" + kClient +
                 R"(","to":"+15550123","text":"hello","attachments":[]},{"clientId":")" + other +
                 R"(","to":"+15550124","text":"pic","attachments":[")" + kMedia + R"("]}]})"},
            {provider("byoQueue", {{"clientId", kClient.substr(1)}, {"uri", "bob"}, {"text", "x"}}), kInvalid},
            {provider("byoQueue", {{"clientId", kClient}, {"uri", ""}, {"text", "x"}}), kInvalid},
            {provider("byoQueue", {{"clientId", kClient}, {"uri", "bob"}, {"text", ""}}), kInvalid},
            {provider("byoQueue", {{"clientId", kClient}, {"uri", "sip:bob@x?h=1"}, {"text", "x"}}),
             R"({"error":"Enter a SIP extension or address"})"},
            {provider("byoReject", {{"clientId", "short"}}), R"({"error":"Invalid message identifier"})"},
            {provider("byoReject", {{"clientId", other}, {"reason", "Number blocked"}}), "{}"},
            {provider("byoSyncMessage", message("m0000000-0000-4000-8000-00000000000a", "sent",
                                                {{"client_id", kClient}, {"direction", "outbound"}, {"body", "hello"}})),
             pending_sync},
            {provider("byoOutbox"), R"({"messages":[]})"},
            {provider("byoSyncMessage", message("short", "sent")), kInvalid},
            {provider("byoSyncMessage", message("m0000000-0000-4000-8000-00000000000b", "sent", {{"peer", ""}})),
             kInvalid},
        });
  // Row 1 now carries the provider's message id in its WireId. Row 2 never got one, so it keeps
  // the byo-pending form with its client id, and the reject reason has become its Detail.
  EXPECT_EQ(q("SELECT Id,Outgoing,Status,Detail,WireId,ContentType FROM SipMessages ORDER BY Id"),
            "1|1|200|sent|push:byo:" + kProviderMailbox + ":m0000000-0000-4000-8000-00000000000a|text/plain\n" +
                "2|1|400|Number blocked|byo-pending:" + other + "|application/x-quillon-filetransfer+json");
  // Row 2 has status 400, which would normally allow a retry, but its WireId starts with
  // byo-pending: and retry_message refuses such rows before it looks at the status.
  EXPECT_EQ(cmd(R"({"op":"retryMessage","id":2})"),
            R"({"error":"Send a new message after confirming the provider failure"})");
}

TEST_F(ProviderOutboxOpsTest, SynchronisedMessagesAreStoredOnceWithTheirLatestState) {
  const std::string id = "m0000000-0000-4000-8000-0000000000a1";
  const std::string incoming = R"({"inserted":true,"id":1,"profileId":7,"uri":"sip:+15550123@sip.telnyx.com",)"
                               R"("peer":"sip:+15550123@sip.telnyx.com"})";
  const std::string again = R"({"inserted":false,"id":1,"profileId":7,"uri":"sip:+15550123@sip.telnyx.com",)"
                            R"("peer":"sip:+15550123@sip.telnyx.com"})";
  // The second sync has the same message id but a new state and a media item. It must update row 1
  // in place, which turns the plain body into a descriptor and changes the content type. With no
  // byteSize given, the descriptor's size is 0.
  table("sync",
        {
            {provider("byoSyncMessage", message(id, "received")), incoming},
            {provider("byoSyncMessage",
                      message(id, "delivered", {{"media", json::array({{{"id", kMedia}, {"name", "p.jpg"}}})}})),
             again},
        });
  EXPECT_EQ(q("SELECT Status,Detail,ContentType,Date,Body FROM SipMessages"),
            "200|delivered|application/x-quillon-filetransfer+json|2026-12-15T10:00:00Z|"
            R"({"body":"hi","attachments":[{"content-url":"byo-mms:)" + kProviderMailbox + ":" + kMedia +
                R"(","content-type":"application/octet-stream","content-size":0,"filename":"p.jpg"}]})");
  // Each state maps to its status.
  const std::pair<const char*, const char*> states[] = {
      {"submitting", "100"}, {"queued", "100"}, {"unknown", "299"}, {"failed", "400"}, {"sent", "200"}};
  // Each pass overwrites the same single row, so the query needs no WHERE. The states come in no
  // natural order, "failed" before "sent" for instance, because the latest sync wins whatever was
  // stored before.
  for (const auto& [state, status] : states) {
    cmd(provider("byoSyncMessage", message(id, state)));
    EXPECT_EQ(q("SELECT Status||' '||Detail FROM SipMessages"), status + std::string(" ") + state);
  }
  // Open states are listed, newest first, at most 100.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<110) "
       "INSERT INTO ByoMessageState(ProfileId,MessageId,State,MailboxId) SELECT 7,'p'||i,CASE i%4 WHEN 0 THEN "
       "'delivered' WHEN 1 THEN 'received' WHEN 2 THEN 'failed' ELSE 'sent' END,'" + kProviderMailbox + "' FROM n;"
       "INSERT INTO ByoMessageState(ProfileId,MessageId,State,MailboxId) SELECT 7,'q'||i,'queued','" +
       kProviderMailbox + "' FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<120) "
       "SELECT i FROM n);"
       "INSERT INTO ByoMessageState(ProfileId,MessageId,State,MailboxId) VALUES(7,'other','sent','m2')");
  const json pending = json::parse(cmd(provider("byoPending")));
  ASSERT_EQ(pending["ids"].size(), 100u);
  EXPECT_EQ(pending["ids"][0], "q120");
  // Counting down from q120, index 99 holds 120 - 99 = 21.
  EXPECT_EQ(pending["ids"][99], "q21");

  // The cursor moves forward only, and only by whole numbers.
  table("cursor",
        {
            {provider("byoCursor"), R"({"cursor":0})"},
            {provider("byoCursor", {{"through", 50}}), R"({"cursor":50})"},
            {provider("byoCursor", {{"through", "30"}}), R"({"cursor":50})"},
            {provider("byoCursor", {{"through", "abc"}}), R"({"cursor":50})"},
            {provider("byoCursor", {{"through", -60}}), R"({"cursor":50})"},
            {provider("byoCursor", {{"through", " 70\t"}}), R"({"cursor":70})"},
            {provider("byoCursor", {{"through", "1734256800123"}}), R"({"cursor":1734256800123})"},
            {provider("byoCursor", {{"through", "9223372036854775808"}}), R"({"cursor":1734256800123})"},
        });
}

TEST_F(ProviderOutboxOpsTest, AFailureLateInAnOpRollsTheWholeOpBack) {
  // Makes the history insert fail inside byoQueue. The outbox must then be empty too, or a message
  // would be sent that the history does not show.
  exec("CREATE TRIGGER fail_history BEFORE INSERT ON SipMessages BEGIN SELECT RAISE(ABORT,'forced failure'); END");
  const std::string queue = provider("byoQueue", {{"clientId", kClient}, {"uri", "+15550123"}, {"text", "hello"}});
  EXPECT_EQ(cmd(queue), R"({"error":"forced failure"})");
  EXPECT_EQ(q("SELECT count(*) FROM ByoMessageOutbox"), "0");
  exec("DROP TRIGGER fail_history");
  // The same client id must work once the trigger is gone, which shows that the failed attempt was
  // not remembered as a queued message.
  ASSERT_EQ(cmd(queue), R"({"id":1})");

  // The pending row has moved and the outbox row is gone when the state
  // table refuses the last statement: all of it comes back.
  exec("CREATE TRIGGER fail_state BEFORE INSERT ON ByoMessageState BEGIN SELECT RAISE(ABORT,'forced failure'); END");
  const std::string sync = provider(
      "byoSyncMessage", message("m0000000-0000-4000-8000-00000000000a", "sent",
                                {{"client_id", kClient}, {"direction", "outbound"}, {"body", "hello"}}));
  // Taken after the trigger is created, so the failed command is all that happens between the two
  // dumps. Comparing the whole database also catches changes in tables the test does not name.
  const std::string before = storage::testing::dump(db_);
  EXPECT_EQ(cmd(sync), R"({"error":"forced failure"})");
  EXPECT_EQ(storage::testing::dump(db_), before);
  exec("DROP TRIGGER fail_state");
  // The first 24 characters end just after the id. They show that the pending row was still there
  // to be taken over after the rollback.
  EXPECT_EQ(cmd(sync).substr(0, 24), R"({"inserted":false,"id":1)");
  EXPECT_EQ(q("SELECT count(*) FROM ByoMessageOutbox"), "0");
}

}  // namespace
}  // namespace quillon::sip::testing
