#include "xmpp/runtime/runtime.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_trust.h"
#include "storage/app_database.h"
#include "tests/peers/prosody.h"
#include "xmpp/client/test_peer.h"
#include "xmpp/runtime/runtime_impl.h"
#include "xmpp/runtime/test_side.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

using namespace std::chrono_literals;
using testing::save_request;
using testing::Side;
using testing::XmppTwoAccounts;

TEST(XmppCommandText, QuotingAndNumbers) {
  EXPECT_EQ(json_quote("a\"b\\c\nd\x01\xc3\xa9"), "\"a\\\"b\\\\c\\u000ad\\u0001\xc3\xa9\"");
  struct Case {
    const char* text;
    int value;
    const char* error;
  } cases[] = {{"42", 42, ""},        {"  -7x", -7, ""},         {"+3", 3, ""},
               {"abc", 0, "invalid stoi argument"}, {"", 0, "invalid stoi argument"},
               {"-", 0, "invalid stoi argument"},   {"2147483648", 0, "stoi argument out of range"},
               {"-2147483648", -2147483647 - 1, ""}};
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(parse_int(c.text), c.value) << c.text;
      EXPECT_STREQ(c.error, "") << c.text;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
  EXPECT_EQ(parse_int64("9223372036854775807"), INT64_MAX);
  EXPECT_THROW(parse_int64("9223372036854775808"), std::out_of_range);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
}

