// The flow against a small UDP responder on loopback: receiving, the
// server-transaction filter, client transactions, retransmission timers and
// the trace.

#include "sip/transport/sip_flow.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "sip/transport/wake_signal.h"
#include "tests/peers/peer_process.h"

namespace quillon::sip {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A UDP socket on 127.0.0.1 that plays the far end.
class Responder {
 public:
  // Binds to port 0, so the kernel picks a free port and tests can run side by side; getsockname
  // reads it back.
  Responder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Responder() { ::close(fd_); }
  uint16_t port() const { return port_; }

  void send_to(uint16_t port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // ASSERT_TRUE needs a void function and leaves only this one, so after a failure here the test
  // itself runs on.
  void send_to(uint16_t port, const Message& m) {
    std::string bytes, error;
    ASSERT_TRUE(m.serialize(bytes, error)) << error;
    send_to(port, bytes);
  }
  // The next datagram within `timeout`, parsed; nullopt when none came.
  std::optional<Message> receive(std::chrono::milliseconds timeout) {
    // The poll bounds the wait, so a datagram that never comes fails a check instead of hanging
    // the test. An empty or unparsable datagram also gives nullopt.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so nothing is cut.
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    Message m;
    std::string error;
    if (!parse_single_datagram(std::string_view(buffer, static_cast<size_t>(n)), m, error)) return std::nullopt;
    return m;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A parse failure is recorded together with the text, but the message is still returned and the
// test goes on.
Message parse(const std::string& text) {
  Message m;
  std::string error;
  EXPECT_TRUE(parse_single_datagram(text, m, error)) << error << "\n" << text;
  return m;
}

// The same arguments build the same message, which is how tests make a retransmission. The To
// header has no tag yet, as in a call's first INVITE. Tests use it in both directions: delivered
// to the flow and sent by it.
Message invite(const std::string& branch, const std::string& call_id = "call-1", int cseq = 1) {
  return parse("INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=" + branch + "\r\n"
               "From: <sip:bob@127.0.0.1>;tag=remote1\r\n"
               "To: <sip:alice@127.0.0.1>\r\n"
               "Call-ID: " + call_id + "\r\n"
               "CSeq: " + std::to_string(cseq) + " INVITE\r\n"
               "Contact: <sip:bob@127.0.0.1:5999>\r\n"
               "Max-Forwards: 70\r\n\r\n");
}

// An empty to_tag leaves the tag out. The CSeq carries the method given, so an ACK or CANCEL with
// the INVITE's number belongs to that INVITE.
Message request(const std::string& method, const std::string& branch, const std::string& call_id, int cseq,
                const std::string& to_tag = "") {
  return parse(method + " sip:alice@127.0.0.1 SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=" + branch + "\r\n"
               "From: <sip:bob@127.0.0.1>;tag=remote1\r\n"
               "To: <sip:alice@127.0.0.1>" + (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n"
               "Call-ID: " + call_id + "\r\n"
               "CSeq: " + std::to_string(cseq) + " " + method + "\r\n"
               "Contact: <sip:bob@127.0.0.1:5999>\r\n"
               "Max-Forwards: 70\r\n\r\n");
}

// Every test gets its own flow, connected over UDP to its own responder. The usual round is
// deliver, then pump, then peer_.receive for what the flow sent back. Nothing runs in the
// background: a timer acts only when the test calls process_timers, and a datagram waits in the
// socket until pump reads it.
class FlowTest : public ::testing::Test {
 protected:
  // LOCALAPPDATA has to point at the temporary directory before the flow traces its first message,
  // since timing_log reads the file from there.
  void SetUp() override {
    ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
    flow_.log = [this](const std::string& line) { log_ += line + "\n"; };
    // May be a local: connect_service drops its pointer to the flag before it returns.
    std::atomic<bool> cancel{false};
    std::string error;
    // The explicit port keeps SRV lookups out of these tests.
    ASSERT_TRUE(flow_.connect_service("127.0.0.1", peer_.port(), "UDP", "", 0, false, cancel, error)) << error;
    ASSERT_TRUE(flow_.is_udp);
  }
  void TearDown() override { ::unsetenv("LOCALAPPDATA"); }

  // Reads what the flow receives within `timeout` and runs the filter on it.
  struct Filtered {
    // got turns true once a valid message was read. Without one keep and result stay false too, so
    // a false keep proves something only together with got or with an answer seen at the peer.
    bool got = false;
    bool keep = false;
    bool result = false;
    Message message;
  };
  // Handles at most one message per call. The wait runs in slices of 50 ms until the timeout, so
  // it returns as soon as a message is there.
  Filtered pump(std::chrono::milliseconds timeout = 1000ms) {
    Filtered f;
    auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      bool ready = false;
      std::string error;
      EXPECT_TRUE(flow_.wait_readable(50, ready, error)) << error;
      if (!ready) continue;
      uint8_t buffer[65536];
      size_t length = 0;
      EXPECT_TRUE(flow_.receive_datagram(buffer, length, error)) << error;
      // Length 0 means that the flow dropped the datagram, as it does with keepalives and invalid
      // ones. The loop then waits on, and the test sees got == false at the end.
      if (length == 0) continue;
      std::string parse_error;
      EXPECT_TRUE(parse_single_datagram(buffer, length, f.message, parse_error)) << parse_error;
      f.got = true;
      f.result = flow_.transaction_filter(f.message, f.keep, error);
      return f;
    }
    return f;
  }
  // Asks for the local port each time, as a reconnect may change it.
  void deliver(const Message& m) { peer_.send_to(flow_.local_port(), m); }
  // A missing file reads as an empty string.
  std::string timing_log() const {
    std::ifstream in(dir_.path() / "quillon" / "windows-sip-timing.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::TempDir dir_{"quillon-flow"};
  Responder peer_;
  SipFlow flow_;
  std::string log_;
};

// Walks one server transaction through its states: 0 with no final answer, 1 after the 486, 3
// after the ACK. A repeated INVITE is kept from the caller throughout, and the flow answers it
// with whatever stands at that moment.
TEST_F(FlowTest, RetransmittedInviteGetsStoredResponse) {
  deliver(invite("z9hG4bK-a"));
  Filtered first = pump();
  ASSERT_TRUE(first.got);
  EXPECT_TRUE(first.keep);
  ASSERT_EQ(flow_.server_transactions.size(), 1u);
  EXPECT_EQ(flow_.server_transaction_call_ids[0], "call-1");

  // The same branch makes this a repeat. No response was sent yet, so the flow answers with its
  // own 100.
  deliver(invite("z9hG4bK-a"));
  Filtered repeat = pump();
  EXPECT_FALSE(repeat.keep);
  EXPECT_TRUE(repeat.result);
  auto trying = peer_.receive(1000ms);
  ASSERT_TRUE(trying);
  EXPECT_EQ(trying->status, 100);
  EXPECT_EQ(trying->reason, "Trying");

  std::string error;
  // send_request takes responses too. It finds the transaction by the INVITE's identity and stores
  // the 486 for later repeats.
  ASSERT_TRUE(flow_.send_request(make_response(invite("z9hG4bK-a"), 486, "Busy Here", "local1"), error)) << error;
  ASSERT_EQ(peer_.receive(1000ms)->status, 486);
  EXPECT_EQ(flow_.server_transactions[0].state, 1);
  // The repeat now draws the stored 486 instead of a 100.
  deliver(invite("z9hG4bK-a"));
  EXPECT_FALSE(pump().keep);
  ASSERT_EQ(peer_.receive(1000ms)->status, 486);

  // The ACK of a non-2xx uses the INVITE's branch; it confirms (UDP: state 3).
  Message ack = request("ACK", "z9hG4bK-a", "call-1", 1, "local1");
  deliver(ack);
  Filtered acked = pump();
  EXPECT_TRUE(acked.keep);
  EXPECT_EQ(flow_.server_transactions[0].state, 3);

  // An OPTIONS with the same Call-ID is always the caller's.
  deliver(request("OPTIONS", "z9hG4bK-o", "call-1", 2));
  EXPECT_TRUE(pump().keep);
}

// Covers the matching rules: a CANCEL finds its INVITE by the branch, while the ACK of a 2xx comes
// under a branch of its own and is told apart by its To tag.
TEST_F(FlowTest, CancelAndAckMatching) {
  // No INVITE with this branch exists, so the flow answers 481 by itself and the caller does not
  // see the request.
  deliver(request("CANCEL", "z9hG4bK-none", "call-x", 1));
  Filtered stray = pump();
  EXPECT_FALSE(stray.keep);
  auto answer = peer_.receive(1000ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 481);
  EXPECT_EQ(answer->reason, "Call/Transaction Does Not Exist");

  deliver(invite("z9hG4bK-b", "call-2"));
  ASSERT_TRUE(pump().keep);
  // Same branch and CSeq number as the pending INVITE. The caller gets the CANCEL and has to
  // answer it; the 300 ms of silence show that the flow does not.
  deliver(request("CANCEL", "z9hG4bK-b", "call-2", 1));
  EXPECT_TRUE(pump().keep);
  EXPECT_FALSE(peer_.receive(300ms));

  std::string error;
  ASSERT_TRUE(flow_.send_request(make_response(invite("z9hG4bK-b", "call-2"), 200, "OK", "local2"), error));
  ASSERT_EQ(peer_.receive(1000ms)->status, 200);
  // The 2xx is repeated until the ACK, 500 ms after it was sent.
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  // Three times the 500 ms interval, as room for a slow machine. process_timers must run inside
  // the loop, or no repeat would be sent.
  auto until = Clock::now() + 1500ms;
  std::optional<Message> repeat;
  while (!repeat && Clock::now() < until) {
    ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error)) << error;
    repeat = peer_.receive(20ms);
  }
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->status, 200);

  // An ACK with another To tag is not this transaction's.
  deliver(request("ACK", "z9hG4bK-ack1", "call-2", 1, "other"));
  EXPECT_TRUE(pump().keep);
  // keep is true for both ACKs, so the state is what tells them apart: 2 still waits for the ACK,
  // 3 has it.
  EXPECT_EQ(flow_.server_transactions[0].state, 2);
  deliver(request("ACK", "z9hG4bK-ack2", "call-2", 1, "local2"));
  EXPECT_TRUE(pump().keep);
  EXPECT_EQ(flow_.server_transactions[0].state, 3);
}

// When a 2xx runs out of time without an ACK, its Call-ID goes to the caller through unacked, and
// the transaction is removed together with its entry in the Call-ID table.
TEST_F(FlowTest, UnacknowledgedTwoHundredIsReportedOnce) {
  deliver(invite("z9hG4bK-u", "call-u"));
  ASSERT_TRUE(pump().keep);
  std::string error;
  ASSERT_TRUE(flow_.send_request(make_response(invite("z9hG4bK-u", "call-u"), 200, "OK", "l"), error));
  // Moves the deadline to now instead of waiting for it.
  flow_.server_transactions[0].give_up = Clock::now();
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  EXPECT_EQ(unacked, std::vector<std::string>{"call-u"});
  EXPECT_TRUE(flow_.server_transactions.empty());
  EXPECT_TRUE(flow_.server_transaction_call_ids.empty());
}

// A table of 128 transactions that are all still pending has nothing to give up, so a new INVITE
// is refused.
TEST_F(FlowTest, ServerTransactionLimit) {
  for (int i = 0; i < 128; ++i) {
    // Fills the table directly rather than through the socket. Both vectors must grow in step,
    // since an index names the same call in each.
    flow_.server_transactions.emplace_back(invite("z9hG4bK-f" + std::to_string(i), "fill" + std::to_string(i)), false,
                                           Clock::now(), TransactionTimers{});
    flow_.server_transaction_call_ids.push_back("fill" + std::to_string(i));
  }
  deliver(invite("z9hG4bK-new", "call-new"));
  Filtered refused = pump();
  EXPECT_FALSE(refused.keep);
  auto answer = peer_.receive(1000ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->reason, "Service Unavailable");
  // The refused INVITE leaves no entry behind.
  EXPECT_EQ(flow_.server_transactions.size(), 128u);
  // A repeat of a known INVITE needs no new entry, so the full table still answers it with 100.
  deliver(invite("z9hG4bK-f3", "fill3"));
  EXPECT_FALSE(pump().keep);
  EXPECT_EQ(peer_.receive(1000ms)->status, 100);
}

// Refused calls at 20 a second leave a table of confirmed transactions that
// wait out Timer I for retransmitted ACKs; the next call makes room by
// dropping the oldest of them instead of getting a 503.
TEST_F(FlowTest, ConfirmedTransactionsMakeRoomForANewInvite) {
  for (int i = 0; i < 128; ++i) {
    flow_.server_transactions.emplace_back(invite("z9hG4bK-c" + std::to_string(i), "done" + std::to_string(i)), false,
                                           Clock::now(), TransactionTimers{});
    // The first entry stays pending and the other 127 are confirmed, so the oldest entry of the
    // table is not the one that may go.
    flow_.server_transactions.back().state = i == 0 ? 0 : 3;
    flow_.server_transaction_call_ids.push_back("done" + std::to_string(i));
  }
  deliver(invite("z9hG4bK-next", "call-next"));
  // "done1" makes room, which leaves done0, done2 and so on, with the new call at the end.
  EXPECT_TRUE(pump().keep);
  EXPECT_FALSE(peer_.receive(300ms));  // no 503
  ASSERT_EQ(flow_.server_transactions.size(), 128u);
  ASSERT_EQ(flow_.server_transaction_call_ids.size(), 128u);
  // The oldest confirmed one went; the live one before it stays.
  EXPECT_EQ(flow_.server_transaction_call_ids[0], "done0");
  EXPECT_EQ(flow_.server_transaction_call_ids[1], "done2");
  EXPECT_EQ(flow_.server_transaction_call_ids.back(), "call-next");
  // Checked in both tables: dropping an entry from only one would shift every later index against
  // the other.
  EXPECT_EQ(header_value(flow_.server_transactions.back().request, "Call-ID"), "call-next");
}

// INVITEs from a forged source, each refused and never acknowledged: the
// table fills with refusals waiting for their ACKs, which make room for the
// next call (oldest first) instead of a 503 until Timer H runs out. One
// sender past its share recycles its own entries, so another caller's
// refusal stays.
TEST_F(FlowTest, UnacknowledgedRefusalsMakeRoomForANewInvite) {
  // Changes only the From header. All messages come from the same socket and Via, and the tag
  // differs each time, so the user in the From URI is what marks a sender here.
  const auto from = [](const std::string& user, const std::string& branch, const std::string& call_id) {
    Message m = invite(branch, call_id);
    for (Header& h : m.headers) {
      if (h.name == "From") h.value = "<sip:" + user + "@127.0.0.1>;tag=t" + branch;
    }
    return m;
  };
  std::string error;
  // One complete refused call: INVITE in, 486 out, no ACK. The entry is left in state 1.
  const auto refuse = [&](const Message& m) {
    deliver(m);
    ASSERT_TRUE(pump().keep);
    ASSERT_TRUE(flow_.send_request(make_response(m, 486, "Busy Here", "l"), error)) << error;
    // Empties the responder without waiting, so that a later receive sees only what follows.
    // Otherwise hundreds of old 486 responses would queue up ahead of it.
    while (peer_.receive(0ms)) {
    }
  };
  refuse(from("carol", "z9hG4bK-carol", "carol-1"));
  for (int i = 0; i < 140; ++i) {
    const std::string n = std::to_string(i);
    refuse(from("mallory", "z9hG4bK-m" + n, "mallory-" + n));
  }
  // One entry for carol and 16 for mallory. Of mallory-0 to mallory-139 the last 16 remain, so
  // index 1 holds number 140 - 16 = 124.
  ASSERT_EQ(flow_.server_transaction_call_ids.size(), 17u);
  EXPECT_EQ(flow_.server_transaction_call_ids[0], "carol-1");
  EXPECT_EQ(flow_.server_transaction_call_ids[1], "mallory-124");
  // Each sender is new here, so no one reaches a share and only the table limit counts: 17 + 140 =
  // 157 entries, of which 29 have to give way.
  for (int i = 0; i < 140; ++i) {
    const std::string n = std::to_string(i);
    refuse(from("forged" + n, "z9hG4bK-x" + n, "flood-" + n));
  }
  ASSERT_EQ(flow_.server_transactions.size(), 128u);
  ASSERT_EQ(flow_.server_transaction_call_ids.size(), 128u);
  EXPECT_EQ(flow_.server_transaction_call_ids.back(), "flood-139");
  deliver(from("bob", "z9hG4bK-real", "call-real"));
  EXPECT_TRUE(pump().keep);
  EXPECT_FALSE(peer_.receive(300ms));  // no 503
  EXPECT_EQ(flow_.server_transaction_call_ids.back(), "call-real");
  EXPECT_EQ(flow_.server_transactions.size(), 128u);
  // Ringing calls are never dropped: a table of them still refuses.
  for (ServerTransaction& t : flow_.server_transactions) t.state = 0;
  deliver(from("dave", "z9hG4bK-late", "call-late"));
  EXPECT_FALSE(pump().keep);
  ASSERT_EQ(peer_.receive(1000ms)->status, 503);
}

// Client side of the failure path. The first 486 goes to the caller; a second copy is absorbed and
// the responder receives an ACK.
TEST_F(FlowTest, RepeatedFailureIsAcknowledgedAgain) {
  std::string error;
  Message out = invite("z9hG4bK-c1", "call-c");
  ASSERT_TRUE(flow_.send_request(out, error)) << error;
  ASSERT_TRUE(peer_.receive(1000ms));
  // make_response also plays the far end here; "far" is the To tag that the outgoing INVITE did
  // not have.
  Message busy = make_response(out, 486, "Busy Here", "far");
  peer_.send_to(flow_.local_port(), busy);
  Filtered first = pump();
  EXPECT_TRUE(first.keep);  // the first final is the caller's
  peer_.send_to(flow_.local_port(), busy);
  Filtered again = pump();
  EXPECT_FALSE(again.keep);
  auto ack = peer_.receive(1000ms);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->method, "ACK");
  // The tag can only come from the response, so the ACK took its To from there and not from the
  // INVITE.
  EXPECT_NE(header_value(*ack, "To").find("tag=far"), std::string::npos);
  // A provisional after the final is ignored by the transaction.
  peer_.send_to(flow_.local_port(), make_response(out, 180, "Ringing", "far"));
  EXPECT_TRUE(pump().keep);
  // The state stays at 2: the late 180 reaches the caller but does not reopen the transaction.
  EXPECT_EQ(flow_.client_transactions[0].state, 2);
}

// A 200 that crosses the CANCEL sets up a call nobody wants. The flow has to acknowledge and end
// it through the installed hook and keep the 200 from the caller.
TEST_F(FlowTest, AnswerAfterCancelIsTornDown) {
  int teardowns = 0;
  int byes = 0;
  std::vector<std::string> branches;
  // Stands in for call control: writes prepared requests under the branches it is handed and
  // counts them.
  flow_.cancelled_answer_teardown = [&](SipFlow& flow, const Message& inv, const Message& ok,
                                        const std::string& ack_branch, const std::string& bye_branch,
                                        std::string& error) {
    ++teardowns;
    EXPECT_EQ(&flow, &flow_);
    EXPECT_EQ(inv.method, "INVITE");
    EXPECT_EQ(ok.status, 200);
    branches.push_back(ack_branch);
    Message ack = request("ACK", ack_branch, "call-k", 1, "far");
    if (!flow.write_message(ack, error)) return false;
    // An empty bye_branch marks a repeated 200, which needs another ACK but no second BYE.
    if (bye_branch.empty()) return true;
    ++byes;
    branches.push_back(bye_branch);
    return flow.write_message(request("BYE", bye_branch, "call-k", 2, "far"), error);
  };
  std::string error;
  Message out = invite("z9hG4bK-k", "call-k");
  ASSERT_TRUE(flow_.send_request(out, error));
  ASSERT_TRUE(flow_.send_request(make_cancel(out), error));
  // Sending the CANCEL records the Call-ID; the later 200 is recognised by it.
  EXPECT_EQ(flow_.cancelled_call_ids, std::vector<std::string>{"call-k"});
  // Takes the INVITE and the CANCEL off the responder's queue.
  ASSERT_TRUE(peer_.receive(1000ms));
  ASSERT_TRUE(peer_.receive(1000ms));
  Message ok = make_response(out, 200, "OK", "far");
  // A 2xx to an INVITE names in Contact where the ACK and BYE are to go.
  ok.headers.push_back({"Contact", "<sip:alice@127.0.0.1:5999>"});
  peer_.send_to(flow_.local_port(), ok);
  Filtered first = pump();
  EXPECT_FALSE(first.keep);
  EXPECT_TRUE(first.result);
  EXPECT_EQ(peer_.receive(1000ms)->method, "ACK");
  EXPECT_EQ(peer_.receive(1000ms)->method, "BYE");
  // The far end repeats its 200, as it does when an ACK is lost.
  peer_.send_to(flow_.local_port(), ok);
  Filtered again = pump();
  EXPECT_FALSE(again.keep);
  EXPECT_EQ(peer_.receive(1000ms)->method, "ACK");
  // The pause shows that no second BYE follows the ACK.
  EXPECT_FALSE(peer_.receive(200ms));
  EXPECT_EQ(teardowns, 2);
  EXPECT_EQ(byes, 1);
  // Each request gets a fresh branch: "z9hG4bK-" and 32 lowercase hex digits.
  ASSERT_EQ(branches.size(), 3u);
  for (const std::string& b : branches) {
    // The 8 characters of the prefix and 32 digits make 40.
    ASSERT_EQ(b.size(), 8u + 32u) << b;
    EXPECT_EQ(b.rfind("z9hG4bK-", 0), 0u) << b;
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef", 8), std::string::npos) << b;
  }
  EXPECT_NE(branches[0], branches[1]);
  EXPECT_NE(branches[0], branches[2]);
  // No transaction was opened for the ACK or the BYE.
  EXPECT_EQ(flow_.client_transactions.size(), 2u);
}

// The normal end of a cancelled INVITE. The flow takes in the 487 and acknowledges it by itself;
// the caller sees neither.
TEST_F(FlowTest, TerminatedAfterCancelIsAcknowledged) {
  std::string error;
  Message out = invite("z9hG4bK-r", "call-r");
  ASSERT_TRUE(flow_.send_request(out, error));
  ASSERT_TRUE(flow_.send_request(make_cancel(out), error));
  // Clears the INVITE and the CANCEL out of the way, so the next datagram is the ACK.
  peer_.receive(500ms);
  peer_.receive(500ms);
  peer_.send_to(flow_.local_port(), make_response(out, 487, "Request Terminated", "far"));
  Filtered f = pump();
  EXPECT_FALSE(f.keep);
  auto ack = peer_.receive(1000ms);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->method, "ACK");
  // The ACK keeps the INVITE's sequence number and changes only the method.
  EXPECT_EQ(header_value(*ack, "CSeq"), "1 ACK");
}

// Follows an unanswered request from its first repeat to the local 408. The first seconds run in
// real time; the later stages are reached by moving the deadlines.
TEST_F(FlowTest, RetransmitsWithDoublingUntilTimeout) {
  std::string error;
  Message options = request("OPTIONS", "z9hG4bK-opt", "call-o", 1);
  auto start = Clock::now();
  ASSERT_TRUE(flow_.send_request(options, error));
  std::vector<double> arrivals;
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  // Ends after the fourth sending at 3.5 s and well before the fifth, due 4 s later at 7.5 s.
  while (Clock::now() - start < 3800ms) {
    ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error)) << error;
    // The short wait lets process_timers run every few milliseconds, so arrival times stay within
    // the 0.12 s tolerance.
    if (auto m = peer_.receive(5ms)) {
      arrivals.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  // Sent at 0 and repeated 0.5, 1.5 and 3.5 s later (T1 doubling).
  ASSERT_EQ(arrivals.size(), 4u);
  const double expected[] = {0.0, 0.5, 1.5, 3.5};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(arrivals[i], expected[i], 0.12) << i;
  EXPECT_TRUE(timeouts.empty());
  // The interval stops doubling at T2.
  ClientTransaction& t = flow_.client_transactions.at(0);
  // Started at 500 ms and doubled at each of the three repeats: 1000, 2000, 4000.
  EXPECT_EQ(t.interval, 4000);
  // Forces one more repeat, after which the interval must still be 4000 and not 8000.
  t.next_retransmit = Clock::now();
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  EXPECT_EQ(flow_.client_transactions.at(0).interval, 4000);
  // Timer B: a local 408 and the entry is gone.
  flow_.client_transactions.at(0).give_up = Clock::now();
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].status, 408);
  EXPECT_EQ(timeouts[0].reason, "Request Timeout");
  // The 408 is made from the request and carries its Call-ID, so the caller can handle it like an
  // answer from the network.
  EXPECT_EQ(header_value(timeouts[0], "Call-ID"), "call-o");
  EXPECT_TRUE(flow_.client_transactions.empty());
}

