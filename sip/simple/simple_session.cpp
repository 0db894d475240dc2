#include "sip/simple/simple_session.h"

#include <openssl/rand.h>

#include <algorithm>

#include <stdexcept>

#include "sip/core/address.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"
#include "sip/simple/message_peer.h"
#include "sip/simple/presence_document.h"
#include "sip/transport/sip_flow.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxWatches = 96;
constexpr size_t kMaxPendingRequests = 96;
constexpr size_t kMaxMessageBody = 1300;

}  // namespace

std::string make_random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("Secure random generation failed.");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool is_message_content_type(const std::string& content_type) {
  const std::string media = media_type_of(content_type);
  return equals_ignore_ascii_case(media, "text/plain") || equals_ignore_ascii_case(media, kFileTransferType);
}

bool messaging_allowed(const storage::SipAccount& account) {
  return !account.hosted_profile && account.push_token.empty();
}

void reset_watch_dialog(SimpleWatch& watch, int32_t expires) {
  SimpleWatch fresh;
  fresh.target_uri = std::move(watch.target_uri);
  fresh.event = std::move(watch.event);
  fresh.call_id = make_random_token();
  fresh.local_tag = make_random_token();
  fresh.expires = expires;
  watch = std::move(fresh);
}

bool matches_subscription_dialog(const Message& notify, const std::string& event, const SimpleWatch& watch) {
  return header_value(notify, "Call-ID") == watch.call_id && event == watch.event &&
         tag_param_of(header_value(notify, "To")) == watch.local_tag &&
         (watch.remote_tag.empty() || tag_param_of(header_value(notify, "From")) == watch.remote_tag);
}

SimpleSession::close_guard::~close_guard() {
  try {
    agent_.fail_inflight_messages();
    if (runtime_ != nullptr) runtime_->fail_pending_messages(profile_id_);
  } catch (const std::exception&) {
    // Runs while a session unwinds; what could not be reported stays
    // pending in the store.
  }
}

SimpleSession::SimpleSession(SipFlow& flow, const storage::SipAccount& account, EventFunction on_event)
    : flow(flow),
      account(account),
      on_event(std::move(on_event)),
      publish_call_id(make_random_token()),
      publish_tag(make_random_token()) {}

bool SimpleSession::enabled() const { return messaging_allowed(account); }

void SimpleSession::post(const std::string& kind, const std::string& uri, const std::string& body,
                         const std::string& wire_id, int32_t status) const {
  if (on_event) on_event(SimpleEvent{kind, uri, body, wire_id, status, "text/plain"});
}

bool SimpleSession::execute(const SimpleEvent& action, std::string& error) {
  if (!enabled()) return true;
  if (action.kind == "presence") {
    presence_state = action.status;
    publish_wanted = true;
    publish_disabled = false;
    return true;
  }
  const bool message = action.kind == "message";
  if (!message && action.kind != "watch" && action.kind != "unwatch") return true;
  try {
    if (message) return send_message(action, error);
    execute_watch(action);
  } catch (const std::exception& e) {
    post(message ? "delivery" : "error", action.uri, e.what(), action.wire_id, 400);
  }
  return true;
}

void SimpleSession::execute_watch(const SimpleEvent& action) {
  const bool watch = action.kind == "watch";
  const std::string target = require_message_target(action.uri, account);
  const std::string event = action.body == "dialog" ? "dialog" : "presence";
  const std::string key = event + "|" + target;
  auto it = watches.find(key);
  if (it == watches.end()) {
    if (!watch) return;
    if (watches.size() >= kMaxWatches) {
      post("error", target, "Subscription limit reached", "", 503);
      return;
    }
    SimpleWatch fresh;
    fresh.target_uri = target;
    fresh.event = event;
    fresh.call_id = make_random_token();
    fresh.local_tag = make_random_token();
    it = watches.emplace(key, std::move(fresh)).first;
  } else if (watch && !it->second.wanted && !it->second.in_flight) {
    reset_watch_dialog(it->second);
  }
  it->second.wanted = watch;
  it->second.stopped = false;
  it->second.refresh_at = {};
}

bool SimpleSession::send_message(const SimpleEvent& action, std::string& error) {
  const std::string target = require_message_target(action.uri, account);
  if (action.body.empty() || action.body.size() > kMaxMessageBody) {
    post("delivery", target, "Message must contain 1\u20131300 UTF-8 bytes", action.wire_id, 413);
    return true;
  }
  if (transactions.size() >= kMaxPendingRequests) {
    post("delivery", target, "Too many pending messages", action.wire_id, 503);
    return true;
  }
  const std::string from_tag = make_random_token();
  const std::string call_id = make_random_token();
  Message request = build_request("MESSAGE", target, call_id, from_tag, 1);
  request.body.assign(action.body.begin(), action.body.end());
  if (!is_message_content_type(action.content_type)) throw std::runtime_error("Unsupported message type");
  request.headers.push_back({"Content-Type", action.content_type});
  SimpleTransaction transaction;
  transaction.request = std::move(request);
  transaction.wire_id = action.wire_id;
  return send_tracked(std::move(transaction), error);
}

bool SimpleSession::refresh_due(std::string& error) {
  if (!enabled()) return true;
  const SimpleClock::time_point now = clock();
  if (publish_wanted && !publish_disabled && !publish_in_flight &&
      !(published_state == presence_state && now < publish_refresh_at)) {
    if (!publish(error)) return false;
  }
  for (auto& [key, watch] : watches) {
    if (watch.stopped || watch.in_flight || watch.refresh_at > now) continue;
    if (!subscribe(watch, error)) return false;
  }
  return true;
}