TEST(XmppRuntime, GatesErrorsAndAccountChecksWithoutServer) {
  Side side("gates");
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {"not json", "{\"error\":\"malformed JSON\"}"},
      {"{}", "{\"error\":\"XMPP account is not connected\"}"},
      {"{\"op\":\"messages\",\"profileId\":\"abc\"}", "{\"error\":\"invalid stoi argument\"}"},
      {"{\"op\":\"send\",\"profileId\":3}", "{\"error\":\"XMPP account is not connected\"}"},
      {"{\"op\":\"save\",\"jid\":\"a/b\",\"domain\":\"x\",\"password\":\"p\"}",
       "{\"error\":\"Enter a valid XMPP username or JID\"}"},
      {"{\"op\":\"save\",\"jid\":\"alice\",\"password\":\"p\"}", "{\"error\":\"Enter the XMPP domain\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b@c\",\"password\":\"p\"}", "{\"error\":\"Enter a valid XMPP address\"}"},
      {"{\"op\":\"save\",\"jid\":\"@b\",\"password\":\"p\"}", "{\"error\":\"Enter a valid XMPP address\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\"}", "{\"error\":\"Enter the XMPP password\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"port\":0}", "{\"error\":\"Invalid XMPP port or priority\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"port\":65536}",
       "{\"error\":\"Invalid XMPP port or priority\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"priority\":128}",
       "{\"error\":\"Invalid XMPP port or priority\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"port\":\"x\"}", "{\"error\":\"invalid stoi argument\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"pushEnabled\":\"2\"}",
       "{\"error\":\"Invalid push setting\"}"},
      {"{\"op\":\"presenceAll\",\"show\":9}", "{\"error\":\"Invalid presence\"}"},
      {"{\"op\":\"presenceAll\",\"show\":1,\"state\":7}", "{\"error\":\"Invalid presence status\"}"},
      {"{\"op\":\"deleteMessage\",\"id\":5}", "{\"error\":\"The message is no longer available\"}"},
      {"{\"op\":\"deleteConversation\",\"id\":5}", "{\"error\":\"The conversation is no longer available\"}"},
      {"{\"op\":\"save\",\"jid\":\"a@b\",\"password\":\"p\",\"priority\":-128,\"pushEnabled\":false}", "{\"id\":1}"},
      {"{\"op\":\"save\",\"jid\":\"A@B\",\"password\":\"p\"}", "{\"error\":\"This XMPP account already exists\"}"},
      {"{\"op\":\"save\",\"id\":1,\"jid\":\"a@b\"}", "{\"id\":1}"},
      {"{\"op\":\"save\",\"id\":\"+1\",\"jid\":\"a@b\"}", "{\"id\":1}"},
      {"{\"op\":\"save\",\"id\":1.0,\"jid\":\"a@b\"}", "{\"id\":1}"},
      {"{\"op\":\"presenceAll\",\"show\":1}", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(side.command(c.request), c.reply) << c.request;
  EXPECT_EQ(side.sql("SELECT PushEnabled||','||Priority||','||(Password LIKE 'qvdp1:%') FROM XmppProfiles"), "0,5,1");
  EXPECT_EQ(side.sql("SELECT lastPresenceState FROM Config"), "2");
  // With XMPP off, the gate answers first and new accounts are refused.
  side.sql("UPDATE Config SET xmppEnabled=0");
  EXPECT_EQ(side.command("{}"), "{\"error\":\"XMPP is not enabled for this app\"}");
  EXPECT_EQ(side.command("{\"op\":\"save\",\"jid\":\"c@d\",\"password\":\"p\"}"),
            "{\"error\":\"XMPP is not enabled for this app\"}");
  for (const std::string& line : side.log()) EXPECT_EQ(line.find("\"p\""), std::string::npos) << line;
  const std::string snapshot = side.command("{\"op\":\"snapshot\"}");
  EXPECT_NE(snapshot.find("\"hasPassword\":1,\"state\":\"Disconnected\""), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("\"xmppEnabled\":false"), std::string::npos) << snapshot;
}

TEST(XmppRuntime, JobsRunInPostingOrderAlsoAtDestruction) {
  Side side("order");
  std::vector<std::string> replies(20);
  std::vector<std::thread> callers;
  for (int i = 0; i < 20; ++i) {
    callers.emplace_back([&, i] { replies[i] = side.command("{\"op\":\"presenceAll\",\"show\":" +
                                                            std::to_string(i % 6) + "}"); });
  }
  for (auto& t : callers) t.join();
  for (const std::string& reply : replies) EXPECT_EQ(reply, "{}");
  // Queued before destruction, still run: the last one wins.
  side.runtime().set_online(true);
  side.runtime().set_online(false);
  std::thread last([&] { side.command("{\"op\":\"presenceAll\",\"show\":3}"); });
  last.join();
  side.reset();
  EXPECT_EQ(side.sql("SELECT lastPresenceState FROM Config"), "5");
}

TEST_F(XmppTwoAccounts, ChatUnreadReceiptsAndDuplicates) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob\",\"text\":\"hello bob\"}"), "{}");
  const std::string unread =
      "SELECT newMsgCnt FROM MessageSummaries WHERE IsXmpp=1 AND Jid='alice@localhost' AND IsGroupChat=0";
  ASSERT_TRUE(bob.wait_sql(unread, "1", 5s)) << bob.log_text();
  const std::string messages = bob.command("{\"op\":\"messages\",\"profileId\":1,\"jid\":\"alice@localhost\"}");
  EXPECT_NE(messages.find("\"text\":\"hello bob\",\"incoming\":1"), std::string::npos) << messages;
  EXPECT_EQ(bob.sql(unread), "0");
  // bob's client acknowledged it.
  EXPECT_TRUE(alice.wait_sql("SELECT Delivered FROM TextMessage WHERE Text='hello bob'", "1", 5s)) << alice.log_text();
  // A long body arrives whole; no log line grows past 2047 characters.
  const std::string big(200 * 1024, 'x');
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob@localhost\",\"text\":\"" + big + "\"}"), "{}");
  EXPECT_TRUE(bob.wait_sql("SELECT length(Text) FROM TextMessage WHERE length(Text)>1000", "204800", 3s));
  // The archive repeats what is stored: nothing new.
  ASSERT_EQ(bob.command("{\"op\":\"history\",\"profileId\":1,\"jid\":\"alice@localhost\"}"), "{}");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(bob.sql("SELECT count(*) FROM TextMessage"), "2");
  // A receipt from someone else for alice's message id changes nothing.
  auto carol = peer("carol@localhost/x", "carolpw");
  alice.sql("UPDATE TextMessage SET Delivered=0");
  const std::string id = alice.sql("SELECT StanzaId FROM TextMessage WHERE Text='hello bob'");
  carol->send("<message type='chat' to='alice@localhost/desk'><received xmlns='urn:xmpp:receipts' id='" + id +
              "'/></message>");
  carol->send("<message type='chat' to='alice@localhost/desk' id='c1'><body>from carol</body></message>");
  carol->pump(300ms);
  ASSERT_TRUE(alice.wait_sql("SELECT count(*) FROM TextMessage WHERE Text='from carol'", "1", 5s));
  EXPECT_EQ(alice.sql("SELECT Delivered FROM TextMessage WHERE Text='hello bob'"), "0");
  for (const Side* side : {&alice, &bob}) {
    for (const std::string& line : const_cast<Side*>(side)->log()) {
      EXPECT_LE(line.size(), 2047u);
      EXPECT_EQ(line.find("alicepw"), std::string::npos);
      EXPECT_EQ(line.find("bobpw"), std::string::npos);
    }
  }
  // Sent carbons from alice's second resource are stored as outgoing, once.
  auto laptop = peer("alice@localhost/laptop", "alicepw");
  laptop->send("<message type='chat' to='bob@localhost' id='lap1'><body>from the laptop</body></message>");
  laptop->pump(300ms);
  ASSERT_TRUE(alice.wait_sql("SELECT Incoming FROM TextMessage WHERE Text='from the laptop'", "0", 5s))
      << alice.log_text();
  ASSERT_EQ(alice.command("{\"op\":\"history\",\"profileId\":1,\"jid\":\"bob@localhost\"}"), "{}");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(alice.sql("SELECT count(*) FROM TextMessage WHERE Text='from the laptop'"), "1");
}

