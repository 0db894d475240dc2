// HTTP upload slots against prosody's file share, and the push commands
// against its push registrations.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "xmpp/runtime/test_side.h"

namespace quillon::xmpp {
namespace {

using namespace std::chrono_literals;
using testing::Side;
using testing::XmppTwoAccounts;

// The text of a JSON string member of a flat reply.
std::string member(const std::string& reply, const std::string& name) {
  // The opening quote of the value is part of the key, so only string members match. In
  // {"requestId":"upload-veltro-1"} the key is found at 1 and is 13 long, so the value starts at
  // 14 and ends before the quote at 29. Escapes are not decoded, and a missing member gives an
  // empty string.
  const std::string key = "\"" + name + "\":\"";
  const size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  return reply.substr(at + key.size(), reply.find('"', at + key.size()) - at - key.size());
}

// One HTTP/1.1 request to 127.0.0.1; the whole answer.
std::string http(const std::string& method, const std::string& url, const std::string& headers,
                 const std::string& body) {
  const std::string prefix = "http://127.0.0.1:";
  // Looking backwards from position 0 makes this a plain "starts with" test. Failures come back as
  // text, so the caller's status check fails and prints the reason.
  if (url.rfind(prefix, 0) != 0) return "bad url " + url;
  // The prefix is 17 characters long. With a four-digit port the slash is at 21, and the 4
  // characters between them are the port.
  const size_t slash = url.find('/', prefix.size());
  const int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  // The socket goes to loopback while Host names the upload service. "Connection: close" makes the
  // server end the stream, which is how the read loop below knows the answer is complete. The
  // passed headers must each end in CRLF.
  const std::string request = method + " " + url.substr(slash) + " HTTP/1.1\r\nHost: upload.localhost\r\n" + headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // One send may take only part of the request, so the loop goes on from what was accepted.
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal that would end
  // the test process.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// The fields are raw JSON members without braces, which lets a test pass a wrong type or a bad
// escape as easily as a good value.
std::string request_slot(Side& side, const std::string& fields) {
  return side.command("{\"op\":\"requestUploadSlot\",\"profileId\":1," + fields + "}");
}

std::string poll_slot(Side& side, const std::string& id) {
  return side.command("{\"op\":\"uploadSlot\",\"profileId\":1,\"requestId\":\"" + id + "\"}");
}

// Polls until the slot is no longer pending.
std::string wait_slot(Side& side, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + xmpp::testing::kTestPatience;
  std::string reply;
  while (std::chrono::steady_clock::now() < deadline) {
    reply = poll_slot(side, id);
    // Anything but the exact pending reply ends the wait, errors included. When patience runs out
    // the last pending reply is returned, so the caller's check fails with it in view.
    if (reply != "{\"pending\":true}") break;
    std::this_thread::sleep_for(20ms);
  }
  return reply;
}

TEST_F(XmppTwoAccounts, UploadSlotsCarryAFileThroughTheServer) {
  Side alice("alice");
  connect(alice, "alice");
  auto carol = peer("carol@localhost/x", "carolpw");
  const std::string first =
      request_slot(alice, "\"filename\":\"notes.txt\",\"contentType\":\"text/plain\",\"size\":11");
  ASSERT_EQ(first, "{\"requestId\":\"upload-veltro-1\"}");
  // Somebody else's answer to the request id is not the server's.
  carol->send("<iq type='result' id='upload-veltro-1' to='alice@localhost/desk'><slot "
              "xmlns='urn:xmpp:http:upload:0'><put url='http://127.0.0.1:1/evil'/><get "
              "url='http://127.0.0.1:1/evil'/></slot></iq>");
  carol->pump(100ms);
  const std::string slot = wait_slot(alice, "upload-veltro-1");
  const std::string put = member(slot, "putUrl"), get = member(slot, "getUrl");
  // The forged answer points to port 1, so finding prosody's own HTTP port shows which answer was
  // accepted.
  ASSERT_NE(put.find(":" + std::to_string(prosody_.http_port()) + "/"), std::string::npos) << slot;
  EXPECT_EQ(slot.find("evil"), std::string::npos) << slot;
  EXPECT_NE(slot.find("\"headers\":["), std::string::npos) << slot;
  // The slot was asked of the service found at connect.
  EXPECT_NE(alice.log_text().find("RequestUploadSlot: service=upload.localhost file=notes.txt size=11"),
            std::string::npos);
  // Reading a finished slot does not use it up: a second poll gives the same reply, until the
  // cancel below.
  EXPECT_EQ(poll_slot(alice, "upload-veltro-1"), slot);
  // The slot's headers go with the PUT, as the server gave them.
  std::string headers = "Content-Type: text/plain\r\n";
  // Each header object starts with its name member. Cutting the reply just after that brace makes
  // member() find this header's name and value first, not those of an earlier one.
  for (size_t at = slot.find("{\"name\":\""); at != std::string::npos; at = slot.find("{\"name\":\"", at + 1)) {
    const std::string rest = slot.substr(at + 1);
    headers += member(rest, "name") + ": " + member(rest, "value") + "\r\n";
  }
  EXPECT_NE(headers.find("Authorization: Bearer "), std::string::npos) << slot;
  const std::string stored = http("PUT", put, headers, "hello world");
  EXPECT_NE(stored.find(" 201 "), std::string::npos) << stored;
  const std::string fetched = http("GET", get, "", "");
  ASSERT_NE(fetched.find(" 200 "), std::string::npos) << fetched;
  EXPECT_EQ(fetched.substr(fetched.find("\r\n\r\n") + 4), "hello world");
  EXPECT_EQ(alice.command("{\"op\":\"cancelUploadSlot\",\"profileId\":1,\"requestId\":\"upload-veltro-1\"}"), "{}");
  EXPECT_EQ(poll_slot(alice, "upload-veltro-1"), "{\"error\":\"File upload request expired; try again\"}");
  // The last path segment of the PUT URL must not appear in any log line.
  for (const std::string& line : alice.log()) EXPECT_EQ(line.find(put.substr(put.rfind('/'))), std::string::npos) << line;

  // A server that will not give the slot.
  const std::string refused = member(request_slot(alice, "\"filename\":\"big.bin\",\"size\":52428800"), "requestId");
  // 52428800 is exactly 50 * 1024 * 1024, so the runtime accepts the size and hands out an id; it
  // is the server that gives no slot. One byte more, in the first case below, is turned down by
  // the runtime itself.
  EXPECT_EQ(wait_slot(alice, refused).find("{\"putUrl\""), std::string::npos);

  const std::string invalid = "{\"error\":\"Invalid attachment or file exceeds 50 MB\"}";
  struct Case {
    std::string fields, reply;
  } cases[] = {
      {"\"filename\":\"a\",\"size\":52428801", invalid},
      {"\"filename\":\"a\",\"size\":0", invalid},
      {"\"filename\":\"a\\\\b\",\"size\":1", invalid},
      {"\"filename\":\"a/b\",\"size\":1", invalid},
      {"\"filename\":\"\",\"size\":1", invalid},
      {"\"filename\":\"" + std::string(256, 'n') + "\",\"size\":1", invalid},
      {"\"filename\":\"a\",\"contentType\":\"" + std::string(129, 't') + "\",\"size\":1", invalid},
      {"\"filename\":\"a\",\"contentType\":\"a\\nb\",\"size\":1", invalid},
      {"\"filename\":\"a\",\"size\":\"x\"", "{\"error\":\"invalid stoll argument\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_slot(alice, c.fields), c.reply) << c.fields;
  EXPECT_EQ(poll_slot(alice, "upload-veltro-99"), "{\"error\":\"File upload request expired; try again\"}");
  // The id exists, but under account 1. Asking through account 2 gets the same answer as an
  // unknown id.
  EXPECT_EQ(alice.command("{\"op\":\"uploadSlot\",\"profileId\":2,\"requestId\":\"" + refused + "\"}"),
            "{\"error\":\"File upload request expired; try again\"}");

  // Ten at a time, each for 30 s.
  for (int i = 0; i < 9; ++i) ASSERT_NE(request_slot(alice, "\"filename\":\"f\",\"size\":5").find("requestId"), std::string::npos);
  // The refused request still holds a place, so with the nine above it makes ten.
  EXPECT_EQ(request_slot(alice, "\"filename\":\"f\",\"size\":5"), "{\"error\":\"Too many pending file uploads\"}");
  alice.advance(31s);
  EXPECT_EQ(poll_slot(alice, refused), "{\"error\":\"File upload request timed out\"}");
  // Ids so far: 1 for the first slot, 2 for the refused one, 3 to 11 for the nine. The invalid
  // requests and the one over the limit took none, so this is 12. That it is accepted also shows
  // that the timed-out requests gave up their places.
  EXPECT_NE(request_slot(alice, "\"filename\":\"f\",\"size\":5").find("upload-veltro-12"), std::string::npos);
  EXPECT_EQ(poll_slot(alice, refused), "{\"error\":\"File upload request expired; try again\"}");

  // A reply that comes after the cancel finds nothing.
  prosody_.pause();
  // With prosody paused, the cancel is sure to come before any reply to this request.
  const std::string late = member(request_slot(alice, "\"filename\":\"g\",\"size\":5"), "requestId");
  EXPECT_EQ(alice.command("{\"op\":\"cancelUploadSlot\",\"profileId\":1,\"requestId\":\"" + late + "\"}"), "{}");
  prosody_.resume();
  const std::string after = member(request_slot(alice, "\"filename\":\"h\",\"size\":5"), "requestId");
  EXPECT_NE(wait_slot(alice, after).find("putUrl"), std::string::npos);
  EXPECT_EQ(poll_slot(alice, late), "{\"error\":\"File upload request expired; try again\"}");
}

// Lines of the log that hold every one of the texts.
int log_lines(Side& side, std::initializer_list<const char*> texts) {
  int count = 0;
  for (const std::string& line : side.log()) {
    bool all = true;
    // A line counts only if it holds all the texts, in whatever order.
    for (const char* text : texts) all = all && line.find(text) != std::string::npos;
    count += all ? 1 : 0;
  }
  return count;
}

bool wait_log(Side& side, std::initializer_list<const char*> texts, int count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + xmpp::testing::kTestPatience;
  // Counts over the whole log, not from the time of the call. To wait for a repeated event, pass
  // the total expected so far.
  while (log_lines(side, texts) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(XmppTwoAccounts, PushRegistrationRefreshAndHandOff) {
  Side alice("alice");
  connect(alice, "alice");
  EXPECT_EQ(alice.command("{\"op\":\"androidPushToken\",\"token\":\"a b\"}"), "{\"error\":\"Invalid push token\"}");
  EXPECT_EQ(alice.command("{\"op\":\"androidPushToken\",\"token\":\"" + std::string(4097, 't') + "\"}"),
            "{\"error\":\"Invalid push token\"}");
  ASSERT_EQ(alice.command("{\"op\":\"androidPushToken\",\"token\":\"tok1\"}"), "{}");
  ASSERT_TRUE(wait_log(alice, {"type=result", "id=push-enable-1"})) << alice.log_text();
  EXPECT_NE(prosody_.log_text().find("android:tok1:alice@localhost"), std::string::npos);
  EXPECT_NE(prosody_.log_text().find("push.localhost"), std::string::npos);
  // The same token again sends nothing.
  ASSERT_EQ(alice.command("{\"op\":\"androidPushToken\",\"token\":\"tok1\"}"), "{}");
  // A new token withdraws the old registration first.
  ASSERT_EQ(alice.command("{\"op\":\"androidPushToken\",\"token\":\"tok2\"}"), "{}");
  // Both registrations use the id push-enable-1, so the second one is recognised by a count of 2.
  // Three token commands should by then have logged two enables, as the repeated tok1 sends
  // nothing.
  ASSERT_TRUE(wait_log(alice, {"type=result", "id=push-enable-1"}, 2));
  EXPECT_EQ(log_lines(alice, {"type=result", "id=push-disable-1"}), 1);
  EXPECT_EQ(log_lines(alice, {"EnablePush: profileId"}), 2);
  // Push switched off on the account: a disable answered by the server.
  ASSERT_EQ(alice.command(testing::save_request("alice", prosody_.c2s_port(), "desk").insert(1, "\"id\":1,\"pushEnabled\":0,")), "{\"id\":1}");
  // The save carries id 1 and so changes the existing account. Its disable is the second, after
  // the one for the token change.
  ASSERT_TRUE(wait_log(alice, {"type=result", "id=push-disable-1"}, 2)) << alice.log_text();

  // Offline, a refresh connects for 15 s.
  alice.sql("UPDATE XmppProfiles SET PushEnabled=1");
  ASSERT_EQ(alice.command("{\"op\":\"online\",\"value\":false}"), "{}");
  EXPECT_EQ(alice.command("{\"op\":\"refreshPush\",\"profileId\":2}"), "{\"error\":\"XMPP account is not available\"}");
  ASSERT_EQ(alice.command("{\"op\":\"refreshPush\",\"profileId\":1}"), "{}");
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s)) << alice.log_text();
  // One second past the 15 s window, the connection must close by itself.
  alice.advance(16s);
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Disconnected\"", 5s)) << alice.command("{\"op\":\"snapshot\"}");
  // Handed off: only the hand-off value connects, SIP's wish no longer.
  ASSERT_EQ(alice.command("{\"op\":\"pushHandoffLocal\",\"value\":true}"), "{}");
  ASSERT_TRUE(alice.wait_reply("{\"op\":\"snapshot\"}", "\"state\":\"Connected\"", 10s));
  alice.runtime().set_online(false);
  // Another command comes before the snapshot, so that the changed wish has been taken in when the
  // state is read.
  alice.command("{\"op\":\"invitations\"}");
  EXPECT_NE(alice.command("{\"op\":\"snapshot\"}").find("\"state\":\"Connected\""), std::string::npos);
  ASSERT_EQ(alice.command("{\"op\":\"pushHandoffLocal\",\"value\":false}"), "{}");
  alice.runtime().set_online(true);
  alice.command("{\"op\":\"invitations\"}");
  // The text stops at "Connect" to rule out a connection attempt as well as a finished one.
  // "Disconnected" does not match, because the opening quote is part of the text.
  EXPECT_EQ(alice.command("{\"op\":\"snapshot\"}").find("\"state\":\"Connect"), std::string::npos);

  // Messages from a push payload, de-duplicated by their ids.
  const std::string inbox =
      "{\"op\":\"pushInboxMessage\",\"profileId\":1,\"message\":{\"from\":\"bob@localhost/phone\",\"id\":\"m1\","
      "\"body\":\"pushed\",\"timestamp\":\"2024-01-02T03:04:05.000Z\"}}";
  EXPECT_EQ(alice.command(inbox), "{}");
  EXPECT_EQ(alice.command(inbox), "{}");
  EXPECT_EQ(alice.command("{\"op\":\"pushInboxMessage\",\"profileId\":7,\"message\":{\"from\":\"x@y\",\"body\":\"no\"}}"),
            "{}");
  EXPECT_EQ(alice.command("{\"op\":\"pushInboxMessage\",\"profileId\":1,\"message\":{\"from\":\"r@conference.localhost/"
                          "ann\",\"isGroupChat\":true,\"stanzaId\":\"s9\",\"body\":\"in the room\"}}"),
            "{}");
  // Replies do not tell a stored message from a dropped one, so the table decides. A duplicate of
  // m1 or the message for account 7 would add a second entry after a "|". The resource "/phone" is
  // cut from the sender.
  EXPECT_EQ(alice.sql("SELECT group_concat(StanzaId||','||RemoteUser||','||Text||','||Date,'|') FROM TextMessage "
                      "WHERE Text<>'in the room'"),
            "push:m1,bob@localhost,pushed,2024-01-02T03:04:05.000Z");
  // For a group chat the sender is the nickname after the slash, and the given stanzaId is kept
  // without the "push:" prefix.
  EXPECT_EQ(alice.sql("SELECT RemoteUser FROM TextMessage WHERE StanzaId='s9'"), "ann");
}

}  // namespace
}  // namespace quillon::xmpp
