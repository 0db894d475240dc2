// A registrar over TCP played by hand, for what no real peer does on
// demand: requests written in the same segment as the response to our
// REGISTER.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "tests/calls/call_peer.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Accepts one connection and answers every REGISTER with 200; the first
// answer goes out in one write together with `behind`, made from the
// REGISTER and the registrar's port. Responses that come back are recorded
// as status and Call-ID.
class HandPlayedRegistrar {
 public:
  explicit HandPlayedRegistrar(std::function<std::string(const sip::Message&, int)> behind)
      : behind_(std::move(behind)) {}
  ~HandPlayedRegistrar() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  bool start(std::string& error) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(listener_, 2) != 0) {
      error = "the registrar could not listen";
      return false;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  int port() const { return port_; }
  std::vector<std::string> responses() {
    std::lock_guard lock(mutex_);
    return responses_;
  }

 private:
  void serve() {
    int peer = -1;
    while (!stop_ && peer < 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) peer = ::accept(listener_, nullptr, nullptr);
    }
    sip::MessageStreamParser parser;
    bool first = true;
    while (!stop_ && peer >= 0) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      uint8_t buffer[65536];
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0 || !parser.feed(buffer, static_cast<size_t>(n))) break;
      sip::Message m;
      while (parser.next(m) == sip::ParseStatus::complete) {
        if (!m.is_request) {
          std::lock_guard lock(mutex_);
          responses_.push_back(std::to_string(m.status) + " " + sip::header_value(m, "Call-ID"));
          continue;
        }
        if (m.method != "REGISTER") continue;
        sip::Message ok = sip::make_response(m, 200, "OK", "reg");
        if (const sip::Header* contact = m.find_header("Contact")) ok.headers.push_back(*contact);
        std::string out;
        std::string error;
        if (!ok.serialize(out, error)) break;
        if (first) out += behind_(m, port_);
        first = false;
        if (::send(peer, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) break;
      }
    }
    if (peer >= 0) ::close(peer);
  }

  std::function<std::string(const sip::Message&, int)> behind_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> responses_;
};

// An INVITE from the registrar to the Contact the REGISTER gave.
std::string invite_to(const sip::Message& reg, const std::string& call_id, int port) {
  std::string contact = sip::header_value(reg, "Contact");
  contact = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
  const std::string sdp =
      "v=0\r\no=- 7 7 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 42000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  const std::string here = "127.0.0.1:" + std::to_string(port);
  return "INVITE " + contact + " SIP/2.0\r\nVia: SIP/2.0/TCP " + here + ";branch=z9hG4bK-" + call_id +
         "\r\nFrom: <sip:caller@127.0.0.1>;tag=" + call_id + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + call_id +
         "\r\nCSeq: 1 INVITE\r\nContact: <sip:caller@" + here + ";transport=tcp>\r\nMax-Forwards: 70\r\n"
         "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Nothing more arrives after the write, and TCP resends nothing: both calls
// ring only if the session serves what its REGISTER exchange left unread.
TEST(StreamRegistrar, CallsWrittenBehindTheRegisterResponseRing) {
  HandPlayedRegistrar registrar([](const sip::Message& reg, int port) {
    return invite_to(reg, "behind-1", port) + invite_to(reg, "behind-2", port);
  });
  std::string error;
  ASSERT_TRUE(registrar.start(error)) << error;
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = "alice";
  a.password = "alicepw";
  a.domain = "127.0.0.1";
  a.transport = "TCP";
  a.sip_port = registrar.port();
  a.reg_expiry = 300;
  CallPeer alice(a);
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe();
  ASSERT_TRUE(wait_for([&] { return alice.incoming_calls().size() == 2; }, 60s)) << alice.describe();
  EXPECT_EQ(alice.incoming_calls(), (std::vector<std::string>{"behind-1 caller", "behind-2 caller"}));
  auto rang = [&](const std::string& call_id) {
    const std::vector<std::string> seen = registrar.responses();
    return std::find(seen.begin(), seen.end(), "180 " + call_id) != seen.end();
  };
  EXPECT_TRUE(wait_for([&] { return rang("behind-1") && rang("behind-2"); }, 60s)) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

}  // namespace
}  // namespace quillon::testing
