#include "tests/calls/call_peer.h"

#include <algorithm>

#include "sip/calls/call_control.h"

namespace quillon::testing {

storage::SipAccount account_of(const Kamailio& k, const std::string& user, const std::string& transport) {
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = user;
  a.auth_user = user;
  a.password = user + "pw";
  a.domain = "127.0.0.1";
  a.transport = transport;
  a.sip_port = transport == "TLS" ? k.tls_port() : k.udp_port();
  a.reg_expiry = 300;
  a.verify_tls_certificate = true;
  return a;
}

CallPeer::CallPeer(storage::SipAccount a, sip::CallMediaFactory factory)
    : account(std::move(a)), factory_(std::move(factory)) {
  if (!factory_) factory_ = stand_in_factory(stats);
}

void CallPeer::start() {
  thread_ = std::thread([this] {
    if (on_thread_start) on_thread_start();
    std::string session_error;
    sip::RegistrationSessionInputs in{
        .account = account,
        .stop = stop_,
        .wake_sequence = wake_,
        .served_wake_sequence = served_,
        .on_registration_state =
            [this](int state, int, const std::string&) {
              std::lock_guard lock(mutex_);
              registrations_.push_back(state);
              changed_.notify_all();
            },
        .on_incoming_call =
            [this](const sip::Address& caller, const std::string& id, bool, bool, bool) {
              std::lock_guard lock(mutex_);
              incoming_.push_back(id + " " + caller.uri.user);
            },
        .poll_command =
            [this](sip::CallCommand& c) {
              std::lock_guard lock(mutex_);
              if (queue_.empty()) return false;
              c = std::move(queue_.front());
              queue_.pop_front();
              return true;
            },
        .on_call_state =
            [this](int state, int code, const std::string& id, const std::string& text) {
              std::lock_guard lock(mutex_);
              reports_.push_back({state, code, id, text});
              changed_.notify_all();
            },
        .error = session_error,
        .trace =
            [this](bool sent, const sip::Message& m) {
              std::string text;
              std::string e;
              m.serialize(text, e);
              std::lock_guard lock(mutex_);
              logs_ += (sent ? ">>> " : "<<< ") + text.substr(0, text.find("\r\n")) + "\n";
              if (!sent && m.is_request && m.method == "INVITE") last_invite_ = text;
              if (sent && m.is_request && m.method == "INVITE") last_sent_invite_ = text;
              if (sent && m.is_request) {
                const sip::Header* call_id = m.find_header("Call-ID");
                const sip::Header* cseq = m.find_header("CSeq");
                sent_requests_.push_back(text.substr(0, text.find("\r\n")) + "\n" +
                                         (call_id != nullptr ? call_id->value : "") + "\n" +
                                         (cseq != nullptr ? cseq->value : ""));
              }
            },
    };
    in.hooks = sip::make_call_control_hooks(factory_, {}, audio_conference);
    in.call_clock = clock;
    in.network = network;
    if (network != nullptr) in.network_generation = network->generation.load();
    bool ok = sip::run_registration_session(in);
    std::lock_guard lock(mutex_);
    result = ok;
    error = session_error;
    changed_.notify_all();
  });
}

void CallPeer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CallPeer::command(sip::CallCommand c) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(c));
}

void CallPeer::command(int type, const std::string& call_id, int value, const std::string& text) {
  sip::CallCommand c;
  c.type = type;
  c.call_id = call_id;
  c.value = value;
  c.text = text;
  command(std::move(c));
}

namespace {

// What a test waits for gets at least this long: on a loaded machine a TLS
// registration or a call set-up can take seconds.
std::chrono::milliseconds patient(std::chrono::milliseconds timeout) {
  return std::max<std::chrono::milliseconds>(timeout, std::chrono::seconds(60));
}

}  // namespace

bool CallPeer::wait_registered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patient(timeout), [&] {
    for (int s : registrations_) {
      if (s == 4) return true;
    }
    return false;
  });
}

bool CallPeer::wait_call(int state, int code, const std::string& text, std::chrono::milliseconds timeout,
                         std::string* id, size_t from) {
  size_t at = 0;
  const bool found = wait_report(
      [&](const CallReport& r) {
        return r.state == state && (code < 0 || r.code == code) && (text.empty() || r.text == text);
      },
      timeout, from, &at);
  if (found && id != nullptr) *id = reports()[at].call_id;
  return found;
}

bool CallPeer::wait_report(const std::function<bool(const CallReport&)>& match, std::chrono::milliseconds timeout,
                           size_t from, size_t* at) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patient(timeout), [&] {
    for (size_t i = from; i < reports_.size(); ++i) {
      if (match(reports_[i])) {
        if (at != nullptr) *at = i;
        return true;
      }
    }
    return false;
  });
}

std::string CallPeer::last_sent_invite() {
  std::lock_guard lock(mutex_);
  return last_sent_invite_;
}

size_t CallPeer::report_count() {
  std::lock_guard lock(mutex_);
  return reports_.size();
}

std::vector<CallReport> CallPeer::reports() {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<std::string> CallPeer::incoming_calls() {
  std::lock_guard lock(mutex_);
  return incoming_;
}

std::string CallPeer::logs() {
  std::lock_guard lock(mutex_);
  return logs_;
}

size_t CallPeer::sent_count(const std::string& start) {
  std::lock_guard lock(mutex_);
  const std::string needle = "\n>>> " + start;
  size_t n = logs_.rfind(">>> " + start, 0) == 0 ? 1 : 0;
  for (size_t at = logs_.find(needle); at != std::string::npos; at = logs_.find(needle, at + 1)) ++n;
  return n;
}

size_t CallPeer::sent_requests(const std::string& start) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> seen;
  for (const std::string& r : sent_requests_) {
    if (r.rfind(start, 0) == 0 && std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(r);
  }
  return seen.size();
}

std::string CallPeer::describe() {
  std::lock_guard lock(mutex_);
  std::string out = "reports:\n";
  for (const CallReport& r : reports_) {
    out += "  (" + std::to_string(r.state) + ", " + std::to_string(r.code) + ", " + r.text + ") " + r.call_id + "\n";
  }
  return out + "error: " + error + "\ntrace:\n" + logs_ + "last INVITE received:\n" + last_invite_;
}

}  // namespace quillon::testing
