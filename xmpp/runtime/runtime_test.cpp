/*
 * Exercises the runtime through its JSON commands and then reads the replies, the log and the
 * database for the effects. The first tests need no server and cover parsing, validation,
 * snapshots and job order. The rest run one or two clients against a local prosody and poll for
 * results, since presence, receipts and archive answers arrive after the command has returned. One
 * of them puts relays between client and server to make a login finish at the very moment the
 * client closes.
 */
#include "xmpp/runtime/runtime.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The second account's login held back at its bind result, and the
// connection of the first account whose closing stream lets it go.
struct LoginHold {
  std::mutex mutex;
  std::condition_variable changed;
  int holds = 0;        // logins held so far
  int release_on = 0;   // first account's connection number; 0 = none
  int client = -1;      // the held login's client socket
  std::string bytes;    // what the server sent it since

  // The count is cumulative over the whole test, so a second round waits for 2, not for another 1.
  bool wait_holds(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, testing::kTestPatience, [&] { return holds >= count; });
  }
};

// send may take part of the data, so it loops until all is written. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a signal that would kill the test process.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A loopback relay in front of prosody for one account over a stream
// without TLS, so that it sees the login: the first account's relay reports
// when the client closes its stream, the second's holds the server's side
// of each login from the bind result on. The held bytes are written from the
// first relay's thread the moment the close passes, so the login completes
// while the closing client still steps its connections.
class StreamRelay {
 public:
  // The first role watches what the client sends, the second what the server sends; each relay
  // otherwise passes bytes through in both directions.
  enum class Role { kReportsClose, kHoldsLogin };

  StreamRelay(int server_port, Role role, LoginHold& hold) : server_port_(server_port), role_(role), hold_(hold) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one; getsockname reads it back below for
    // port().
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 8);
    // Started last, so the thread finds a listening socket.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~StreamRelay() {
    // The flag ends every loop within one 20 ms poll. The acceptor is joined first because it is
    // the one that adds to connections_; after that the vector can be walked.
    stopping_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
  }
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  int port() const { return port_; }
  // Number of the newest connection accepted.
  int latest() const { return accepted_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      // Numbers start at 1, which leaves 0 free to mean that no connection is chosen for the
      // release.
      const int number = ++accepted_;
      connections_.emplace_back([this, client, number] { relay(client, number); });
    }
  }

  void relay(int client, int number) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server_port_));
    // If prosody can't be reached, the client's connection is simply closed below, like one the
    // server dropped.
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      pump(client, server, number);
    }
    {
      // The held socket is forgotten before it is closed. Otherwise the other relay's thread could
      // write to a descriptor that is closed or already reused for another connection.
      std::lock_guard<std::mutex> lock(hold_.mutex);
      if (hold_.client == client) {
        hold_.client = -1;
        hold_.bytes.clear();
      }
    }
    ::close(server);
    ::close(client);
  }

  void pump(int client, int server, int number) {
    std::string from_client, from_server;
    bool closed = false, held = false;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    while (!stopping_) {
      if (::poll(fds, 2, 20) <= 0) continue;
      // Any event counts, including hang-up and error; recv then returns 0 or less and the pump
      // ends.
      if (fds[0].revents != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // Forwarded before it is searched, so the server has the closing tag before the held login
        // is let go.
        if (n <= 0 || !write_all(server, buffer, static_cast<size_t>(n))) return;
        if (role_ == Role::kReportsClose && !closed) {
          // Kept across reads, because the closing tag may be split between two of them.
          from_client.append(buffer, static_cast<size_t>(n));
          if (from_client.find("</stream:stream>") != std::string::npos) {
            closed = true;
            std::lock_guard<std::mutex> lock(hold_.mutex);
            // Only the connection chosen by the test releases the login, and only if one is held;
            // the close of any other connection passes without effect.
            if (hold_.release_on == number && hold_.client >= 0) {
              // Written under the lock, so the second relay can't slip newer server bytes in ahead
              // of the held ones.
              write_all(hold_.client, hold_.bytes.data(), hold_.bytes.size());
              hold_.client = -1;
              hold_.bytes.clear();
              // One release per arming: the next round has to choose its own connection number.
              hold_.release_on = 0;
            }
          }
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        // The lock covers both the test for a held client and the write below; a release in
        // between would otherwise reorder the stream.
        std::lock_guard<std::mutex> lock(hold_.mutex);
        if (role_ == Role::kHoldsLogin && !held) {
          from_server.append(buffer, static_cast<size_t>(n));
          // The bind result carries the full address in this element. The read that completes the
          // tag is held as well, so the client doesn't see its login finish.
          if (from_server.find("<jid>") != std::string::npos) {
            held = true;
            hold_.client = client;
            ++hold_.holds;
            hold_.changed.notify_all();
          }
        }
        // After the release hold_.client no longer matches, and later bytes go straight through.
        if (hold_.client == client) {
          hold_.bytes.append(buffer, static_cast<size_t>(n));
        } else if (!write_all(client, buffer, static_cast<size_t>(n))) {
          return;
        }
      }
    }
  }

  const int server_port_;
  const Role role_;
  LoginHold& hold_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor, then joined
};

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
  // Both outcomes are checked: a value that should have been refused but parses fails on the error
  // text, and an unexpected exception fails because the expected text is empty.
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(parse_int(c.text), c.value) << c.text;
      EXPECT_STREQ(c.error, "") << c.text;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
  EXPECT_EQ(parse_int64("9223372036854775807"), INT64_MAX);
  // One above the largest 64-bit value, the first number that must be refused.
  EXPECT_THROW(parse_int64("9223372036854775808"), std::out_of_range);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
}