// A provisional response stops both the repeats and the give-up of an INVITE, since ringing may
// last long. A final response brings the deadline back, now just to remove the entry.
TEST_F(FlowTest, InviteStopsRetransmittingAfterProvisional) {
  std::string error;
  Message out = invite("z9hG4bK-p", "call-p");
  ASSERT_TRUE(flow_.send_request(out, error));
  ASSERT_TRUE(peer_.receive(1000ms));
  // Sending it again under the same branch writes it without a second entry.
  ASSERT_TRUE(flow_.send_request(out, error));
  EXPECT_EQ(flow_.client_transactions.size(), 1u);
  // Takes the second copy off the queue, so that any INVITE seen later is a timer's repeat.
  peer_.receive(500ms);
  peer_.send_to(flow_.local_port(), make_response(out, 180, "Ringing", "far"));
  EXPECT_TRUE(pump().keep);
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  // A repeat would be due 500 ms after sending, so 1200 ms is long enough to catch one.
  auto end = Clock::now() + 1200ms;
  while (Clock::now() < end) {
    ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
    EXPECT_FALSE(peer_.receive(10ms)) << "INVITE repeated after 180";
  }
  // No give-up for a proceeding INVITE.
  flow_.client_transactions.at(0).give_up = Clock::now();
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  EXPECT_TRUE(timeouts.empty());
  ASSERT_EQ(flow_.client_transactions.size(), 1u);
  // Timer F after a final response: lingers, then goes.
  peer_.send_to(flow_.local_port(), make_response(out, 200, "OK", "far"));
  EXPECT_TRUE(pump().keep);
  EXPECT_EQ(flow_.client_transactions.at(0).state, 3);
  flow_.client_transactions.at(0).give_up = Clock::now();
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  EXPECT_TRUE(flow_.client_transactions.empty());
  // An expired deadline after a final response removes the entry quietly, unlike the 408 of an
  // unanswered request.
  EXPECT_TRUE(timeouts.empty());
}