SimpleClock::duration SimpleSession::next_refresh_in() const {
  // Mirrors the conditions of refresh_due.
  if (!enabled()) return SimpleClock::duration::max();
  const SimpleClock::time_point now = clock();
  SimpleClock::time_point next = SimpleClock::time_point::max();
  if (publish_wanted && !publish_disabled && !publish_in_flight) {
    next = published_state == presence_state ? publish_refresh_at : now;
  }
  for (const auto& [key, watch] : watches) {
    if (!watch.stopped && !watch.in_flight) next = std::min(next, watch.refresh_at);
  }
  if (next == SimpleClock::time_point::max()) return SimpleClock::duration::max();
  return next <= now ? SimpleClock::duration::zero() : next - now;
}

void SimpleSession::withdraw() {
  if (!enabled()) return;
  std::string ignored;
  try {
    for (auto& [key, watch] : watches) {
      if (watch.stopped || watch.in_flight) continue;
      watch.wanted = false;
      subscribe(watch, ignored);
    }
    if (etag.empty() || publish_in_flight) return;
    Message request = build_request("PUBLISH", presentity_uri(), publish_call_id, publish_tag, publish_cseq++);
    request.headers.push_back({"Event", "presence"});
    request.headers.push_back({"Expires", "0"});
    request.headers.push_back({"SIP-If-Match", etag});
    SimpleTransaction transaction;
    transaction.request = std::move(request);
    transaction.auth = publish_auth;
    transaction.publication = true;
    send_tracked(std::move(transaction), ignored);
  } catch (const std::exception&) {
    // The session unregisters whatever the removal did.
  }
}

void SimpleSession::fail_inflight_messages() {
  for (const auto& [call_id, transaction] : transactions) {
    if (transaction.wire_id.empty()) continue;
    post("delivery", transaction.request.request_uri, "Connection closed before confirmation", transaction.wire_id,
         408);
  }
  for (const auto& [key, watch] : watches) post(watch.event, watch.target_uri, "Unavailable", "", 0);
}

std::string SimpleSession::presentity_uri() const { return "sip:" + account.username + "@" + account.sip_domain(); }

std::string SimpleSession::local_host_text() const {
  const std::string address = flow.is_udp ? flow.udp.local_address : flow.stream_local_address();
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

uint16_t SimpleSession::local_port_number() const {
  return flow.is_udp ? flow.udp.local_port : flow.stream_local_port();
}

Message SimpleSession::build_request(const std::string& method, const std::string& request_uri,
                                     const std::string& call_id, const std::string& from_tag, int32_t cseq) const {
  const bool udp = equals_ignore_ascii_case(account.transport, "UDP");
  const bool tls = equals_ignore_ascii_case(account.transport, "TLS");
  const std::string host = local_host_text();
  const std::string port = std::to_string(local_port_number());
  Message request;
  request.method = method;
  request.request_uri = request_uri;
  request.headers = {
      {"Via", std::string("SIP/2.0/") + (udp ? "UDP" : tls ? "TLS" : "TCP") + " " + host + ":" + port +
                  ";branch=z9hG4bK-" + make_random_token() + ";rport"},
      {"Max-Forwards", "70"},
      {"From", "<" + presentity_uri() + ">;tag=" + from_tag},
      {"To", "<" + request_uri + ">"},
      {"Call-ID", call_id},
      {"CSeq", std::to_string(cseq) + " " + method},
      {"Contact", "<sip:" + account.username + "@" + host + ":" + port + ";transport=" +
                      (udp ? "udp" : tls ? "tls" : "tcp") + ">"},
      {"User-Agent", account.user_agent()},
  };
  return request;
}

bool SimpleSession::send_tracked(SimpleTransaction transaction, std::string& error) {
  const std::string& user = account.auth_user.empty() ? account.username : account.auth_user;
  if (!transaction.auth.authorize(transaction.request, user, account.password, error) ||
      !flow.send_request(transaction.request, error)) {
    if (!transaction.wire_id.empty()) {
      post("delivery", transaction.request.request_uri, "Unable to send message", transaction.wire_id, 408);
    }
    return false;
  }
  const std::string call_id = header_value(transaction.request, "Call-ID");
  transactions.insert_or_assign(call_id, std::move(transaction));
  return true;
}

bool SimpleSession::respond(const Message& request, int32_t status, const std::string& reason, std::string& error) {
  Message response = make_response(request, status, reason, "");
  const std::string to = header_value(response, "To");
  if (tag_param_of(to).empty()) response.set_header("To", to + ";tag=" + make_random_token());
  if (status == 415) response.headers.push_back({"Accept", "text/plain"});
  return flow.send_request(response, error);
}

bool SimpleSession::publish(std::string& error) {
  const int32_t cseq = publish_cseq++;
  Message request = build_request("PUBLISH", presentity_uri(), publish_call_id, publish_tag, cseq);
  request.headers.push_back({"Event", "presence"});
  request.headers.push_back({"Expires", std::to_string(publish_expires)});
  if (!etag.empty()) request.headers.push_back({"SIP-If-Match", etag});
  if (etag.empty() || published_state != presence_state) {
    const std::string document = make_pidf_document(presentity_uri(), static_cast<uint32_t>(presence_state));
    request.body.assign(document.begin(), document.end());
    request.headers.push_back({"Content-Type", "application/pidf+xml"});
  }
  publish_in_flight = true;
  published_state = presence_state;
  SimpleTransaction transaction;
  transaction.request = std::move(request);
  transaction.auth = publish_auth;
  transaction.publication = true;
  return send_tracked(std::move(transaction), error);
}

}  // namespace quillon::sip