// The cases run in order on one database, so later ones depend on earlier ones: the first save
// that succeeds creates account 1, which the duplicate check and the updates then use.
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
  // One row is left after all the saves. Its priority is 5 and not the -128 first stored, because
  // the later updates leave the field out; the password is kept in its prefixed stored form though
  // those updates send none.
  EXPECT_EQ(side.sql("SELECT PushEnabled||','||Priority||','||(Password LIKE 'qvdp1:%') FROM XmppProfiles"), "0,5,1");
  // The command's show code and the stored state are different scales: show 1 is kept as state 2.
  EXPECT_EQ(side.sql("SELECT lastPresenceState FROM Config"), "2");
  // With XMPP off, the gate answers first and new accounts are refused.
  side.sql("UPDATE Config SET xmppEnabled=0");
  EXPECT_EQ(side.command("{}"), "{\"error\":\"XMPP is not enabled for this app\"}");
  EXPECT_EQ(side.command("{\"op\":\"save\",\"jid\":\"c@d\",\"password\":\"p\"}"),
            "{\"error\":\"XMPP is not enabled for this app\"}");
  // Looks for the password with its JSON quotes, the way it would appear if a request were logged
  // as received.
  for (const std::string& line : side.log()) EXPECT_EQ(line.find("\"p\""), std::string::npos) << line;
  const std::string snapshot = side.command("{\"op\":\"snapshot\"}");
  // The account is still listed with XMPP off, and the reply says that a password exists without
  // giving it.
  EXPECT_NE(snapshot.find("\"hasPassword\":1,\"state\":\"Disconnected\""), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("\"xmppEnabled\":false"), std::string::npos) << snapshot;
}