// The owner sleeps until next_timer, so it must follow every change of state. The second half
// checks that a wake signal cuts that sleep short.
TEST_F(FlowTest, NextTimerFollowsTheTransactionsAndAWakeEndsTheWait) {
  std::string error;
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  // With empty tables there is nothing to wait for.
  EXPECT_EQ(flow_.next_timer(), SteadyTime::max());
  Message options = request("OPTIONS", "z9hG4bK-nt", "call-nt", 1);
  ASSERT_TRUE(flow_.send_request(options, error));
  ASSERT_TRUE(peer_.receive(1000ms));
  // The repeat is due long before the give-up, so the nearer of the two is reported.
  EXPECT_EQ(flow_.next_timer(), flow_.client_transactions.at(0).next_retransmit);
  deliver(make_response(options, 200, "OK", "far"));
  EXPECT_TRUE(pump().keep);
  EXPECT_EQ(flow_.next_timer(), flow_.client_transactions.at(0).give_up) << "the linger only";
  flow_.client_transactions.at(0).give_up = Clock::now();
  ASSERT_TRUE(flow_.process_timers(timeouts, unacked, error));
  EXPECT_EQ(flow_.next_timer(), SteadyTime::max());
  // A proceeding INVITE waits for its answer without a timer.
  Message out = invite("z9hG4bK-nti", "call-nti");
  ASSERT_TRUE(flow_.send_request(out, error));
  ASSERT_TRUE(peer_.receive(1000ms));
  deliver(make_response(out, 180, "Ringing", "far"));
  EXPECT_TRUE(pump().keep);
  EXPECT_EQ(flow_.next_timer(), SteadyTime::max());

  // A signal given before or during the wait ends it and is consumed; a
  // datagram still reads as ready.
  WakeSignal wake;
  ASSERT_GE(wake.fd(), 0);
  wake.signal();
  const auto began = Clock::now();
  // Starts as true, so the check below proves that the call set it to false.
  bool ready = true;
  ASSERT_TRUE(flow_.wait_readable(60000, wake.fd(), ready, error)) << error;
  EXPECT_FALSE(ready);
  // Far below the 60 s asked for, so the wait ended by the signal and not by its timeout.
  EXPECT_LT(Clock::now() - began, 30s);
  // A poll without waiting finds the descriptor unreadable: the signal was used up and cannot end
  // the next wait as well.
  pollfd left{wake.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&left, 1, 0), 0);
  // Signals while the main thread is already waiting. It holds wake by reference, so it is joined
  // before wake goes out of scope.
  std::thread later([&wake] {
    std::this_thread::sleep_for(50ms);
    wake.signal();
  });
  ASSERT_TRUE(flow_.wait_readable(60000, wake.fd(), ready, error)) << error;
  later.join();
  EXPECT_FALSE(ready);
  // began was not reset, so both waits together stay under 30 s.
  EXPECT_LT(Clock::now() - began, 30s);
  deliver(make_response(out, 183, "Session Progress", "far"));
  ASSERT_TRUE(flow_.wait_readable(60000, wake.fd(), ready, error)) << error;
  EXPECT_TRUE(ready);
}

