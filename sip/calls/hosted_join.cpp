#include "sip/calls/hosted_join.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "sip/calls/call_control.h"
#include "sip/calls/call_support.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

constexpr int kMaxAuthAttempts = 4;

std::string join_value_of(const CallRuntime& call) {
  if (call.client_dialog) return call.client_dialog->join_value();
  if (call.server_dialog) return call.server_dialog->join_value();
  return {};
}

void add_join_headers(Message& invite, const CallRuntime& join) {
  invite.headers.push_back({"Join", join.join_header});
  invite.headers.push_back({"X-BV-Join-Dialog", join.join_dialog_header});
  invite.headers.push_back({"Require", "join"});
}

std::string join_sdp(const std::string& address) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string t = std::to_string(now);
  const std::string family = address.find(':') != std::string::npos ? "IP6" : "IP4";
  return "v=0\r\no=- " + t + " " + t + " IN " + family + " " + address + "\r\ns=Brevant Join\r\nc=IN " + family +
         " " + address + "\r\nt=0 0\r\nm=audio 0 RTP/AVP 0\r\na=inactive\r\n";
}

bool fail_with(const std::string& text, const Message& response, CallRuntime& join, CallRuntimes& calls,
               const CallStateCallback& on_call_state, std::string& error) {
  error = text;
  return apply_hosted_join_result(response, join, calls, on_call_state, error);
}

}  // namespace

bool join_hosted_conference(SipFlow& flow, const storage::SipAccount& account, CallRuntime& first,
                            CallRuntime& second, CallRuntimes& calls, const CallStateCallback& on_call_state,
                            std::string& error) {
  const std::string first_value = join_value_of(first);
  const std::string second_value = join_value_of(second);
  if (first_value.empty() || second_value.empty()) {
    error = "The selected calls do not have complete SIP dialog identifiers.";
    return false;
  }
  const std::string domain = account.sip_domain();
  DialogIdentity identity;
  identity.local_uri = "sip:" + account.username + "@" + domain;
  identity.local_tag = random_hex(8);
  identity.remote_uri = "sip:conference@" + domain;
  identity.local_contact_uri = call_contact_uri(flow, account);
  identity.via_sent_by = local_sent_by(flow);
  identity.via_transport = transport_word(account);
  const std::string digits = random_hex(16);
  identity.call_id = "join-" + digits + "@" + flow.local_address();
  identity.initial_cseq = 1;
  identity.user_agent = account.user_agent();
  const std::string branch = new_branch();
  if (identity.local_tag.empty() || digits.empty() || branch.empty()) {
    error = "Secure SIP identifier generation failed.";
    return false;
  }
  auto entry = std::make_unique<CallRuntime>();
  entry->call_id = identity.call_id;
  entry->local_sdp = join_sdp(flow.local_address());
  entry->hosted_join_dialog = true;
  entry->conference_call_ids = {first.call_id, second.call_id};
  entry->join_header = first_value;
  entry->join_dialog_header = second_value;
  ClientDialog dialog(std::move(identity));
  Message invite = dialog.make_invite(branch, entry->local_sdp);
  add_join_headers(invite, *entry);
  dialog.last_invite = invite;
  if (!flow.send_request(invite, error)) return false;
  entry->client_dialog = std::move(dialog);
  const std::string first_id = first.call_id;
  const std::string second_id = second.call_id;
  report(on_call_state, held_state(first), 0, first_id, "Conference merge pending");
  report(on_call_state, held_state(second), 0, second_id, "Conference merge pending");
  calls.add(std::move(entry));
  std::fprintf(stderr, "QV_CONFERENCE hosted_join_started first=%s second=%s\n", first_id.c_str(),
               second_id.c_str());
  return true;
}