TEST_F(XmppTwoAccounts, HistoryRecoversWhatTheArchiveKeptWhileOffline) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  bob.command("{\"op\":\"online\",\"value\":false}");
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Disconnected\"", 5s));
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob\",\"text\":\"while you were out\"}"), "{}");
  std::this_thread::sleep_for(300ms);
  bob.command("{\"op\":\"online\",\"value\":true}");
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s));
  EXPECT_EQ(bob.sql("SELECT count(*) FROM TextMessage"), "0");
  ASSERT_EQ(bob.command("{\"op\":\"history\",\"profileId\":1,\"jid\":\"alice@localhost\"}"), "{}");
  EXPECT_TRUE(bob.wait_sql("SELECT Text||','||Incoming FROM TextMessage", "while you were out,1", 5s))
      << bob.log_text() << prosody_.log_text().substr(0, 3000);
}

TEST_F(XmppTwoAccounts, RosterSubscriptionAndPresence) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  ASSERT_EQ(alice.command("{\"op\":\"addContact\",\"profileId\":1,\"jid\":\"bob@localhost\",\"name\":\"Bob\"}"), "{}");
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"status\":\"Subscription requested\"", 5s)) << bob.log_text();
  EXPECT_TRUE(alice.wait_sql("SELECT Name||','||SubscriptionPending FROM XmppRoster WHERE Jid='bob@localhost'",
                             "Bob,1", 5s));
  ASSERT_EQ(bob.command("{\"op\":\"subscription\",\"profileId\":1,\"jid\":\"alice@localhost\",\"accept\":true}"),
            "{}");
  // alice now sees bob's presence: subscription "to" and bob online.
  ASSERT_TRUE(alice.wait_sql("SELECT Subscription||','||Show FROM XmppRoster WHERE Jid='bob@localhost'", "1,0", 5s))
      << alice.log_text();
  EXPECT_EQ(bob.sql("SELECT count(*) FROM XmppInvitations WHERE Pending=1"), "0");
  // A second bob resource away, then gone: the most available one wins.
  auto phone = peer("bob@localhost/phone", "bobpw");
  phone->send("<presence><show>dnd</show><status>busy</status></presence>");
  phone->pump(300ms);
  bob.command("{\"op\":\"presenceAll\",\"show\":1}");
  ASSERT_TRUE(alice.wait_sql("SELECT Show||','||Status FROM XmppRoster WHERE Jid='bob@localhost'", "1,Away", 5s))
      << alice.log_text();
  phone.reset();
  bob.command("{\"op\":\"presenceAll\",\"show\":0}");
  ASSERT_TRUE(alice.wait_sql("SELECT Show||','||Status FROM XmppRoster WHERE Jid='bob@localhost'", "0,Available", 5s));
  // Offline sets the whole roster offline.
  alice.runtime().set_online(false);
  EXPECT_TRUE(alice.wait_sql("SELECT group_concat(Show) FROM XmppRoster", "5", 5s));
}

TEST_F(XmppTwoAccounts, ConnectedAgainAfterTheServerRestarts) {
  Side alice("alice");
  connect(alice, "alice");
  prosody_.kill();
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connection failed (", 3s)) << alice.log_text();
  std::this_thread::sleep_for(5s);
  std::string error;
  ASSERT_TRUE(prosody_.start(error)) << error;
  EXPECT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s)) << alice.log_text();
}

TEST_F(XmppTwoAccounts, UnknownCertificateAuthorityNeverConnects) {
  platform::clear_trusted_ca_files();
  Side alice("alice");
  ASSERT_EQ(alice.command(save_request("alice", prosody_.c2s_port())), "{\"id\":1}");
  alice.command("{\"op\":\"online\",\"value\":true}");
  EXPECT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Disconnected\"", 3s) ||
              alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connection failed", 5s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(alice.command("{\"op\":\"snapshot\"}").find("\"Connected\""), std::string::npos);
}

}  // namespace
}  // namespace quillon::xmpp