// None of these datagrams may reach the caller. One or two line ends are keepalives and pass
// without a log line; everything else is logged with its size and a reason.
TEST_F(FlowTest, KeepAlivesAndInvalidDatagrams) {
  struct Case {
    std::string bytes;
    // Whether an "Ignored invalid" line is expected. Three line ends are no keepalive any more.
    bool logged;
  } kCases[] = {
      {"\r\n", false},
      {"\r\n\r\n", false},
      {"\r\n\r\n\r\n", true},
      {"garbage", true},
  };
  std::string two;
  std::string error;
  Message m = request("OPTIONS", "z9hG4bK-2", "c2", 1);
  ASSERT_TRUE(m.serialize(two, error));
  // Two complete messages in one datagram. Each would be valid alone, but a datagram must carry
  // exactly one.
  two += two;
  for (const Case& c : kCases) {
    // Cleared for each case, or a line from an earlier one could satisfy the check.
    log_.clear();
    peer_.send_to(flow_.local_port(), c.bytes);
    Filtered f = pump(300ms);
    EXPECT_FALSE(f.got);
    // Compares found with expected, so a log line that should not be there fails the case just
    // like a missing one.
    EXPECT_EQ(log_.find("Ignored invalid SIP UDP datagram bytes=" + std::to_string(c.bytes.size()) + " reason=") !=
                  std::string::npos,
              c.logged)
        << log_;
  }
  log_.clear();
  peer_.send_to(flow_.local_port(), two);
  EXPECT_FALSE(pump(300ms).got);
  EXPECT_NE(log_.find("Ignored invalid SIP UDP datagram bytes=" + std::to_string(two.size()) +
                      " reason=A SIP datagram must contain exactly one complete message. Bytes follow the SIP "
                      "message's end.\n"),
            std::string::npos)
      << log_;
  // The log names what was wrong with each.
  log_.clear();
  // 099 has three digits but lies below the lowest SIP status, 100.
  peer_.send_to(flow_.local_port(), "SIP/2.0 099 X\r\n\r\n");
  EXPECT_FALSE(pump(300ms).got);
  EXPECT_NE(log_.find(" reason=A SIP datagram must contain exactly one complete message. Invalid SIP response status "
                      "line.\n"),
            std::string::npos)
      << log_;
}