// The snapshot is asked for every few seconds and kept between changes:
// whatever another connection commits, and what the runtime writes itself,
// shows in the next answer.
TEST(XmppRuntime, TheSnapshotFollowsEveryChangeOfWhatItReads) {
  Side side("snapshot-kept");
  side.sql("UPDATE Config SET xmppEnabled=1");
  const std::string first = side.command("{\"op\":\"snapshot\"}");
  // With nothing changed in between, the second answer must be the same text.
  EXPECT_EQ(side.command("{\"op\":\"snapshot\"}"), first);
  EXPECT_NE(first.find("\"xmppEnabled\":true"), std::string::npos) << first;

  // Another connection's commit.
  side.sql("UPDATE Config SET xmppDomain='example.test'");
  const std::string second = side.command("{\"op\":\"snapshot\"}");
  EXPECT_NE(second.find("\"domain\":\"example.test\""), std::string::npos) << second;
  // A row in another table, again from outside the runtime: its three unread messages must reach
  // the totals.
  side.sql("INSERT INTO MessageSummaries(Name,Text,Date,newMsgCnt,IsXmpp,IsGroupChat,IsArchived) "
           "VALUES('Ann','hi','2026-01-02 10:00:00',3,0,0,0)");
  const std::string third = side.command("{\"op\":\"snapshot\"}");
  EXPECT_NE(third.find("\"unread\":3"), std::string::npos) << third;
  // Asking again after a change must settle on the new answer.
  EXPECT_EQ(side.command("{\"op\":\"snapshot\"}"), third);

  // The runtime's own writes on its connection.
  ASSERT_EQ(side.command("{\"op\":\"save\",\"jid\":\"a@example.test\",\"password\":\"p\"}"), "{\"id\":1}");
  const std::string fourth = side.command("{\"op\":\"snapshot\"}");
  EXPECT_NE(fourth.find("\"jid\":\"a@example.test\""), std::string::npos) << fourth;
  // Show 3 is stored as state 5, which the next snapshot must already report.
  ASSERT_EQ(side.command("{\"op\":\"presenceAll\",\"show\":3}"), "{}");
  EXPECT_NE(side.command("{\"op\":\"snapshot\"}").find("\"presenceState\":5"), std::string::npos);
}

TEST(XmppRuntime, JobsRunInPostingOrderAlsoAtDestruction) {
  Side side("order");
  // Sized before the threads start, so each caller writes its own element and the vector never
  // moves.
  std::vector<std::string> replies(20);
  std::vector<std::thread> callers;
  for (int i = 0; i < 20; ++i) {
    // i % 6 runs through the shows 0 to 5, all of them accepted, so any reply other than {} means
    // a lost or mixed-up answer.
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
  // Destroying the runtime closes its database before the result is read from outside.
  side.reset();
  EXPECT_EQ(side.sql("SELECT lastPresenceState FROM Config"), "5");
}

TEST_F(XmppTwoAccounts, ChatUnreadReceiptsAndDuplicates) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  // The address is given without a domain; the message must still reach bob@localhost.
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob\",\"text\":\"hello bob\"}"), "{}");
  const std::string unread =
      "SELECT newMsgCnt FROM MessageSummaries WHERE IsXmpp=1 AND Jid='alice@localhost' AND IsGroupChat=0";
  ASSERT_TRUE(bob.wait_sql(unread, "1", 5s)) << bob.log_text();
  const std::string messages = bob.command("{\"op\":\"messages\",\"profileId\":1,\"jid\":\"alice@localhost\"}");
  EXPECT_NE(messages.find("\"text\":\"hello bob\",\"incoming\":1"), std::string::npos) << messages;
  // Reading the conversation is what clears the counter, so the messages command has to come
  // before this check.
  EXPECT_EQ(bob.sql(unread), "0");
  // bob's client acknowledged it.
  EXPECT_TRUE(alice.wait_sql("SELECT Delivered FROM TextMessage WHERE Text='hello bob'", "1", 5s)) << alice.log_text();
  // A long body arrives whole; no log line grows past 2047 characters.
  const std::string big(200 * 1024, 'x');
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob@localhost\",\"text\":\"" + big + "\"}"), "{}");
  EXPECT_TRUE(bob.wait_sql("SELECT length(Text) FROM TextMessage WHERE length(Text)>1000", "204800", 3s));
  // The archive repeats what is stored: nothing new.
  ASSERT_EQ(bob.command("{\"op\":\"history\",\"profileId\":1,\"jid\":\"alice@localhost\"}"), "{}");
  // The command returns before the archive has answered. The pause gives duplicates time to appear
  // before the rows are counted.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(bob.sql("SELECT count(*) FROM TextMessage"), "2");
  // A receipt from someone else for alice's message id changes nothing.
  auto carol = peer("carol@localhost/x", "carolpw");
  // Reset first, since bob's real receipt has already set the flag and would hide the effect of
  // carol's.
  alice.sql("UPDATE TextMessage SET Delivered=0");
  const std::string id = alice.sql("SELECT StanzaId FROM TextMessage WHERE Text='hello bob'");
  carol->send("<message type='chat' to='alice@localhost/desk'><received xmlns='urn:xmpp:receipts' id='" + id +
              "'/></message>");
  // Sent after the receipt on the same stream. Once this body is stored, the receipt has been
  // handled too, and Delivered can be checked without guessing a delay.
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
  // The archive holds the same message as the carbon, so fetching it must not add a second row.
  ASSERT_EQ(alice.command("{\"op\":\"history\",\"profileId\":1,\"jid\":\"bob@localhost\"}"), "{}");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(alice.sql("SELECT count(*) FROM TextMessage WHERE Text='from the laptop'"), "1");
}

