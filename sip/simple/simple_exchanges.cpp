// The agent's SUBSCRIBE, the final responses to its requests, and the
// NOTIFY and MESSAGE requests it takes.

#include <algorithm>
#include <stdexcept>

#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"
#include "sip/core/transaction_match.h"
#include "sip/simple/message_peer.h"
#include "sip/simple/presence_document.h"
#include "sip/simple/simple_session.h"
#include "sip/transport/sip_flow.h"

namespace quillon::sip {
namespace {

// Turns the state of watches and publications into requests and their answers back into state and
// events. A SUBSCRIBE goes out as a tracked transaction; handle_response finds it by Call-ID, then
// either resends it changed or hands the final answer to the publication or subscription outcome,
// or posts a delivery event. Incoming requests go through handle_request to the MESSAGE or NOTIFY
// handler. Both directions change the same SimpleWatch: a 2xx and a NOTIFY can each set its remote
// tag, and a lost dialog gets a new Call-ID and local tag.
constexpr size_t kMaxIncomingMessage = 65536;
constexpr size_t kRecentMessages = 512;
// Tested as retries < 4 before the count goes up, so a request is sent at most five times for the
// statuses that check it.
constexpr int32_t kMaxRetries = 4;
constexpr auto kRetryDelay = std::chrono::seconds(60);

// A decimal header value (blanks around it allowed, at most 2^31-1).
bool number_of(const Message& m, const char* name, int32_t& value) {
  // A missing or malformed header returns false and leaves value untouched. The bound keeps the
  // later cast to int32_t from overflowing.
  uint32_t parsed = 0;
  if (m.find_header(name) == nullptr ||
      !parse_bounded_uint(trim_blanks(header_value(m, name)), 2147483647u, parsed)) {
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

int32_t number_or(const Message& m, const char* name, int32_t fallback) {
  int32_t value = 0;
  return number_of(m, name, value) ? value : fallback;
}

bool has_header(const Message& m, const char* name) { return m.find_header(name) != nullptr; }

bool carries_credentials(const Message& m) { return has_header(m, "Authorization") || has_header(m, "Proxy-Authorization"); }

bool carries_challenge(const Message& m) {
  return has_header(m, "WWW-Authenticate") || has_header(m, "Proxy-Authenticate");
}

// Renews after four fifths of the granted time, so the refresh goes out before expiry: 600 s
// granted gives 480 s. A grant of 1 s would round down to 0, so the floor is 1 s. The product is
// taken in 64 bits because a grant may be as large as 2^31-1.
SimpleClock::duration refresh_after(int32_t granted) {
  return std::chrono::seconds(std::max<int64_t>(1, static_cast<int64_t>(granted) * 4 / 5));
}

std::string media_type_text(const Message& m, const char* name) { return media_type_of(header_value(m, name)); }

// The Via value with a new branch.
std::string with_new_branch(const std::string& via) {
  // Only the branch value is replaced: in "...;branch=old;rport" the part from ";rport" on is
  // kept. A Via without a branch comes back unchanged. SIP identifies a transaction by its branch,
  // so a resend with a new CSeq needs a new one.
  const size_t at = via.find(";branch=");
  if (at == std::string::npos) return via;
  const size_t start = at + 8;
  const size_t end = via.find(';', start);
  return via.substr(0, start) + "z9hG4bK-" + make_random_token() +
         (end == std::string::npos ? std::string() : via.substr(end));
}

}  // namespace

// Serves as first request, refresh and unsubscribe alike. A known remote tag, target and route set
// place the request inside the existing dialog; without them it opens a new one. False means that
// a route could not be used or that sending failed, with the reason in error.
bool SimpleSession::subscribe(SimpleWatch& watch, std::string& error) {
  const int32_t n = watch.cseq++;
  Message request = build_request("SUBSCRIBE", watch.target_uri, watch.call_id, watch.local_tag, n);
  if (!watch.remote_tag.empty()) request.set_header("To", "<" + watch.target_uri + ">;tag=" + watch.remote_tag);
  if (!watch.remote_target.empty()) request.request_uri = watch.remote_target;
  if (!watch.route_set.empty()) {
    Address first;
    if (!parse_address(watch.route_set.front().value, first, error)) return false;
    // With "lr" on the first route, the request URI stays the remote target and the routes are
    // added as they are. Without it the first hop expects itself in the request URI, so the target
    // moves to the end: routes A, B and target T give request URI A and Route headers B, T.
    if (find_param(first.uri.params, "lr") != nullptr) {
      for (const Header& route : watch.route_set) request.headers.push_back(route);
    } else {
      const std::string previous = request.request_uri;
      try {
        request.request_uri = first.uri.to_string();
      } catch (const std::invalid_argument& e) {
        error = e.what();
        return false;
      }
      for (size_t i = 1; i < watch.route_set.size(); ++i) request.headers.push_back(watch.route_set[i]);
      request.headers.push_back({"Route", "<" + previous + ">"});
    }
  }
  request.headers.push_back({"Event", watch.event});
  if (watch.event == "presence" && account.configured_user_agent.empty()) {
    request.set_header("User-Agent", account.user_agent() + " (digium-presence)");
  }
  request.headers.push_back(
      {"Accept", watch.event == "dialog" ? "application/dialog-info+xml" : "application/pidf+xml"});
  // Expires 0 ends the subscription, so clearing wanted and calling this method again is how a
  // watch is given up.
  request.headers.push_back({"Expires", watch.wanted ? std::to_string(watch.expires) : "0"});
  watch.in_flight = true;
  SimpleTransaction transaction;
  transaction.request = std::move(request);
  transaction.auth = watch.auth;
  transaction.watch_key = watch.event + "|" + watch.target_uri;
  return send_tracked(std::move(transaction), error);
}

// Returning true with handled false leaves the response to other code; false means a failure
// described in error. A provisional response counts as handled but keeps the transaction, which
// still waits for its final answer.
bool SimpleSession::handle_response(const Message& response, bool& handled, std::string& error) {
  handled = false;
  const auto found = transactions.find(header_value(response, "Call-ID"));
  if (found == transactions.end() || !matches_transaction(found->second.request, response)) return true;
  handled = true;
  bool keep = true;
  if (!flow.transaction_filter(response, keep, error)) return false;
  if (!keep || response.status < 200) return true;
  // Moved out before the erase destroys the entry. From here on this function owns the transaction
  // and either sends it again or reports its outcome.
  SimpleTransaction t = std::move(found->second);
  transactions.erase(found);
  const int32_t status = response.status;
  const std::string& method = t.request.method;
  bool retry = false;
  if (status == 415) {
    // A file transfer the peer cannot take is sent once more as plain text with the same body.
    // This case does not check kMaxRetries; the changed content type is what ends the repetition.
    if (method == "MESSAGE" &&
        equals_ignore_ascii_case(media_type_text(t.request, "Content-Type"), kFileTransferType)) {
      t.request.set_header("Content-Type", "text/plain;charset=utf-8");
      retry = true;
    }
  } else if (status == 401 || status == 407) {
    std::string ignored;
    if (t.retries < kMaxRetries && t.auth.accept_challenge(response, ignored)) {
      retry = true;
    } else if (t.retries == 0 && method == "SUBSCRIBE" && !carries_challenge(response) &&
               carries_credentials(t.request)) {
      t.auth = DigestAuth{};
      retry = true;
    }
  } else if (status == 412) {
    // The server no longer knows the entity tag, so the condition is dropped and the request
    // becomes an initial publication. That needs a full document, which is built from the current
    // presence_state, not the one first sent.
    if (t.publication && t.retries < kMaxRetries) {
      etag.clear();
      std::erase_if(t.request.headers, [](const Header& h) { return equals_ignore_ascii_case(h.name, "SIP-If-Match"); });
      const std::string document = make_pidf_document(presentity_uri(), static_cast<uint32_t>(presence_state));
      t.request.body.assign(document.begin(), document.end());
      t.request.set_header("Content-Type", "application/pidf+xml");
      retry = true;
    }
  } else if (status == 423 && method != "MESSAGE" && t.retries < kMaxRetries) {
    const int32_t minimum = number_or(response, "Min-Expires", 0);
    // Retries only if the server asks for more than was requested and at most a day: 600 requested
    // and a minimum of 3600 is resent with 3600, while 90000 or a missing Min-Expires is a plain
    // failure. The new value is also stored, so that later requests start with it.
    if (minimum > number_or(t.request, "Expires", 0) && minimum <= 86400) {
      t.request.set_header("Expires", std::to_string(minimum));
      if (t.publication) {
        publish_expires = minimum;
      } else if (auto w = watches.find(t.watch_key); w != watches.end()) {
        w->second.expires = minimum;
      }
      retry = true;
    }
  }
  if (retry) {
    ++t.retries;
    uint32_t n = 0;
    std::string cseq_method;
    if (!parse_cseq(t.request, n, cseq_method, error)) return false;
    // The resend takes the next CSeq and the owner's counter moves past it: a request numbered 5
    // goes out again as 6, and the next new one will use 7. Without the stored n + 2 the next
    // refresh would reuse a number within the same dialog.
    t.request.set_header("CSeq", std::to_string(n + 1) + " " + cseq_method);
    t.request.set_header("Via", with_new_branch(header_value(t.request, "Via")));
    if (t.publication) {
      publish_cseq = static_cast<int32_t>(n + 2);
    } else if (auto w = watches.find(t.watch_key); w != watches.end()) {
      w->second.cseq = static_cast<int32_t>(n + 2);
    }
    return send_tracked(std::move(t), error);
  }
  if (t.publication) {
    publication_outcome(t, response);
    return true;
  }
  if (!t.watch_key.empty()) return subscription_outcome(t, response, error);
  post("delivery", t.request.request_uri, status >= 200 && status < 300 ? "Sent" : "Message rejected", t.wire_id,
       status);
  return true;
}

void SimpleSession::publication_outcome(const SimpleTransaction& transaction, const Message& response) {
  const int32_t status = response.status;
  const SimpleClock::time_point now = clock();
  // Cleared on success and failure alike. The auth state is copied back so that the next
  // publication starts from what this exchange learned.
  publish_in_flight = false;
  publish_auth = transaction.auth;
  const bool success = status >= 200 && status < 300;
  if (success) {
    etag = header_value(response, "SIP-ETag");
    publish_expires = number_or(response, "Expires", publish_expires);
    publish_refresh_at = now + refresh_after(publish_expires);
    // Without an entity tag a later PUBLISH could not refer to this publication, so publishing
    // stops after this one success.
    if (etag.empty()) publish_disabled = true;
  } else {
    // These statuses refuse the method or event itself, so asking again is pointless. Another
    // failure, such as 500, leaves publishing enabled and sets the next attempt 60 seconds ahead.
    publish_disabled = status == 403 || status == 405 || status == 489 || status == 501;
    publish_refresh_at = now + kRetryDelay;
  }
  post("publication", presentity_uri(), success ? "Presence published" : "Presence publication failed", "", status);
}

bool SimpleSession::subscription_outcome(const SimpleTransaction& transaction, const Message& response,
                                         std::string& error) {
  const auto found = watches.find(transaction.watch_key);
  if (found == watches.end()) return true;
  SimpleWatch& watch = found->second;
  const int32_t status = response.status;
  const SimpleClock::time_point now = clock();
  watch.in_flight = false;
  watch.auth = transaction.auth;
  // A refresh inside an established dialog was refused without a challenge, and it carried no
  // credentials. There is nothing to answer, so the dialog is dropped and a new subscription
  // starts at once. A refused first SUBSCRIBE has no remote tag and takes the failure path below.
  if ((status == 401 || status == 407) && watch.wanted && !watch.remote_tag.empty() &&
      !carries_credentials(transaction.request) && !carries_challenge(response)) {
    reset_watch_dialog(watch, watch.expires);
    post("subscription-recovery", watch.target_uri, "Restarting subscription after refresh authentication rejection",
         "", status);
    return subscribe(watch, error);
  }
  if (status >= 200 && status < 300) {
    const std::string tag = tag_param_of(header_value(response, "To"));
    // The remote tag may already be known from an earlier response or from a NOTIFY that overtook
    // this one. A different tag means a second notifier answered, and a watch can hold only one
    // dialog.
    if (!watch.remote_tag.empty() && watch.remote_tag != tag) {
      watch.stopped = true;
      post("error", watch.target_uri, "Forked subscription is unsupported", "", 489);
      return true;
    }
    watch.remote_tag = tag;
    Address contact;
    std::string ignored;
    if (parse_address(header_value(response, "Contact"), contact, ignored)) {
      try {
        watch.remote_target = contact.uri.to_string();
      } catch (const std::invalid_argument&) {
      }
    }
    // The routes are taken once per dialog, and refreshes leave them alone. Record-Route lists the
    // proxy nearest the notifier first, so the order is reversed for sending: "P2, P1" becomes
    // Route P1, then P2.
    if (watch.route_set.empty()) {
      std::vector<Header> routes;
      for (const Header& h : response.headers) {
        if (!header_name_equals(h.name, "Record-Route")) continue;
        std::vector<std::string> items;
        if (!split_header_values(h.value, items, ignored)) {
          watch.stopped = true;
          return true;
        }
        for (std::string& item : items) routes.push_back({"Route", std::move(item)});
      }
      watch.route_set.assign(routes.rbegin(), routes.rend());
    }
    const int32_t granted = number_or(response, "Expires", watch.expires);
    watch.refresh_at = now + refresh_after(granted);
    // Either the request was an unsubscribe or the notifier granted no time. An unwanted watch is
    // finished; a wanted one starts over with a fresh dialog.
    if (number_or(transaction.request, "Expires", 600) == 0 || granted == 0) {
      watch.stopped = !watch.wanted;
      if (watch.wanted) {
        reset_watch_dialog(watch);
        // A notifier that grants nothing would otherwise be asked again at
        // every pass of the session.
        watch.refresh_at = now + kRetryDelay;
      }
    } else if (!watch.wanted) {
      // The watch was given up while this SUBSCRIBE was under way and the notifier has just
      // granted it time. The zero time point replaces the normal refresh time, so the unsubscribe
      // need not wait for it.
      watch.refresh_at = {};
    }
    return true;
  }
  watch.stopped = status == 403 || status == 404 || status == 405 || status == 489 || status == 501;
  // The notifier no longer has this dialog. A new Call-ID and local tag, with no remote tag,
  // target or routes, make the next attempt a first SUBSCRIBE instead of another refresh of a dead
  // dialog.
  if (status == 481) {
    watch.remote_tag.clear();
    watch.remote_target.clear();
    watch.route_set.clear();
    watch.call_id = make_random_token();
    watch.local_tag = make_random_token();
    watch.notify_cseq = 0;
    watch.dialog_version = -1;
    watch.dialog_states.clear();
  }
  watch.refresh_at = now + kRetryDelay;
  post(watch.event, watch.target_uri, "Unavailable", "", status);
  return true;
}

bool SimpleSession::handle_request(const Message& request, bool& handled, std::string& error) {
  handled = false;
  if (!enabled()) return true;
  if (request.method == "MESSAGE") {
    handled = true;
    return handle_message_request(request, error);
  }
  if (request.method != "NOTIFY") return true;
  const std::string event = media_type_text(request, "Event");
  if (event != "presence" && event != "dialog") return true;
  handled = true;
  return handle_notify(request, event, error);
}

// Checks run before anything is recorded, so a rejected message raises no event and is not
// remembered as seen. A body of exactly 65536 bytes passes; one more byte gets 413.
bool SimpleSession::handle_message_request(const Message& request, std::string& error) {
  const std::string media = media_type_text(request, "Content-Type");
  if (!is_message_content_type(media)) return respond(request, 415, "Unsupported Media Type", error);
  if (request.body.size() > kMaxIncomingMessage) return respond(request, 413, "Request Entity Too Large", error);
  const std::string body(request.body.begin(), request.body.end());
  if (!is_valid_utf8(body)) return respond(request, 400, "Bad Request", error);
  Address from;
  std::string sender;
  std::string ignored;
  if (!parse_address(header_value(request, "From"), from, ignored, AddressParseMode::lenient) ||
      from.uri.user.empty()) {
    return respond(request, 400, "Bad Request", error);
  }
  try {
    sender = from.uri.to_string();
  } catch (const std::invalid_argument&) {
    return respond(request, 400, "Bad Request", error);
  }
  const std::string key = header_value(request, "Call-ID") + "|" + header_value(request, "CSeq");
  // A sender that missed the 200 repeats the request with the same Call-ID and CSeq. It gets its
  // 200 again, but no second event, so the message is not delivered twice. Only the last 512 keys
  // are kept.
  if (std::find(recent_messages.begin(), recent_messages.end(), key) != recent_messages.end()) {
    return respond(request, 200, "OK", error);
  }
  if (on_event) on_event(SimpleEvent{"message", sender, body, key, 200, media});
  recent_messages.push_back(key);
  if (recent_messages.size() > kRecentMessages) recent_messages.pop_front();
  return respond(request, 200, "OK", error);
}

bool SimpleSession::handle_notify(const Message& request, const std::string& event, std::string& error) {
  auto found = std::find_if(watches.begin(), watches.end(),
                            [&](const auto& entry) { return matches_subscription_dialog(request, event, entry.second); });
  if (found == watches.end()) return respond(request, 481, "Subscription Does Not Exist", error);
  SimpleWatch& watch = found->second;
  const std::string from_tag = tag_param_of(header_value(request, "From"));
  uint32_t cseq = 0;
  std::string method;
  if (from_tag.empty() || !parse_cseq(request, cseq, method)) return respond(request, 400, "Bad Request", error);
  // A NOTIFY that is repeated or out of date is confirmed but not applied: after number 7, another
  // 7 or a late 6 changes nothing. The notified flag lets a first NOTIFY numbered 0 through.
  if (watch.notified && static_cast<uint32_t>(watch.notify_cseq) >= cseq) return respond(request, 200, "OK", error);
  const std::string state = media_type_text(request, "Subscription-State");
  if (state != "active" && state != "pending" && state != "terminated") {
    return respond(request, 400, "Bad Request", error);
  }
  if (!request.body.empty()) {
    const std::string type = media_type_text(request, "Content-Type");
    if (type != (watch.event == "dialog" ? "application/dialog-info+xml" : "application/pidf+xml")) {
      return respond(request, 415, "Unsupported Media Type", error);
    }
    std::optional<SimpleEvent> update;
    try {
      const std::string body(request.body.begin(), request.body.end());
      if (!is_valid_utf8(body)) throw std::runtime_error("Invalid UTF-8");
      const XmlElement root = parse_xml_document(body);
      // The document is read into a copy, and the watch is replaced only if nothing throws. A bad
      // document therefore leaves the watch as it was, including notify_cseq, so a corrected
      // NOTIFY with the same number is still accepted.
      SimpleWatch changed = watch;
      update = read_watch_document(changed, request, root, account);
      watch = std::move(changed);
    } catch (const std::exception& e) {
      post("notification-rejected", watch.target_uri, e.what(), "", 400);
      return respond(request, 400, "Bad Request", error);
    }
    if (update && on_event) on_event(*update);
  }
  watch.remote_tag = from_tag;
  watch.notify_cseq = static_cast<int32_t>(cseq);
  watch.notified = true;
  if (state == "terminated") {
    const std::string value = header_value(request, "Subscription-State");
    // These reasons allow a new subscription, tried after 60 seconds if the watch is still wanted.
    // "terminated;reason=timeout" is retried, whereas "terminated" alone or with another reason
    // stops the watch.
    const bool allowed = value.find("reason=timeout") != std::string::npos ||
                         value.find("reason=deactivated") != std::string::npos ||
                         value.find("reason=probation") != std::string::npos ||
                         value.find("reason=giveup") != std::string::npos;
    watch.stopped = !(watch.wanted && allowed);
    watch.remote_tag.clear();
    watch.remote_target.clear();
    watch.route_set.clear();
    watch.call_id = make_random_token();
    watch.local_tag = make_random_token();
    watch.dialog_version = -1;
    watch.notify_cseq = 0;
    watch.notified = false;
    watch.in_flight = false;
    watch.dialog_states.clear();
    watch.refresh_at = clock() + kRetryDelay;
    post(watch.event, watch.target_uri, "Unavailable", "", 0);
  }
  return respond(request, 200, "OK", error);
}

}  // namespace quillon::sip