// Checks the fields of the timing log and the observer over one request and its answer.
TEST_F(FlowTest, TracesAndObservesMessages) {
  std::vector<std::pair<bool, std::string>> observed;
  flow_.message_observer = [&](bool outgoing, const Message& m) {
    observed.push_back({outgoing, m.is_request ? m.method : std::to_string(m.status)});
  };
  // The space and the slash in the Call-ID must come out as "_", or they would break the fields of
  // the log line.
  Message options = request("OPTIONS", "z9hG4bK-tr", "trace call/1", 7);
  options.headers.push_back({"X-BV-Dialog-Probe", "1"});
  std::string error;
  ASSERT_TRUE(flow_.send_request(options, error));
  auto got = peer_.receive(1000ms);
  ASSERT_TRUE(got);
  Message reply = make_response(*got, 200, "OK", "x");
  // Only the value "1" sets the probe field; "true" is logged as probe=0.
  reply.headers.push_back({"X-BV-Dialog-Probe", "true"});
  reply.headers.push_back({"X-BV-Dialog-ID", "d 1"});
  peer_.send_to(flow_.local_port(), reply);
  EXPECT_TRUE(pump().got);
  std::string port = std::to_string(flow_.local_port());
  std::string text = timing_log();
  EXPECT_NE(text.find(" sip-write-begin flow=0x"), std::string::npos) << text;
  EXPECT_NE(text.find(" local_port=" + port + " method=OPTIONS status=0 cseq=7 call=trace_call_1 ok=1 probe=1 dialog=\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" sip-write-end flow="), std::string::npos);
  EXPECT_NE(text.find(" sip-received flow="), std::string::npos);
  // A response has no method of its own; the line shows the OPTIONS it answers next to status 200.
  EXPECT_NE(text.find("method=OPTIONS status=200 cseq=7 call=trace_call_1 ok=1 probe=0 dialog=d_1\n"),
            std::string::npos)
      << text;
  // The observer sees the request once, although the log has a begin and an end line for it.
  ASSERT_EQ(observed.size(), 2u);
  EXPECT_EQ(observed[0], std::make_pair(true, std::string("OPTIONS")));
  EXPECT_EQ(observed[1], std::make_pair(false, std::string("200")));
  // Bytes that are no message are still written, untraced.
  ASSERT_TRUE(flow_.write_raw(std::vector<uint8_t>{'h', 'i'}, error));
  EXPECT_EQ(timing_log(), text);
}

// What the observer (the SIP log) sees of a REGISTER with credentials and a
// push token, and of SDES and ICE lines in either direction; the wire keeps
// every value.
TEST_F(FlowTest, ObserverSeesNoSecret) {
  // Holds the two kinds of secret that SDP can carry here, the SDES key in a=crypto and the ICE
  // password. The ufrag beside it is not one and has to stay visible.
  const std::string sdp = "v=0\r\nm=audio 4000 RTP/SAVP 0\r\n"
                          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2CkzuH4AHjrcB0iWOYeOQIfh0I9RQPhJ8FjtJ|2^20|1:4\r\n"
                          "a=ice-ufrag:uf1\r\na=ice-pwd:icepasswordsecret0123\r\n";
  std::string observed;
  // Serializes what the observer is given, so the searches below cover headers and body alike.
  flow_.message_observer = [&](bool, const Message& m) {
    std::string text, e;
    m.serialize(text, e);
    observed += text;
  };
  Message reg = request("REGISTER", "z9hG4bK-red", "red-1", 1);
  reg.headers.push_back({"Authorization", "Digest username=\"alice\", response=\"5ecre7d1gest\""});
  reg.headers.push_back({"X-Push-Token", "push-token-s3cr3t"});
  Message offer = invite("z9hG4bK-sdp", "red-2");
  offer.headers.push_back({"Content-Type", "application/sdp"});
  offer.body.assign(sdp.begin(), sdp.end());
  std::string error;
  ASSERT_TRUE(flow_.send_request(reg, error)) << error;
  ASSERT_TRUE(flow_.send_request(offer, error)) << error;
  // Proves that the redaction works on a copy: what the peer receives still equals what was built.
  // A header that a message lacks compares equal on both sides.
  for (const Message* sent : {&reg, &offer}) {
    auto got = peer_.receive(1000ms);
    ASSERT_TRUE(got);
    // Sent as built.
    for (const char* name : {"Authorization", "X-Push-Token"}) {
      EXPECT_EQ(header_value(*got, name), header_value(*sent, name));
    }
    EXPECT_EQ(got->body, sent->body);
  }
  Message incoming = offer;
  // The first header is the Via. A branch of its own makes this a new incoming INVITE rather than
  // an echo of the one sent.
  incoming.headers[0].value = "SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-in-sdp";
  peer_.send_to(flow_.local_port(), incoming);
  EXPECT_TRUE(pump().got);
  for (const char* secret : {"5ecre7d1gest", "push-token-s3cr3t", "c2CkzuH4AHjrcB0iWOYeOQIfh0I9RQPhJ8FjtJ",
                             "icepasswordsecret0123"}) {
    EXPECT_EQ(observed.find(secret), std::string::npos) << secret << "\n" << observed;
  }
  EXPECT_NE(observed.find("X-Push-Token: <redacted>\r\n"), std::string::npos) << observed;
  // The scheme stays readable, while the push token above is replaced as a whole.
  EXPECT_NE(observed.find("Authorization: Digest <redacted>\r\n"), std::string::npos);
  size_t crypto = 0;
  // Moves on by one byte after each match, so the search goes past it to the next.
  for (size_t at = 0; (at = observed.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 <redacted>\r\n", at)) != std::string::npos;
       ++at) {
    ++crypto;
  }
  EXPECT_EQ(crypto, 2u);  // the INVITE sent and the one received
  EXPECT_NE(observed.find("a=ice-ufrag:uf1\r\na=ice-pwd:<redacted>\r\n"), std::string::npos);
}

// Covers the calls for the time between sessions: dropping REGISTERs, forgetting the client side,
// probing the local address and reconnecting.
TEST_F(FlowTest, SessionUtilities) {
  std::string error;
  ASSERT_TRUE(flow_.send_request(invite("z9hG4bK-s1", "s-1"), error));
  ASSERT_TRUE(flow_.send_request(request("REGISTER", "z9hG4bK-s2", "s-2", 1), error));
  ASSERT_TRUE(flow_.send_request(request("SUBSCRIBE", "z9hG4bK-s3", "s-3", 1), error));
  ASSERT_TRUE(flow_.send_request(request("REGISTER", "z9hG4bK-s4", "s-4", 2), error));
  // SIP method names are case-sensitive, so this one is no REGISTER and must survive the drop.
  ASSERT_TRUE(flow_.send_request(request("register", "z9hG4bK-s5", "s-5", 3), error));
  // Two of the five go; the other three keep their order.
  EXPECT_EQ(flow_.drop_register_transactions(), 2u);
  ASSERT_EQ(flow_.client_transactions.size(), 3u);
  EXPECT_EQ(flow_.client_transactions[0].request.method, "INVITE");
  EXPECT_EQ(flow_.client_transactions[1].request.method, "SUBSCRIBE");
  EXPECT_EQ(flow_.client_transactions[2].request.method, "register");

  deliver(invite("z9hG4bK-in", "s-in"));
  ASSERT_TRUE(pump().keep);
  // Puts a Call-ID into the cancelled list, so that its clearing below can be observed.
  ASSERT_TRUE(flow_.send_request(make_cancel(invite("z9hG4bK-s1", "s-1")), error));
  flow_.forget_transactions();
  EXPECT_TRUE(flow_.client_transactions.empty());
  EXPECT_TRUE(flow_.cancelled_call_ids.empty());
  // The incoming INVITE is still to be answered, so its server transaction outlives the client
  // ones.
  EXPECT_EQ(flow_.server_transactions.size(), 1u);

  std::string address;
  ASSERT_TRUE(flow_.probe_local_address(address, error)) << error;
  EXPECT_EQ(address, "127.0.0.1");

  // Reopened on the same endpoint and, the old socket gone, the same port.
  while (peer_.receive(50ms)) {
  }
  uint16_t before = flow_.local_port();
  // Installed after the first connect, so the 46 found below shows that reconnect asks the source
  // again.
  flow_.traffic_class_source = [] { return 46; };
  ASSERT_TRUE(flow_.reconnect(error)) << error;
  EXPECT_EQ(flow_.local_port(), before);
  EXPECT_EQ(flow_.udp.traffic_class, 46u);
  // reconnect puts the flag back to the value it had before.
  EXPECT_FALSE(flow_.keep_local_port);
  ASSERT_TRUE(flow_.send_request(request("OPTIONS", "z9hG4bK-after", "s-6", 1), error));
  auto got = peer_.receive(1000ms);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->method, "OPTIONS");
}

// The kernel completes the TCP connection from the listen backlog, so connecting succeeds and it
// is the TLS handshake that waits for an answer.
TEST(StreamFlow, SilentTlsServerHitsTheHandshakeDeadline) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 2), 0);  // accepted by the kernel, never answered
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  SipFlow flow;
  // Shortens the wait from the default of 10 s.
  flow.tls_handshake_limit = 300ms;
  std::string log;
  flow.log = [&](const std::string& l) { log += l + "\n"; };
  std::string error;
  auto start = Clock::now();
  // Calls the stream step directly, without server checks or address policy. With an empty TLS
  // name the identity logged is the host.
  EXPECT_FALSE(connect_stream(flow, "127.0.0.1", ntohs(a.sin_port), true, "", 0, false, error));
  auto took = Clock::now() - start;
  EXPECT_EQ(error, "The SIP TLS connection failed certificate verification or timed out.");
  EXPECT_NE(log.find("TLS certificate verification disabled identity=\"127.0.0.1\""), std::string::npos) << log;
  EXPECT_NE(log.find("deadline_expired=true"), std::string::npos) << log;
  // A failure before the limit would mean that something else than the deadline ended the
  // handshake.
  EXPECT_GE(took, 300ms);
  // The failed handshake leaves no half-open socket in the flow.
  EXPECT_EQ(flow.stream.socket, platform::kInvalidSocket);
  ::close(listener);
}