TEST_F(XmppTwoAccounts, HistoryRecoversWhatTheArchiveKeptWhileOffline) {
  Side alice("alice"), bob("bob");
  connect(alice, "alice");
  connect(bob, "bob");
  bob.command("{\"op\":\"online\",\"value\":false}");
  // Bob must be seen as disconnected before alice sends, or the message could still arrive live.
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Disconnected\"", 5s));
  ASSERT_EQ(alice.command("{\"op\":\"send\",\"profileId\":1,\"jid\":\"bob\",\"text\":\"while you were out\"}"), "{}");
  std::this_thread::sleep_for(300ms);
  bob.command("{\"op\":\"online\",\"value\":true}");
  ASSERT_TRUE(bob.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s));
  // Reconnecting alone stores nothing, which shows that the row found below comes from the history
  // command.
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
  // Pending stays 1 until bob answers, and the name given with addContact is already stored.
  EXPECT_TRUE(alice.wait_sql("SELECT Name||','||SubscriptionPending FROM XmppRoster WHERE Jid='bob@localhost'",
                             "Bob,1", 5s));
  ASSERT_EQ(bob.command("{\"op\":\"subscription\",\"profileId\":1,\"jid\":\"alice@localhost\",\"accept\":true}"),
            "{}");
  // alice now sees bob's presence: subscription "to" and bob online.
  ASSERT_TRUE(alice.wait_sql("SELECT Subscription||','||Show FROM XmppRoster WHERE Jid='bob@localhost'", "1,0", 5s))
      << alice.log_text();
  // Accepting the request must also close bob's invitation, not just change the subscription.
  EXPECT_EQ(bob.sql("SELECT count(*) FROM XmppInvitations WHERE Pending=1"), "0");
  // A second bob resource away, then gone: the most available one wins.
  auto phone = peer("bob@localhost/phone", "bobpw");
  // With the phone on dnd and the main client away, away ranks better; the row has to show 1 with
  // its own text, not "busy".
  phone->send("<presence><show>dnd</show><status>busy</status></presence>");
  phone->pump(300ms);
  bob.command("{\"op\":\"presenceAll\",\"show\":1}");
  ASSERT_TRUE(alice.wait_sql("SELECT Show||','||Status FROM XmppRoster WHERE Jid='bob@localhost'", "1,Away", 5s))
      << alice.log_text();
  // Closing the phone leaves one resource, whose show and status then decide the row alone.
  phone.reset();
  bob.command("{\"op\":\"presenceAll\",\"show\":0}");
  ASSERT_TRUE(alice.wait_sql("SELECT Show||','||Status FROM XmppRoster WHERE Jid='bob@localhost'", "0,Available", 5s));
  // Offline sets the whole roster offline.
  alice.runtime().set_online(false);
  // Alice has a single contact, so the concatenated shows are just "5".
  EXPECT_TRUE(alice.wait_sql("SELECT group_concat(Show) FROM XmppRoster", "5", 5s));
}