bool hosted_join_results(SipFlow& flow, const Message& response, const storage::SipAccount& account,
                         CallRuntime& join, CallRuntimes& calls, const CallStateCallback& on_call_state,
                         std::string& error) {
  if (!join.client_dialog || !join.client_dialog->matches_invite(response) || response.status < 200) return true;
  ClientDialog& dialog = *join.client_dialog;
  const int status = response.status;
  if ((status == 401 || status == 407) && join.auth_attempts < kMaxAuthAttempts) {
    if (!flow.send_request(dialog.make_failure_ack(response), error)) return false;
    ++join.auth_attempts;
    std::string refused;
    if (!join.dialog_auth.accept_challenge(response, refused)) {
      return fail_with(refused, response, join, calls, on_call_state, error);
    }
    Message invite = dialog.make_invite(new_branch(), join.local_sdp);
    add_join_headers(invite, join);
    std::string failure;
    const std::string user = account.auth_user.empty() ? account.username : account.auth_user;
    if (!join.dialog_auth.authorize(invite, user, account.password, failure)) {
      return fail_with(failure, response, join, calls, on_call_state, error);
    }
    dialog.last_invite = invite;
    return flow.send_request(invite, error);
  }
  if (status >= 300) {
    if (!flow.send_request(dialog.make_failure_ack(response), error)) return false;
    return fail_with(response.reason, response, join, calls, on_call_state, error);
  }
  std::string failure;
  if (!dialog.check_invite_response(response, failure)) {
    return fail_with(failure, response, join, calls, on_call_state, error);
  }
  if (!flow.send_request(dialog.make_ack(new_branch()), error)) return false;
  const std::vector<std::string> ids = join.conference_call_ids;
  for (const std::string& id : ids) {
    CallRuntime* call = calls.find(id);
    if (call == nullptr) continue;
    call->hosted_merge_pending = true;
    if (call != &join) call->conference_call_ids = ids;
    report(on_call_state, held_state(*call), status, id, "Conference merge completed");
  }
  Message bye;
  try {
    bye = dialog.make_bye(new_branch());
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
  if (!flow.send_request(bye, error)) return false;
  std::fprintf(stderr, "QV_CONFERENCE hosted_join_completed status=%d\n", status);
  join.reset();
  return true;
}

bool apply_hosted_join_result(const Message& response, CallRuntime& join, CallRuntimes& calls,
                              const CallStateCallback& on_call_state, std::string& error) {
  std::fprintf(stderr, "QV_CONFERENCE hosted_join_failed status=%d detail=%s\n", response.status, error.c_str());
  CallRuntime* target = nullptr;
  for (const std::string& id : join.conference_call_ids) {
    CallRuntime* call = calls.find(id);
    if (call == nullptr) continue;
    report(on_call_state, held_state(*call), response.status, id, "Conference merge settled");
    if (target == nullptr || call->conference_active) target = call;
  }
  if (target != nullptr) {
    const Header* result = response.find_header("X-BV-Conference-Result");
    const bool partial = result != nullptr ? trim_blanks(result->value) == "partial" : target->conference_active;
    std::string text = partial ? "Conference merge partial" : "Conference merge failed";
    if (partial) {
      for (const Header& h : response.headers) {
        if (!header_name_equals(h.name, "X-BV-Conference-Missing-Call")) continue;
        const std::string missing(trim_blanks(h.value));
        for (const std::string& id : join.conference_call_ids) {
          if (id == missing) text += "\n" + missing;
        }
      }
    }
    report(on_call_state, held_state(*target), response.status, target->call_id, text);
  }
  join.reset();
  error.clear();
  return true;
}

void collapse_hosted_dialog(CallRuntimes& calls, const CallStateCallback& on_call_state) {
  for (const auto& e : calls.entries) {
    if (!e || e->call_id.empty() || !e->hosted_merge_pending || e->conference_call_ids.size() < 2) continue;
    size_t remaining = 0;
    for (const std::string& id : e->conference_call_ids) {
      if (calls.find(id) != nullptr) ++remaining;
    }
    if (remaining != 1) continue;
    const std::vector<std::string> old = e->conference_call_ids;
    e->hosted_merge_pending = false;
    e->conference_active = true;
    e->conference_call_ids.clear();
    if (calls.on_conference) calls.on_conference(old, true, true);
    report(on_call_state, held_state(*e), 200, e->call_id, "Hosted conference active");
    std::fprintf(stderr, "QV_CONFERENCE hosted_dialog_collapsed survivor=%s original_calls=%zu\n",
                 e->call_id.c_str(), old.size());
  }
}

}  // namespace quillon::sip