// Runs the same checks over UDP and TCP, as each transport sets up its socket on its own path.
TEST(Ipv6Flow, BracketsAndTrafficClass) {
  int udp = ::socket(AF_INET6, SOCK_DGRAM, 0);
  int tcp = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(udp, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin6_port);
  // getsockname stored the UDP port here; 0 lets the kernel choose one for the TCP listener.
  a.sin6_port = 0;
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // No accept follows: the backlog is enough for the connect to succeed.
  ASSERT_EQ(::listen(tcp, 2), 0);
  len = sizeof a;
  ::getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t tcp_port = ntohs(a.sin6_port);

  struct Case {
    const char* transport;
    uint16_t port;
  } kCases[] = {{"UDP", port}, {"TCP", tcp_port}};
  for (const Case& c : kCases) {
    SipFlow flow;
    flow.traffic_class_source = [] { return 184; };
    std::atomic<bool> cancel{false};
    std::string error;
    // The bare literal works because connect_service puts it in brackets before parsing.
    ASSERT_TRUE(flow.connect_service("::1", c.port, c.transport, "", 0, true, cancel, error)) << error;
    // local_host is meant for URIs and has brackets; local_address is the plain literal.
    EXPECT_EQ(flow.local_host(), "[::1]") << c.transport;
    EXPECT_EQ(flow.local_address(), "::1");
    int handle = flow.is_udp ? flow.udp.handle : flow.stream.socket;
    int value = 0;
    socklen_t size = sizeof value;
    // Reads the option back from the kernel, which shows that the value reached the socket and not
    // just the flow's field.
    ASSERT_EQ(::getsockopt(handle, IPPROTO_IPV6, IPV6_TCLASS, &value, &size), 0);
    EXPECT_EQ(value, 184) << c.transport;
    if (flow.is_udp) {
      EXPECT_EQ(flow.udp.peer, "[::1]:" + std::to_string(port));
    }
  }
  ::close(udp);
  ::close(tcp);
}

