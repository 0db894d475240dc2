#pragma once

// A bare libstrophe client for tests: a second party (or a second resource
// of an account) that sends raw XML and records every stanza it gets.

#include <strophe.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::xmpp::testing {

// The longest a test waits for something it expects to happen.
inline constexpr std::chrono::seconds kTestPatience{60};

class TestPeer {
 public:
  TestPeer(const std::string& jid, const std::string& password, int port, const std::string& ca_file) {
    xmpp_initialize();
    ctx_ = xmpp_ctx_new(nullptr, nullptr);
    conn_ = xmpp_conn_new(ctx_);
    xmpp_conn_set_jid(conn_, jid.c_str());
    xmpp_conn_set_pass(conn_, password.c_str());
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS);
    xmpp_conn_set_cafile(conn_, ca_file.c_str());
    port_ = port;
  }
  ~TestPeer() {
    if (connected_) {
      xmpp_disconnect(conn_);
      for (int i = 0; i < 20 && connected_; ++i) xmpp_run_once(ctx_, 10);
    }
    xmpp_conn_release(conn_);
    xmpp_ctx_free(ctx_);
    xmpp_shutdown();
  }
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  // Connects and sends initial presence; false when not up within `timeout`.
  bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool presence = true) {
    if (xmpp_connect_client(conn_, "127.0.0.1", static_cast<unsigned short>(port_), on_connection, this) != XMPP_EOK) {
      return false;
    }
    if (!run_until([this] { return connected_ || failed_; }, timeout) || !connected_) return false;
    xmpp_handler_add(conn_, on_stanza, nullptr, nullptr, nullptr, this);
    if (presence) send("<presence/>");
    return true;
  }
  void send(const std::string& xml) { xmpp_send_raw_string(conn_, "%s", xml.c_str()); }
  // Runs the library until `done` holds or the timeout passes. What a test
  // waits for is given at least kTestPatience, since a loaded machine can
  // take seconds over a TLS login.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, kTestPatience);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      xmpp_run_once(ctx_, 5);
    }
    return true;
  }
  // Runs the library for `duration`, whatever arrives.
  void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) xmpp_run_once(ctx_, 5);
  }
  // Whether any received stanza's XML contains `text`.
  bool received(const std::string& text) const {
    for (const std::string& s : stanzas_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return run_until([&] { return received(text); }, timeout);
  }
  std::string bound_jid() const {
    const char* jid = xmpp_conn_get_bound_jid(conn_);
    return jid != nullptr ? jid : "";
  }
  const std::vector<std::string>& stanzas() const { return stanzas_; }
  void clear() { stanzas_.clear(); }

 private:
  static void on_connection(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata) {
    auto* self = static_cast<TestPeer*>(userdata);
    if (event == XMPP_CONN_CONNECT) {
      self->connected_ = true;
    } else if (event != XMPP_CONN_RAW_CONNECT) {
      self->connected_ = false;
      self->failed_ = true;
    }
  }
  static int on_stanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
    auto* self = static_cast<TestPeer*>(userdata);
    char* buffer = nullptr;
    size_t length = 0;
    if (xmpp_stanza_to_text(stanza, &buffer, &length) == XMPP_EOK) {
      self->stanzas_.emplace_back(buffer, length);
      xmpp_free(self->ctx_, buffer);
    }
    return 1;
  }

  xmpp_ctx_t* ctx_ = nullptr;
  xmpp_conn_t* conn_ = nullptr;
  int port_ = 0;
  bool connected_ = false;
  bool failed_ = false;
  std::vector<std::string> stanzas_;
};

}  // namespace quillon::xmpp::testing
