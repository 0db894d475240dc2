#include "sip/calls/dialog.h"

#include <algorithm>
#include <stdexcept>

#include "sip/core/address.h"
#include "sip/core/address_view.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"
#include "sip/core/transaction_match.h"

namespace quillon::sip {
namespace {

constexpr uint32_t kMaxCseq = 2147483647;
constexpr const char* kBadMethod = "Invalid method or exhausted dialog CSeq.";

std::string cseq_text(uint32_t number, std::string_view method) {
  return std::to_string(number) + " " + std::string(method);
}

std::string tag_of(const Message& m, std::string_view header) {
  const Header* h = m.find_header(header);
  return h == nullptr ? std::string() : address_param(h->value, "tag");
}

bool same_call_id(const Message& m, const std::string& call_id) {
  const Header* h = m.find_header("Call-ID");
  return h != nullptr && h->value == call_id;
}

bool dialog_request_matches(const Message& request, const std::string& call_id, const std::string& remote_tag,
                            const std::string& local_tag) {
  return request.is_request && same_call_id(request, call_id) && tag_of(request, "From") == remote_tag &&
         tag_of(request, "To") == local_tag;
}

// Shared by both dialog classes: an in-dialog INVITE or UPDATE with a newer
// CSeq moves the remote target and the remote CSeq.
bool accept_reinvite(const Message& request, bool matches, uint32_t& remote_cseq, std::string& remote_target,
                     std::string& error) {
  uint32_t number = 0;
  std::string method;
  if (!matches || (request.method != "INVITE" && request.method != "UPDATE") ||
      !parse_cseq(request, number, method) || method != request.method || number <= remote_cseq) {
    error = "Remote re-INVITE is outside the established dialog or has stale CSeq.";
    return false;
  }
  if (const Header* contact = request.find_header("Contact")) {
    std::string target = address_uri_text(contact->value);
    if (!target.empty()) remote_target = std::move(target);
  }
  remote_cseq = number;
  error.clear();
  return true;
}

bool is_refer_answer(const Message& response, const std::string& call_id, uint32_t refer_cseq) {
  uint32_t number = 0;
  std::string method;
  return !response.is_request && refer_cseq != 0 && parse_cseq(response, number, method) &&
         equals_ignore_ascii_case(method, "REFER") &&
         number == refer_cseq && same_call_id(response, call_id);
}

}  // namespace

std::string via_value(std::string_view transport, std::string_view sent_by, std::string_view branch) {
  std::string v = "SIP/2.0/" + std::string(transport) + " " + std::string(sent_by) + ";branch=" +
                  std::string(branch) + ";rport";
  if (!equals_ignore_ascii_case(transport, "UDP")) v += ";alias";
  return v;
}

std::string name_addr(std::string_view uri, std::string_view tag) {
  std::string v = "<" + std::string(uri) + ">";
  if (!tag.empty()) v += ";tag=" + std::string(tag);
  return v;
}

void add_route_headers(Message& request, const std::vector<std::string>& route_set) {
  if (route_set.empty()) return;
  Address first;
  std::string error;
  if (!parse_address(route_set.front(), first, error)) throw std::invalid_argument(error);
  if (find_param(first.uri.params, "lr") != nullptr) {
    for (const std::string& r : route_set) request.headers.push_back({"Route", r});
    return;
  }
  const std::string former = request.request_uri;
  request.request_uri = first.uri.to_string();
  for (size_t i = 1; i < route_set.size(); ++i) request.headers.push_back({"Route", route_set[i]});
  request.headers.push_back({"Route", "<" + former + ">"});
}

bool read_record_routes(const Message& message, std::vector<std::string>& out, bool reverse, std::string& error) {
  std::vector<std::string> routes;
  for (const Header& h : message.headers) {
    if (!equals_ignore_ascii_case(h.name, "Record-Route")) continue;
    std::vector<std::string> values;
    if (!split_header_values(h.value, values, error)) return false;
    for (std::string& v : values) {
      Address a;
      if (!parse_address(v, a, error)) return false;
      routes.push_back(std::move(v));
    }
  }
  if (reverse) std::reverse(routes.begin(), routes.end());
  out = std::move(routes);
  error.clear();
  return true;
}

std::string address_uri_text(std::string_view value) {
  Address a;
  std::string error;
  if (!parse_address(value, a, error)) return {};
  try {
    return a.uri.to_string();
  } catch (const std::exception&) {
    return {};
  }
}

std::string address_param(std::string_view value, std::string_view name) {
  std::string error;
  AddressView a;
  if (name == "branch") {
    size_t semi = value.find(';');
    if (semi == std::string_view::npos || !read_param_list(value.substr(semi), a.params, error)) return {};
  } else if (!read_address(value, a, error)) {
    return {};
  }
  const std::optional<ParamView> p = a.params.find(name);
  return p && p->has_value ? std::string(p->value) : std::string();
}

void set_sdp_body(Message& message, std::string_view sdp) {
  if (sdp.empty()) return;
  message.headers.push_back({"Content-Type", "application/sdp"});
  message.body.assign(sdp.begin(), sdp.end());
}

std::string escape_header_value(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string make_replaces_target(std::string_view target, std::string_view replaces) {
  std::string out(target);
  out += target.find('?') == std::string_view::npos ? "?" : "&";
  return out + "Replaces=" + escape_header_value(replaces);
}

// ---- ClientDialog ----

ClientDialog::ClientDialog(DialogIdentity id) : identity(std::move(id)) {
  remote_target = identity.remote_uri;
  local_cseq = identity.initial_cseq == 0 ? 0 : identity.initial_cseq - 1;
}

uint32_t ClientDialog::next_cseq() {
  if (local_cseq >= kMaxCseq) throw std::invalid_argument(kBadMethod);
  return ++local_cseq;
}

Message ClientDialog::make_template(std::string_view method, uint32_t cseq, std::string_view branch,
                                    std::string_view body) const {
  Message m;
  m.method.assign(method);
  m.request_uri = remote_target;
  m.headers.push_back({"Via", via_value(identity.via_transport, identity.via_sent_by, branch)});
  m.headers.push_back({"Max-Forwards", "70"});
  m.headers.push_back({"From", name_addr(identity.local_uri, identity.local_tag)});
  m.headers.push_back({"To", name_addr(identity.remote_uri, identity.remote_tag)});
  m.headers.push_back({"Call-ID", identity.call_id});
  m.headers.push_back({"CSeq", cseq_text(cseq, method)});
  m.headers.push_back({"Contact", "<" + identity.local_contact_uri + ">"});
  m.headers.push_back({"User-Agent", identity.user_agent});
  add_route_headers(m, route_set);
  set_sdp_body(m, body);
  return m;
}

Message ClientDialog::make_invite(std::string_view branch, std::string_view body) {
  invite_cseq = next_cseq();
  last_invite = make_template("INVITE", invite_cseq, branch, body);
  last_invite.headers.push_back({"Supported", "100rel, timer"});
  last_invite.headers.push_back({"Session-Expires", "1800"});
  last_invite.headers.push_back({"Min-SE", "90"});
  last_prack.reset();
  last_rseq = 0;
  return last_invite;
}

Message ClientDialog::make_reinvite(std::string_view branch, std::string_view body) {
  invite_cseq = next_cseq();
  last_invite = make_template("INVITE", invite_cseq, branch, body);
  return last_invite;
}

Message ClientDialog::make_ack(std::string_view branch) const {
  return make_template("ACK", invite_cseq, branch, {});
}

Message ClientDialog::make_bye(std::string_view branch) { return make_template("BYE", next_cseq(), branch, {}); }

Message ClientDialog::make_cancel() const { return sip::make_cancel(last_invite); }

Message ClientDialog::make_failure_ack(const Message& response) const {
  return sip::make_failure_ack(last_invite, response);
}

std::string ClientDialog::replaces_target() const {
  return make_replaces_target(identity.remote_uri, identity.call_id + ";to-tag=" + identity.remote_tag +
                                                       ";from-tag=" + identity.local_tag);
}

std::string ClientDialog::join_value() const {
  return identity.call_id + ";to-tag=" + identity.remote_tag + ";from-tag=" + identity.local_tag;
}

Message ClientDialog::make_refer(std::string_view branch, std::string_view target) {
  refer_cseq = next_cseq();
  Message m = make_template("REFER", refer_cseq, branch, {});
  m.headers.push_back({"Refer-To", "<" + std::string(target) + ">"});
  m.headers.push_back({"Referred-By", "<" + identity.local_uri + ">"});
  return m;
}

Message ClientDialog::make_request(std::string_view method, std::string_view branch, std::string_view body) {
  if (!is_token(method)) throw std::invalid_argument(kBadMethod);
  return make_template(method, next_cseq(), branch, body);
}

bool ClientDialog::check_invite_response(const Message& response, std::string& error) {
  uint32_t number = 0;
  std::string method;
  if (response.is_request || !parse_cseq(response, number, method) || !equals_ignore_ascii_case(method, "INVITE") ||
      number != invite_cseq || !same_call_id(response, identity.call_id) || response.find_header("To") == nullptr) {
    error = "Response does not match the INVITE transaction.";
    return false;
  }
  const std::string tag = tag_of(response, "To");
  if (response.status > 100 && tag.empty()) {
    error = "INVITE response is missing a remote tag.";
    return false;
  }
  const bool early = state == 0;
  if (!early) {
    if (tag != identity.remote_tag) {
      error = "INVITE response has a different dialog tag.";
      return false;
    }
    if (response.status < 200) {
      error.clear();
      return true;
    }
  }
  std::vector<std::string> routes;
  const bool dialog_forming = response.status >= 101 && response.status <= 299;
  if (early && dialog_forming && !read_record_routes(response, routes, true, error)) return false;
  std::string target;
  if (const Header* contact = response.find_header("Contact")) target = address_uri_text(contact->value);
  if (response.status >= 200 && response.status <= 299) {
    if (target.empty()) {
      error = "Successful INVITE response has no valid Contact.";
      return false;
    }
    state = 1;
  } else if (response.status >= 300 && state == 0) {
    state = 2;
  }
  if (dialog_forming) {
    if (!tag.empty()) identity.remote_tag = tag;
    if (early) route_set = std::move(routes);
    if (!target.empty()) remote_target = std::move(target);
  }
  error.clear();
  return true;
}

bool ClientDialog::matches_request(const Message& request) const {
  return dialog_request_matches(request, identity.call_id, identity.remote_tag, identity.local_tag);
}

bool ClientDialog::accept_remote_reinvite(const Message& request, std::string& error) {
  return accept_reinvite(request, matches_request(request), remote_cseq, remote_target, error);
}

bool ClientDialog::matches_invite(const Message& message) const {
  return !last_invite.method.empty() && matches_transaction(last_invite, message);
}

bool ClientDialog::is_refer_response(const Message& response) const {
  return is_refer_answer(response, identity.call_id, refer_cseq);
}

// ---- ServerDialog ----

uint32_t ServerDialog::take_cseq() {
  if (local_cseq > kMaxCseq - 1) throw std::invalid_argument(kBadMethod);
  return local_cseq++;
}

Message ServerDialog::make_response(int32_t status, std::string_view reason, std::string_view body) const {
  Message r = sip::make_response(invite, status, reason, local_tag);
  if (status >= 180 && status <= 299) r.headers.push_back({"Contact", "<" + local_contact_uri + ">"});
  r.headers.push_back({"Server", server_text});
  set_sdp_body(r, body);
  return r;
}

Message ServerDialog::make_bye_form(std::string_view method, uint32_t cseq, std::string_view branch) const {
  Message m;
  m.method.assign(method);
  m.request_uri = remote_target;
  m.headers.push_back({"Via", via_value(via_transport, via_sent_by, branch)});
  m.headers.push_back({"Max-Forwards", "70"});
  m.headers.push_back({"From", name_addr(local_uri, local_tag)});
  m.headers.push_back({"To", name_addr(remote_uri, remote_tag)});
  m.headers.push_back({"Call-ID", call_id});
  m.headers.push_back({"CSeq", cseq_text(cseq, method)});
  m.headers.push_back({"Contact", "<" + local_contact_uri + ">"});
  m.headers.push_back({"User-Agent", server_text});
  return m;
}

Message ServerDialog::make_reinvite(std::string_view branch, std::string_view body) {
  const uint32_t cseq = take_cseq();
  reinvite_cseq = static_cast<int32_t>(cseq);
  Message m = make_bye_form("INVITE", cseq, branch);
  add_route_headers(m, route_set);
  set_sdp_body(m, body);
  last_reinvite = m;
  return m;
}

Message ServerDialog::make_ack(std::string_view branch) const {
  Message m;
  m.method = "ACK";
  m.request_uri = remote_target;
  m.headers.push_back({"Via", via_value(via_transport, via_sent_by, branch)});
  m.headers.push_back({"Max-Forwards", "70"});
  m.headers.push_back({"From", name_addr(local_uri, local_tag)});
  m.headers.push_back({"To", name_addr(remote_uri, remote_tag)});
  m.headers.push_back({"Call-ID", call_id});
  m.headers.push_back({"CSeq", cseq_text(static_cast<uint32_t>(reinvite_cseq), "ACK")});
  m.headers.push_back({"User-Agent", server_text});
  add_route_headers(m, route_set);
  return m;
}

Message ServerDialog::make_failure_ack(const Message& response) const {
  return sip::make_failure_ack(last_reinvite, response);
}

Message ServerDialog::make_bye(std::string_view branch) {
  Message m = make_bye_form("BYE", take_cseq(), branch);
  add_route_headers(m, route_set);
  return m;
}

std::string ServerDialog::replaces_target() const {
  return make_replaces_target(remote_uri, call_id + ";to-tag=" + remote_tag + ";from-tag=" + local_tag);
}

std::string ServerDialog::join_value() const {
  return call_id + ";to-tag=" + local_tag + ";from-tag=" + remote_tag;
}

Message ServerDialog::make_refer(std::string_view branch, std::string_view target) {
  const uint32_t cseq = take_cseq();
  refer_cseq = static_cast<int32_t>(cseq);
  Message m = make_bye_form("REFER", cseq, branch);
  Header agent = m.headers.back();
  m.headers.pop_back();
  m.headers.push_back({"Refer-To", "<" + std::string(target) + ">"});
  m.headers.push_back({"Referred-By", "<" + local_uri + ">"});
  m.headers.push_back(std::move(agent));
  add_route_headers(m, route_set);
  return m;
}

Message ServerDialog::make_request(std::string_view method, std::string_view branch, std::string_view body) {
  if (!is_token(method)) throw std::invalid_argument(kBadMethod);
  Message m = make_bye_form(method, take_cseq(), branch);
  add_route_headers(m, route_set);
  set_sdp_body(m, body);
  return m;
}

bool ServerDialog::check_reinvite_response(const Message& response, std::string& error) {
  uint32_t number = 0;
  std::string method;
  if (response.is_request || !parse_cseq(response, number, method) || !equals_ignore_ascii_case(method, "INVITE") ||
      static_cast<int64_t>(number) != reinvite_cseq || !same_call_id(response, call_id)) {
    error = "Response does not match the in-dialog INVITE transaction.";
    return false;
  }
  if (response.status >= 200 && response.status <= 299) {
    if (const Header* contact = response.find_header("Contact")) {
      std::string target = address_uri_text(contact->value);
      if (!target.empty()) remote_target = std::move(target);
    }
  }
  error.clear();
  return true;
}

bool ServerDialog::matches_request(const Message& request) const {
  return dialog_request_matches(request, call_id, remote_tag, local_tag);
}

bool ServerDialog::accept_remote_reinvite(const Message& request, std::string& error) {
  return accept_reinvite(request, matches_request(request), remote_cseq, remote_target, error);
}

bool ServerDialog::is_invite_retransmission(const Message& request) const {
  if (!request.is_request || !equals_ignore_ascii_case(request.method, "INVITE") ||
      request.request_uri != invite.request_uri || !same_call_id(request, call_id) ||
      tag_of(request, "From") != remote_tag || !tag_of(request, "To").empty()) {
    return false;
  }
  const Header* to = request.find_header("To");
  if (to == nullptr) return false;
  AddressView a;
  std::string error;
  if (read_address(to->value, a, error) && a.params.find("tag")) return false;
  if (header_value(request, "CSeq") != header_value(invite, "CSeq")) return false;
  std::string b1, b2;
  return top_via_branch(request, b1) && top_via_branch(invite, b2) && b1 == b2;
}

bool ServerDialog::matches_reinvite(const Message& message) const {
  return !last_reinvite.method.empty() && matches_transaction(last_reinvite, message);
}

bool ServerDialog::is_refer_response(const Message& response) const {
  return is_refer_answer(response, call_id, static_cast<uint32_t>(std::max(refer_cseq, 0)));
}

bool read_invite_dialog(const Message& invite, std::string_view local_tag, std::string_view local_contact_uri,
                        std::string_view via_sent_by, std::string_view via_transport, ServerDialog& out,
                        std::string& error) {
  const Header* from = invite.find_header("From");
  const Header* to = invite.find_header("To");
  const Header* call_id = invite.find_header("Call-ID");
  const Header* contact = invite.find_header("Contact");
  uint32_t number = 0;
  std::string method;
  if (!invite.is_request || !equals_ignore_ascii_case(invite.method, "INVITE") || from == nullptr || to == nullptr ||
      call_id == nullptr || contact == nullptr || !parse_cseq(invite, number, method) || method != "INVITE" ||
      local_tag.empty() || local_contact_uri.empty() || via_sent_by.empty() || via_transport.empty()) {
    error = "Incoming INVITE lacks required dialog headers.";
    return false;
  }
  ServerDialog d;
  d.invite = invite;
  d.local_uri = address_uri_text(to->value);
  d.local_tag.assign(local_tag);
  d.remote_uri = address_uri_text(from->value);
  d.remote_tag = address_param(from->value, "tag");
  d.local_contact_uri.assign(local_contact_uri);
  d.via_sent_by.assign(via_sent_by);
  d.via_transport.assign(via_transport);
  d.call_id = call_id->value;
  d.remote_target = address_uri_text(contact->value);
  d.remote_cseq = number;
  if (!read_record_routes(invite, d.route_set, false, error)) return false;
  if (d.local_uri.empty() || d.remote_uri.empty() || d.remote_tag.empty() || d.remote_target.empty()) {
    error = "Incoming INVITE has invalid dialog addresses.";
    return false;
  }
  out = std::move(d);
  error.clear();
  return true;
}

void ClientDialog::set_local_address(std::string_view contact_uri, std::string_view sent_by) {
  identity.local_contact_uri.assign(contact_uri);
  identity.via_sent_by.assign(sent_by);
}

void ServerDialog::set_local_address(std::string_view contact_uri, std::string_view sent_by) {
  local_contact_uri.assign(contact_uri);
  via_sent_by.assign(sent_by);
}

}  // namespace quillon::sip