// TCP delivers reliably, so requests are not repeated, but an unanswered one must still time out.
// The end of the test covers a connection that the peer has closed.
TEST(StreamFlow, TcpIsNotRepeatedButTimesOut) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 2), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  SipFlow flow;
  std::atomic<bool> cancel{false};
  std::string error;
  ASSERT_TRUE(flow.connect_service("127.0.0.1", ntohs(a.sin_port), "TCP", "", 0, true, cancel, error)) << error;
  EXPECT_FALSE(flow.is_udp);
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // Returns an empty string when nothing came in time and also when the connection is closed.
  auto peer_read = [&](int ms) {
    pollfd p{peer, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::string();
    char buffer[4096];
    ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  Message options = request("OPTIONS", "z9hG4bK-tcp", "tcp-1", 1);
  ASSERT_TRUE(flow.send_request(options, error)) << error;
  EXPECT_EQ(peer_read(1000).rfind("OPTIONS ", 0), 0u);
  std::vector<Message> timeouts;
  std::vector<std::string> unacked;
  // The repeat is made due at once; 200 ms without data show that nothing was written.
  flow.client_transactions.at(0).next_retransmit = Clock::now();
  ASSERT_TRUE(flow.process_timers(timeouts, unacked, error));
  EXPECT_EQ(peer_read(200), "");

  // The final response over TCP ends the transaction at the next pass.
  std::string ok, e;
  ASSERT_TRUE(make_response(options, 200, "OK", "x").serialize(ok, e));
  ASSERT_EQ(::send(peer, ok.data(), ok.size(), 0), static_cast<ssize_t>(ok.size()));
  // A stream has no message boundaries and one read may bring part of a message, so the parser
  // collects the bytes until a message is complete.
  MessageStreamParser parser(transport_parser_limits());
  Message got;
  auto end = Clock::now() + 2s;
  ParseStatus status = ParseStatus::need_more;
  while (status != ParseStatus::complete && Clock::now() < end) {
    bool ready = false;
    ASSERT_TRUE(flow.wait_readable(50, ready, error)) << error;
    if (!ready) continue;
    uint8_t buffer[4096];
    size_t n = 0;
    ASSERT_TRUE(flow.receive_datagram(buffer, n, error)) << error;
    parser.feed(buffer, n);
    status = parser.next(got);
  }
  ASSERT_EQ(status, ParseStatus::complete);
  bool keep = false;
  ASSERT_TRUE(flow.transaction_filter(got, keep, error));
  EXPECT_TRUE(keep);
  // State 4 is finished. There is no linger as over UDP, since no repeated response can follow,
  // but the entry goes only with the next process_timers.
  EXPECT_EQ(flow.client_transactions.at(0).state, 4);
  ASSERT_TRUE(flow.process_timers(timeouts, unacked, error));
  EXPECT_TRUE(flow.client_transactions.empty());

  // Unanswered over TCP: no repeat, but the local 408 at the give-up.
  ASSERT_TRUE(flow.send_request(request("OPTIONS", "z9hG4bK-tcp2", "tcp-2", 2), error));
  // Takes the request off the stream.
  peer_read(500);
  flow.client_transactions.at(0).give_up = Clock::now();
  ASSERT_TRUE(flow.process_timers(timeouts, unacked, error));
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].status, 408);

  // The peer closes: the read reports it, the stream stays for the owner.
  ::close(peer);
  bool ready = false;
  ASSERT_TRUE(flow.wait_readable(1000, ready, error));
  // A close by the peer counts as readable; only the read that follows tells it from data.
  ASSERT_TRUE(ready);
  uint8_t buffer[100];
  size_t n = 0;
  EXPECT_FALSE(flow.receive_datagram(buffer, n, error));
  EXPECT_EQ(error, "The SIP connection closed or timed out.");
  // A write to the closed connection fails without ending the process.
  std::string written;
  // The first write after the close can still succeed, as the reset from the peer arrives after
  // it. Up to three tries allow for that.
  for (int i = 0; i < 3 && error != "The SIP connection could not send data."; ++i) {
    flow.write_raw(std::vector<uint8_t>(1000, 'x'), error);
  }
  EXPECT_EQ(error, "The SIP connection could not send data.");
  flow.close_transport();
  // With no socket left the wait fails instead of sitting out its 10 ms.
  EXPECT_FALSE(flow.wait_readable(10, ready, error));
  EXPECT_EQ(error, "The SIP connection could not be read.");
  ::close(listener);
}

TEST(SanitizeTraceField, KeepsSafeBytes) {
  // The accented letter is two bytes in UTF-8 and gives two underscores: the replacement works on
  // bytes, not on characters.
  EXPECT_EQ(sanitize_trace_field("a b/c;d<e>@f:g.h-i_j\xc3\xa9"), "a_b_c_d_e_@f:g.h-i_j__");
  EXPECT_EQ(sanitize_trace_field(std::string(200, 'x')), std::string(160, 'x'));
}

// Covers the edges of the plain UDP socket: largest and empty datagrams, one too big for the
// buffer, a taken port and use after close.
TEST(UdpSocketLimits, SizesAndOversizeDatagram) {
  Responder peer;
  UdpSocket socket;
  std::string error;
  ASSERT_TRUE(socket.open("127.0.0.1", peer.port(), 0, error)) << error;
  EXPECT_EQ(socket.peer, "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(socket.local_address, "127.0.0.1");
  // One byte over the limit: an IPv4 packet of 65535 bytes less 20 for the IP header and 8 for UDP
  // leaves 65507.
  std::vector<uint8_t> big(65508, 'a');
  EXPECT_FALSE(socket.send(big, error));
  EXPECT_EQ(error, "Invalid SIP datagram size or socket.");
  big.resize(65507);
  EXPECT_TRUE(socket.send(big, error)) << error;
  EXPECT_FALSE(socket.send({}, error));
  // A datagram larger than the buffer is an error, never a cut message.
  peer.send_to(socket.local_port, std::string(600, 'b'));
  bool ready = false;
  // Waits up to a second, in steps of 10 ms, for the datagram to arrive.
  for (int i = 0; i < 100 && !ready; ++i) {
    pollfd p{socket.handle, POLLIN, 0};
    ready = ::poll(&p, 1, 10) > 0;
  }
  ASSERT_TRUE(ready);
  uint8_t small[100];
  // Starts at a wrong value, so the 0 below proves that the failed receive reset it.
  size_t length = 99;
  EXPECT_FALSE(socket.receive(small, length, error));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(error.rfind("SIP UDP receive failed for 127.0.0.1:" + std::to_string(peer.port()) + ": ", 0), 0u) << error;
  // A taken local port still opens, on another port.
  UdpSocket second;
  // Asks for the port that the first socket still holds, which forces the fallback.
  ASSERT_TRUE(second.open("127.0.0.1", peer.port(), socket.local_port, error)) << error;
  EXPECT_NE(second.local_port, socket.local_port);
  socket.close();
  // Closing also clears the endpoint, so old values cannot be taken for a live connection.
  EXPECT_EQ(socket.peer, "");
  EXPECT_EQ(socket.local_port, 0);
  EXPECT_FALSE(socket.send(big, error));
  EXPECT_EQ(error, "Invalid SIP datagram size or socket.");
}

// Each of these inputs is refused before any name lookup, so the test needs no DNS and no server.
TEST(SipFlowConnect, ServerTextChecks) {
  struct Case {
    std::string host;
    std::string transport;
    int port;
    std::string error;
  } kCases[] = {
      {"sip:alice@pbx.example", "UDP", 0, "SIP server address must not contain a username."},
      {"sips:pbx.example", "TCP", 0, "SIPS server requires TLS."},
      {"pbx.example", "UDP", 70000, "Invalid SIP port."},
      {"pbx.example", "UDP", -1, "Invalid SIP port."},
  };
  for (const Case& c : kCases) {
    SipFlow flow;
    std::atomic<bool> cancel{false};
    std::string error;
    EXPECT_FALSE(flow.connect_service(c.host, c.port, c.transport, "", 0, true, cancel, error));
    EXPECT_EQ(error, c.error) << c.host;
  }
  SipFlow flow;
  // Set before the call, so connect_service stops ahead of its first attempt.
  std::atomic<bool> cancel{true};
  std::string error;
  EXPECT_FALSE(flow.connect_service("127.0.0.1", 5060, "UDP", "", 0, true, cancel, error));
  EXPECT_EQ(error, "SIP connection cancelled.");
  // SIP:pbx gets "sip:" put in front and no longer parses.
  cancel = false;
  EXPECT_FALSE(flow.connect_service("SIP:pbx.example", 5060, "UDP", "", 0, true, cancel, error));
  EXPECT_FALSE(error.empty());
}

// The attempt itself succeeds, yet the cancel seen right after it has to win and close the socket.
TEST(SipFlowConnect, CancelRightAfterConnectClosesTransport) {
  Responder peer;
  SipFlow flow;
  std::atomic<bool> cancel{false};
  int calls = 0;
  // False before the attempt, true right after it.
  flow.cancel_requested = [&calls] { return ++calls > 2; };
  std::string error;
  EXPECT_FALSE(flow.connect_service("127.0.0.1", peer.port(), "UDP", "", 0, true, cancel, error));
  EXPECT_EQ(error, "SIP connection cancelled.");
  EXPECT_FALSE(flow.udp.is_open());
}

// An IPv4 address that refuses is retried once through its NAT64 address.
// The gateway here is the /96 prefix "::" (it answers "ipv4only.arpa" with
// ::192.0.0.170), so 0.0.0.1 maps to ::1, where a listener waits.
TEST(SipFlowConnect, Nat64RetryOfAnIpv4Address) {
  int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Keeps IPv4 connections away from the listener, so only the synthesized IPv6 address can reach
  // it.
  int on = 1;
  ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin6_port);
  // Replaces the discovery for the whole process; the empty value at the end of the test takes it
  // out again.
  set_nat64_discovery([] { return std::vector<std::string>{"::c000:aa"}; });
  struct Case {
    bool nat64;
    bool ok;
  } kCases[] = {{false, false}, {true, true}};
  for (const Case& c : kCases) {
    SipFlow flow;
    flow.nat64 = c.nat64;
    // With an empty policy connect would try the target as it stands and not reach the NAT64 step.
    flow.ip_version = "PreferIPV4";
    std::string log;
    flow.log = [&log](const std::string& line) { log += line + "\n"; };
    std::atomic<bool> cancel{false};
    std::string error;
    EXPECT_EQ(flow.connect_service("0.0.0.1", port, "TCP", "", 0, false, cancel, error), c.ok) << error << log;
    // Expected in both cases: the IPv4 address itself is tried first, with or without NAT64.
    EXPECT_NE(log.find("TCP socket connect failed ip=\"0.0.0.1\""), std::string::npos) << log;
    if (!c.ok) {
      EXPECT_EQ(error, "Could not connect to the SIP server.");
      // Without the switch the synthesized address is not even attempted.
      EXPECT_EQ(log.find("\"::1\""), std::string::npos) << log;
      continue;
    }
    // The flow keeps the address that worked, so a reconnect goes straight to it.
    EXPECT_EQ(flow.host, "::1");
    EXPECT_EQ(flow.local_host(), "[::1]");
    EXPECT_NE(log.find("TCP socket connected ip=\"::1\""), std::string::npos) << log;
  }
  set_nat64_discovery({});
  ::close(listener);
}

