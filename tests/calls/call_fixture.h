#pragma once

// A fixture for call control tests: a UDP far end on loopback that the
// test plays by hand, scripted call media and a clock the test drives.

#include "sip/calls/call_control.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "sip/calls/media_id.h"
#include "sip/calls/register_exchange.h"
#include "sip/calls/registration_session.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "tests/calls/scripted_media.h"
#include "tests/peers/peer_process.h"

namespace quillon::sip::call_test {

using namespace std::chrono_literals;

class FarEnd {
 public:
  FarEnd() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FarEnd() { ::close(fd_); }
  uint16_t port() const { return port_; }

  std::optional<Message> receive(std::chrono::milliseconds timeout = 2000ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    Message m;
    std::string error;
    if (n <= 0 || !parse_single_datagram(std::string_view(buffer, static_cast<size_t>(n)), m, error)) {
      return std::nullopt;
    }
    return m;
  }
  // Everything the flow wrote until it stayed quiet for `quiet`.
  std::vector<Message> drain(std::chrono::milliseconds quiet = 100ms) {
    std::vector<Message> out;
    while (auto m = receive(quiet)) out.push_back(std::move(*m));
    return out;
  }
  void send_to(uint16_t port, const Message& m) {
    std::string bytes, error;
    ASSERT_TRUE(m.serialize(bytes, error));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Adds the Content-Length a datagram needs.
inline Message parse(std::string text) {
  const size_t blank = text.find("\r\n\r\n");
  if (blank != std::string::npos && text.find("Content-Length") == std::string::npos) {
    text.insert(blank + 2, "Content-Length: " + std::to_string(text.size() - blank - 4) + "\r\n");
  }
  Message m;
  std::string error;
  EXPECT_TRUE(parse_single_datagram(text, m, error)) << error << "\n" << text;
  return m;
}

inline const char kSdp[] = "v=0\r\no=- 5 5 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                    "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

struct InviteSpec {
  std::string call_id = "in-1";
  std::string branch = "z9hG4bK-in1";
  std::string to = "<sip:alice@127.0.0.1>";
  std::string extra;
  std::string body = kSdp;
  bool with_to = true;
  std::string content_type = "application/sdp";
};

inline InviteSpec spec(const std::function<void(InviteSpec&)>& edit) {
  InviteSpec s;
  edit(s);
  return s;
}

inline Message incoming_invite(const InviteSpec& s) {
  std::string text = "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=" + s.branch + "\r\n"
                     "From: \"Bob\" <sip:bob@127.0.0.1>;tag=rtag\r\n";
  if (s.with_to) text += "To: " + s.to + "\r\n";
  text += "Call-ID: " + s.call_id + "\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1:5999>\r\nMax-Forwards: 70\r\n";
  text += s.extra;
  if (!s.body.empty()) text += "Content-Type: " + s.content_type + "\r\n";
  text += "\r\n" + s.body;
  return parse(text);
}

// An in-dialog request of the far end for a call we received.
inline Message in_dialog(const std::string& method, const Message& ours, int cseq, const std::string& extra = "",
                  const std::string& body = "") {
  std::string text = method + " sip:alice@127.0.0.1 SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-" + method + std::to_string(cseq) + "\r\n"
                     "From: \"Bob\" <sip:bob@127.0.0.1>;tag=rtag\r\n"
                     "To: " + header_value(ours, "To") + "\r\n"
                     "Call-ID: " + header_value(ours, "Call-ID") + "\r\n"
                     "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra;
  if (!body.empty()) text += "Content-Type: application/sdp\r\n";
  return parse(text + "\r\n" + body);
}

// A response of the far end to a request we sent.
inline Message reply(const Message& request, int status, const std::string& reason, const std::string& tag,
              const std::string& extra = "", const std::string& body = "") {
  Message r = make_response(request, status, reason, tag);
  std::string text;
  std::string error;
  EXPECT_TRUE(r.serialize(text, error));
  text.erase(text.rfind("Content-Length"));
  if (!body.empty()) text += "Content-Type: application/sdp\r\n";
  return parse(text + extra + "\r\n" + body);
}

struct Report {
  int state;
  int code;
  std::string call_id;
  std::string text;
};

class CallControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
    std::atomic<bool> cancel{false};
    std::string error;
    ASSERT_TRUE(flow_.connect_service("127.0.0.1", far_.port(), "UDP", "", 0, false, cancel, error)) << error;
    account_.username = "alice";
    account_.password = "alicepw";
    account_.domain = "127.0.0.1";
    account_.transport = "UDP";
    context_.make_media = scripted_media_factory(script_);
    calls_.clock = [this] { return now_; };
    calls_.on_incoming_call = [this](const Address& a, const std::string& id, bool, bool, bool) {
      offered_.push_back(id + " " + a.display_name);
    };
    on_state_ = [this](int state, int code, const std::string& id, const std::string& text) {
      reports_.push_back({state, code, id, text});
    };
  }
  void TearDown() override { ::unsetenv("LOCALAPPDATA"); }

  bool incoming(const Message& m) {
    error_.clear();
    bool ok = m.is_request ? handle_incoming_request(context_, flow_, m, account_, calls_, on_state_, error_)
                           : dispatch(m);
    calls_.run_pending_actions();
    return ok;
  }
  bool dispatch(const Message& response) {
    CallControlHooks hooks = make_call_control_hooks(context_.make_media);
    return dispatch_response(flow_, response, account_, calls_, on_state_, hooks, error_);
  }
  bool command(int type, const std::string& id, int value = 0, const std::string& text = "") {
    CallCommand c;
    c.type = type;
    c.call_id = id;
    c.value = value;
    c.text = text;
    return run_multi_call_command(context_, flow_, c, account_, calls_, on_state_, error_);
  }
  // The first message of `list` with this status (responses) or method.
  static std::optional<Message> find(const std::vector<Message>& list, int status, const std::string& method = "") {
    for (const Message& m : list) {
      if (status != 0 && !m.is_request && m.status == status) return m;
      if (!method.empty() && m.is_request && m.method == method) return m;
    }
    return std::nullopt;
  }
  bool reported(int state, int code, const std::string& text) const {
    for (const Report& r : reports_) {
      if (r.state == state && r.code == code && r.text == text) return true;
    }
    return false;
  }

  testing::TempDir dir_{"quillon-calls"};
  FarEnd far_;
  SipFlow flow_;
  storage::SipAccount account_;
  ScriptedMediaScript script_;
  CallControlContext context_;
  CallRuntimes calls_;
  SteadyClock::time_point now_ = SteadyClock::now();
  CallStateCallback on_state_;
  std::vector<Report> reports_;
  std::vector<std::string> offered_;
  std::string error_;
};

}  // namespace quillon::sip::call_test
