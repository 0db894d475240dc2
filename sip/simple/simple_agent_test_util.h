#pragma once

// Fixture of the messaging agent tests: an agent on a UDP flow towards a
// loopback socket nobody answers, every request it writes seen through the
// flow's observer, its events recorded and its clock driven by the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "sip/simple/simple_session.h"
#include "sip/transport/sip_flow.h"

namespace quillon::sip::testing {

using namespace std::chrono_literals;

// Adds the Content-Length a datagram needs.
inline Message parse_text(std::string text) {
  const size_t blank = text.find("\r\n\r\n");
  if (blank != std::string::npos && text.find("Content-Length") == std::string::npos) {
    text.insert(blank + 2, "Content-Length: " + std::to_string(text.size() - blank - 4) + "\r\n");
  }
  Message m;
  std::string error;
  EXPECT_TRUE(parse_single_datagram(text, m, error)) << error << "\n" << text;
  return m;
}

inline std::string body_of(const Message& m) { return std::string(m.body.begin(), m.body.end()); }

inline std::vector<std::string> header_names(const Message& m) {
  std::vector<std::string> names;
  for (const Header& h : m.headers) names.push_back(h.name);
  return names;
}

inline size_t count_headers(const Message& m, const std::string& name) {
  size_t n = 0;
  for (const Header& h : m.headers) n += header_name_equals(h.name, name);
  return n;
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sink_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(sink_, reinterpret_cast<sockaddr*>(&a), &len);
    const std::atomic<bool> never{false};
    std::string error;
    ASSERT_TRUE(flow_.connect_service("127.0.0.1", ntohs(a.sin_port), "UDP", "127.0.0.1", 0, false, never, error))
        << error;
    flow_.message_observer = [this](bool outgoing, const Message& m) {
      if (outgoing) sent_.push_back(m);
    };
    account_.username = "bob";
    account_.auth_user = "bob";
    account_.password = "bobpw";
    account_.domain = "127.0.0.1";
    account_.transport = "UDP";
    make_agent();
  }
  void TearDown() override {
    agent_.reset();
    ::close(sink_);
  }

  void make_agent() {
    agent_ = std::make_unique<SimpleSession>(flow_, account_, [this](const SimpleEvent& e) { events_.push_back(e); });
    agent_->clock = [this] { return now_; };
  }

  // The requests written since the last call (responses left out).
  std::vector<Message> take_requests(const std::string& method = "") {
    std::vector<Message> out;
    for (Message& m : sent_) {
      if (m.is_request && (method.empty() || m.method == method)) out.push_back(std::move(m));
    }
    sent_.clear();
    return out;
  }
  std::optional<Message> take_request(const std::string& method) {
    auto all = take_requests(method);
    if (all.size() != 1) {
      ADD_FAILURE() << all.size() << " " << method << " requests written";
      return std::nullopt;
    }
    return all.front();
  }
  std::vector<Message> take_responses() {
    std::vector<Message> out;
    for (Message& m : sent_) {
      if (!m.is_request) out.push_back(std::move(m));
    }
    sent_.clear();
    return out;
  }
  std::vector<SimpleEvent> take_events() {
    std::vector<SimpleEvent> out;
    out.swap(events_);
    return out;
  }

  // A response to a request the agent sent, through the flow's filter.
  Message reply(const Message& request, int status, const std::string& extra = "", const std::string& to_tag = "n1") {
    Message r = make_response(request, status, "Reason", to_tag);
    if (!extra.empty()) {
      const Message headers = parse_text("SIP/2.0 200 OK\r\n" + extra + "\r\n\r\n");
      r.headers.insert(r.headers.end(), headers.headers.begin(), headers.headers.end());
    }
    return r;
  }
  bool answer(const Message& response, bool expect_handled = true) {
    bool handled = false;
    std::string error;
    const bool ok = agent_->handle_response(response, handled, error);
    EXPECT_EQ(handled, expect_handled);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // An incoming request, through the flow's filter as the session does.
  bool deliver(const Message& request, bool expect_handled = true) {
    bool keep = true;
    std::string error;
    EXPECT_TRUE(flow_.transaction_filter(request, keep, error)) << error;
    bool handled = false;
    const bool ok = agent_->handle_request(request, handled, error);
    EXPECT_EQ(handled, expect_handled);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  bool refresh() {
    std::string error;
    const bool ok = agent_->refresh_due(error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  bool run(SimpleEvent action) {
    std::string error;
    const bool ok = agent_->execute(action, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  static constexpr char kChallenge[] =
      "WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"n-one\", qop=\"auth\"";

  int sink_ = -1;
  SipFlow flow_;
  storage::SipAccount account_;
  std::vector<Message> sent_;
  std::vector<SimpleEvent> events_;
  SimpleClock::time_point now_ = SimpleClock::time_point{} + 1000h;
  std::unique_ptr<SimpleSession> agent_;
};

}  // namespace quillon::sip::testing
