// Our messages on the wire to a real registrar (kamailio on 127.0.0.1), and
// its replies read back by our parsers: over UDP one datagram each, over TCP
// as one stream read in small pieces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sip/core/address.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "sip/core/random_hex.h"
#include "sip/core/transaction_match.h"
#include "tests/peers/kamailio.h"

namespace quillon::sip {
namespace {

using namespace std::chrono_literals;

class Socket {
 public:
  explicit Socket(int type) : fd_(::socket(AF_INET, type, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  bool connect_to(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  int local_port() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  bool send_all(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // At most `max` bytes, waiting up to `timeout`; empty on timeout.
  std::vector<uint8_t> receive(size_t max, std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return {};
    std::vector<uint8_t> buf(max);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }

 private:
  int fd_;
};

Message make_request(const std::string& method, const std::string& uri, const std::string& transport,
                     int local_port, uint32_t cseq) {
  Message m;
  m.method = method;
  m.request_uri = uri;
  const std::string tag = random_hex(8);
  m.headers = {
      {"Via", "SIP/2.0/" + transport + " 127.0.0.1:" + std::to_string(local_port) +
                  ";rport;branch=z9hG4bK-" + random_hex(12)},
      {"Max-Forwards", "70"},
      {"From", "\"Alice\" <sip:alice@127.0.0.1>;tag=" + tag},
      {"To", "<sip:alice@127.0.0.1>"},
      {"Call-ID", random_hex(16) + "@127.0.0.1"},
      {"CSeq", std::to_string(cseq) + " " + method},
      {"Contact", "<sip:alice@127.0.0.1:" + std::to_string(local_port) + ">"},
      {"User-Agent", "Pellidor test"},
  };
  return m;
}

std::vector<uint8_t> wire(const Message& m) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(m.serialize(out, error)) << error;
  return out;
}

class KamailioInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::KamailioConfig config;
    config.tls = false;
    kamailio_ = std::make_unique<testing::Kamailio>(config);
    std::string error;
    ASSERT_TRUE(kamailio_->start(error)) << error;
  }
  std::unique_ptr<testing::Kamailio> kamailio_;
};

TEST_F(KamailioInterop, UdpRegisterChallengeReadsBackAsOneDatagram) {
  Socket udp(SOCK_DGRAM);
  ASSERT_TRUE(udp.connect_to(kamailio_->udp_port()));
  Message reg = make_request("REGISTER", "sip:127.0.0.1", "UDP", udp.local_port(), 1);
  reg.headers.push_back({"Expires", "60"});
  ASSERT_TRUE(udp.send_all(wire(reg)));
  const std::vector<uint8_t> datagram = udp.receive(65536, 5s);
  ASSERT_FALSE(datagram.empty()) << kamailio_->log_text();

  Message response;
  std::string error;
  ASSERT_TRUE(parse_single_datagram(datagram, response, error)) << error;
  EXPECT_EQ(response.status, 401);
  EXPECT_TRUE(matches_transaction(reg, response));
  EXPECT_NE(response.find_header("WWW-Authenticate"), nullptr);
  EXPECT_EQ(header_value(response, "From"), header_value(reg, "From"));
  EXPECT_FALSE(tag_param_of(header_value(response, "To")).empty());
  const Header* via = response.find_header("v");
  ASSERT_NE(via, nullptr);
  EXPECT_EQ(header_param_value(*via, "rport"), std::to_string(udp.local_port()));
  EXPECT_EQ(header_param_value(*via, "received"), "127.0.0.1");
}

TEST_F(KamailioInterop, TcpResponsesStreamThroughTheParser) {
  Socket tcp(SOCK_STREAM);
  ASSERT_TRUE(tcp.connect_to(kamailio_->tcp_port()));
  const std::string uri = "sip:127.0.0.1:" + std::to_string(kamailio_->tcp_port()) + ";transport=tcp";
  std::vector<Message> requests = {
      make_request("OPTIONS", uri, "TCP", tcp.local_port(), 1),
      make_request("REGISTER", "sip:127.0.0.1", "TCP", tcp.local_port(), 2),
      make_request("OPTIONS", uri, "TCP", tcp.local_port(), 3),
  };
  std::vector<uint8_t> burst = {'\r', '\n', '\r', '\n'};  // a keep-alive first
  for (const Message& r : requests) {
    const std::vector<uint8_t> bytes = wire(r);
    burst.insert(burst.end(), bytes.begin(), bytes.end());
  }
  ASSERT_TRUE(tcp.send_all(burst));

  MessageStreamParser parser;
  std::vector<Message> responses;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (responses.size() < requests.size() && std::chrono::steady_clock::now() < deadline) {
    const std::vector<uint8_t> piece = tcp.receive(97, 500ms);
    if (piece.empty()) continue;
    ASSERT_TRUE(parser.feed(piece)) << parser.error();
    Message m;
    ParseStatus s;
    while ((s = parser.next(m)) == ParseStatus::complete) responses.push_back(m);
    ASSERT_EQ(s, ParseStatus::need_more) << parser.error();
  }
  ASSERT_EQ(responses.size(), requests.size()) << kamailio_->log_text();
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(responses[1].status, 401);
  EXPECT_EQ(responses[2].status, 200);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(matches_transaction(requests[i], responses[i])) << i;
    EXPECT_FALSE(matches_transaction(requests[i], responses[(i + 1) % responses.size()])) << i;
  }
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST_F(KamailioInterop, InviteChallengeIsAcknowledged) {
  Socket udp(SOCK_DGRAM);
  ASSERT_TRUE(udp.connect_to(kamailio_->udp_port()));
  Message invite = make_request("INVITE", "sip:bob@127.0.0.1", "UDP", udp.local_port(), 5);
  invite.headers[3].value = "<sip:bob@127.0.0.1>";
  invite.headers.push_back({"Content-Type", "application/sdp"});
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                          "m=audio 40000 RTP/AVP 0\r\n";
  invite.body.assign(sdp.begin(), sdp.end());
  ASSERT_TRUE(udp.send_all(wire(invite)));

  Message response;
  std::string error;
  ASSERT_TRUE(parse_single_datagram(udp.receive(65536, 5s), response, error)) << error;
  ASSERT_EQ(response.status, 407) << response.reason;
  ASSERT_TRUE(matches_transaction(invite, response));
  const Message ack = make_failure_ack(invite, response);
  EXPECT_EQ(header_value(ack, "To"), header_value(response, "To"));
  ASSERT_TRUE(udp.send_all(wire(ack)));
  // Well-formed to the registrar: no error reply comes back for the ACK.
  EXPECT_TRUE(udp.receive(65536, 300ms).empty());
}

}  // namespace
}  // namespace quillon::sip