// Shows which source wins for each part of the Contact: public host and port over the local ones,
// and the account for the transport.
TEST(SipFlowIdentity, LocalHostAndContact) {
  Responder peer;
  SipFlow flow;
  std::atomic<bool> cancel{false};
  std::string error;
  std::vector<std::string> lines;
  flow.log = [&](const std::string& l) { lines.push_back(l); };
  ASSERT_TRUE(flow.connect_service("127.0.0.1", peer.port(), "udp", "", 0, true, cancel, error)) << error;
  EXPECT_EQ(lines.at(0), "DNS SRV bypassed reason=explicit-port host=\"127.0.0.1\"");
  EXPECT_EQ(flow.local_host(), "127.0.0.1");
  storage::SipAccount account;
  account.username = "alice";
  // The flow runs over UDP, yet the Contact says tls, because the parameter follows the account.
  account.transport = "TLS";
  flow.public_port = 5070;
  EXPECT_EQ(flow.make_contact_uri(account), "sip:alice@127.0.0.1:5070;transport=tls");
  flow.public_host = "2001:db8::5";
  EXPECT_EQ(flow.local_host(), "[2001:db8::5]");
  // The public port appears in the Contact alone; local_port still reports the socket.
  EXPECT_NE(flow.local_port(), 5070);
  account.transport = "udp";
  // Zero means unset, so the Contact returns to the local port while the public host still
  // applies.
  flow.public_port = 0;
  EXPECT_EQ(flow.make_contact_uri(account),
            "sip:alice@[2001:db8::5]:" + std::to_string(flow.local_port()) + ";transport=udp");
}

TEST(AddressPolicy, OrderAndRelayProbe) {
  // The families alternate, so the results show both the grouping and the kept order within a
  // family.
  std::vector<ResolvedAddress> mixed = {{true, "2001:db8::1"}, {false, "192.0.2.1"}, {true, "2001:db8::2"},
                                        {false, "192.0.2.2"}};
  auto texts = [](const std::vector<ResolvedAddress>& v) {
    std::vector<std::string> out;
    for (auto& a : v) out.push_back(a.address);
    return out;
  };
  EXPECT_EQ(texts(order_addresses_by_policy("PreferIPV6", false, 5060, mixed, {})),
            (std::vector<std::string>{"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(texts(order_addresses_by_policy("PreferIPV4", false, 5060, mixed, {})),
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}));
  std::vector<std::string> probed;
  // Builds a probe with a fixed answer that also records which addresses it was asked about.
  auto probe = [&](bool answer) {
    return [&probed, answer](const std::string& a, uint16_t) {
      probed.push_back(a);
      return answer;
    };
  };
  // A relay with a working IPv4 route loses its IPv6 addresses.
  EXPECT_EQ(texts(order_addresses_by_policy("PreferIPV4", true, 5060, mixed, probe(true))),
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  // One question is enough: the second IPv4 address is not probed.
  EXPECT_EQ(probed, std::vector<std::string>{"192.0.2.1"});
  // Without an IPv4 route all four stay, so IPv6 remains as the way out.
  EXPECT_EQ(order_addresses_by_policy("PreferIPV4", true, 5060, mixed, probe(false)).size(), 4u);
  // The function itself does not filter for IPV4Only; connect does that earlier through the family
  // of its lookup.
  EXPECT_EQ(order_addresses_by_policy("IPV4Only", true, 5060, mixed, probe(true)).size(), 4u);
  EXPECT_EQ(ip_version_family("IPV4Only"), 1);
  EXPECT_EQ(ip_version_family("IPV6Only"), 2);
  EXPECT_EQ(ip_version_family("PreferIPV6"), 0);
  // Nothing has to listen on the port, as the check only looks at the local address chosen.
  EXPECT_TRUE(has_ipv4_route("127.0.0.1", 5060));
}

// The first case is the full rewrite; each later one breaks a single condition and must give an
// empty result.
TEST(NatContactFromVia, OnlyForAsteriskWithAddressAndPort) {
  // Carries just the two headers that the function reads.
  auto response = [](const std::string& server, const std::string& via) {
    Message m;
    m.is_request = false;
    m.status = 200;
    m.headers = {{"Via", via}, {"Server", server}};
    return m;
  };
  const std::string contact = "<sip:alice@10.0.0.2:5060;transport=udp>";
  // Host and port come from received and rport, while the user and the transport parameter stay as
  // they were in the contact.
  EXPECT_EQ(nat_contact_from_via(response("Asterisk PBX 18.0", "SIP/2.0/UDP 10.0.0.2;received=198.51.100.4;rport=4000"),
                                 contact),
            "<sip:alice@198.51.100.4:4000;transport=udp>");
  // Without a trailing space and version the server text does not match.
  EXPECT_EQ(nat_contact_from_via(response("Asterisk PBX", "SIP/2.0/UDP x;received=198.51.100.4;rport=4000"), contact), "");
  EXPECT_EQ(nat_contact_from_via(response("Asterisk PBX 18", "SIP/2.0/UDP x;received=host;rport=4000"), contact), "");
  EXPECT_EQ(nat_contact_from_via(response("Asterisk PBX 18", "SIP/2.0/UDP x;received=198.51.100.4;rport=0"), contact), "");
  // rport without a value is what a client puts into its request; the server has not filled it in.
  EXPECT_EQ(nat_contact_from_via(response("Asterisk PBX 18", "SIP/2.0/UDP x;received=198.51.100.4;rport"), contact), "");
  EXPECT_EQ(nat_contact_from_via(response("kamailio", "SIP/2.0/UDP x;received=198.51.100.4;rport=4000"), contact), "");
}

}  // namespace
}  // namespace quillon::sip