TEST_F(XmppTwoAccounts, ALoginCompletingWhileTheClientClosesIsDropped) {
  // Declared before the relays that refer to it, and the relays before the side, so destruction
  // ends the client first and the hold last.
  LoginHold hold;
  StreamRelay first(prosody_.c2s_port(), StreamRelay::Role::kReportsClose, hold);
  StreamRelay second(prosody_.c2s_port(), StreamRelay::Role::kHoldsLogin, hold);
  Side side("teardown");
  const std::pair<std::string, int> accounts[] = {{"alice", first.port()}, {"bob", second.port()}};
  for (int id = 1; id <= 2; ++id) {
    std::string request = save_request(accounts[id - 1].first, accounts[id - 1].second);
    // Inserts the field before the request's closing brace. The relays search the stream for plain
    // tags, which TLS would hide.
    request.insert(request.size() - 1, ",\"useTLS\":0");
    ASSERT_EQ(side.command(request), "{\"id\":" + std::to_string(id) + "}");
  }
  // Counts whole lines that match exactly, so other messages about the same account don't add to
  // it.
  const auto connected_lines = [&](const std::string& line) {
    const std::vector<std::string> lines = side.log();
    return std::count(lines.begin(), lines.end(), line);
  };
  const auto wait_connected = [&](int times) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kTestPatience;
    // Counts from the start of the log: round 2 needs a second connected line, which shows that
    // the reload brought alice back.
    while (connected_lines("XMPP account 1 connected") < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  // Each round: alice is connected and bob's login waits for its bind
  // result, which arrives while the client closes alice's stream, first in
  // a reload and then at shutdown.
  ASSERT_EQ(side.command("{\"op\":\"online\",\"value\":true}"), "{}");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(wait_connected(round)) << side.log_text();
    ASSERT_TRUE(hold.wait_holds(round)) << side.log_text();
    {
      std::lock_guard<std::mutex> lock(hold.mutex);
      // Armed once alice is connected and bob is held, with the number of alice's current
      // connection, so that it is this stream's close that frees the login.
      hold.release_on = first.latest();
    }
    if (round == 1) {
      // The reload closes the first client and connects both accounts again, which sets up the
      // next round.
      ASSERT_EQ(side.command("{\"op\":\"reload\"}"), "{}");
    } else {
      // The second round takes the other way to close the client: the worker's own shutdown.
      side.reset();
    }
  }
  // Bob's login was completed once in each round, each time too late, so it must never be reported
  // as connected.
  EXPECT_EQ(connected_lines("XMPP account 2 connected"), 0) << side.log_text();
}

TEST_F(XmppTwoAccounts, ConnectedAgainAfterTheServerRestarts) {
  Side alice("alice");
  connect(alice, "alice");
  prosody_.kill();
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connection failed (", 3s)) << alice.log_text();
  // The server stays down for a while, so the client has to get past failed attempts and not just
  // one lost connection.
  std::this_thread::sleep_for(5s);
  std::string error;
  ASSERT_TRUE(prosody_.start(error)) << error;
  // No command is sent in between; the client has to come back by itself.
  EXPECT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s)) << alice.log_text();
}

TEST_F(XmppTwoAccounts, UnknownCertificateAuthorityNeverConnects) {
  // Without trusted authorities the issuer of the server's certificate is unknown, while the
  // account's name and password remain correct.
  platform::clear_trusted_ca_files();
  Side alice("alice");
  ASSERT_EQ(alice.command(save_request("alice", prosody_.c2s_port())), "{\"id\":1}");
  alice.command("{\"op\":\"online\",\"value\":true}");
  // The refused login ends as either state; wait for whichever comes.
  const auto deadline = std::chrono::steady_clock::now() + testing::kTestPatience;
  std::string snapshot;
  while (std::chrono::steady_clock::now() < deadline) {
    snapshot = alice.command("{\"op\":\"snapshot\"}");
    if (snapshot.find("\"state\":\"Disconnected\"") != std::string::npos ||
        snapshot.find("\"state\":\"Connection failed") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(snapshot.find("\"state\":\"Disconnected\"") != std::string::npos ||
              snapshot.find("\"state\":\"Connection failed") != std::string::npos)
      << snapshot;
  // Waits a little longer, so a login that succeeds late would still be caught. The quote before
  // Connected keeps "Disconnected" from matching.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(alice.command("{\"op\":\"snapshot\"}").find("\"Connected\""), std::string::npos);
}

}  // namespace
}  // namespace quillon::xmpp
