#include "sip/calls/pbx_unregistration.h"

#include <atomic>

#include "sip/calls/flow_setup.h"
#include "sip/calls/register_exchange.h"
#include "sip/calls/register_request.h"
#include "sip/calls/registration_session.h"

namespace quillon::sip {

bool confirm_pbx_unregistration(const storage::SipAccount& account, std::string& error,
                                const std::function<void(bool sent, const Message&)>& message_observer,
                                RegistrationBinding* binding, const std::function<void(const std::string&)>& log,
                                const std::atomic<bool>* stop) {
  if (!storage::SipAccount::needs_own_registration(account)) return false;
  if (binding != nullptr) {
    if (binding->contact.empty()) return binding->persist(error);
    if (binding->expires_at != 0 && steady_ns(std::chrono::steady_clock::now()) >= binding->expires_at) {
      binding->clear();
      return binding->persist(error);
    }
  }
  SipFlow flow;
  flow.message_observer = message_observer;
  if (log) flow.log = log;
  if (account.qos_settings) flow.traffic_class_source = make_traffic_class_source(account);
  const uint16_t local_port = account_local_port(account);
  flow.keep_local_port = !is_udp_transport(account.transport) && local_port >= 1;
  flow.ip_version = account.ip_version;
  flow.nat64 = account.nat64 && !account.hosted_profile;
  if (!apply_static_address(account, flow, error)) return false;
  const std::atomic<bool> never{false};
  const std::atomic<bool>& cancel = stop != nullptr ? *stop : never;
  const bool verify = account.hosted_profile || !account.push_token.empty() || account.verify_tls_certificate;
  if (!flow.connect_service(account.server_host(), account.sip_port, account.transport, account.sip_domain(),
                            local_port, verify, cancel, error)) {
    return false;
  }
  MessageStreamParser parser(session_parser_limits());
  int64_t cseq = account.register_cseq;
  int32_t requested = 0;
  int32_t granted = 0;
  DigestAuth digest;
  CallRuntimes calls;
  CallStateCallback no_calls;
  Message response;
  RegisterExchange x(flow, parser, account, cseq, account.reg_call_id, account.reg_from_tag, requested, granted,
                     digest, cancel, calls, no_calls, response, error);
  x.deadline_ms = 1500;
  x.contact_to_remove = binding != nullptr ? binding->contact : std::string();
  x.removed = binding;
  bool ok = register_transaction(x) && response.status >= 200 && response.status < 300;
  if (!ok && error.empty()) error = registration_failure_text(response.status, response.reason);
  if (flow.keep_local_port) flow.abort_transport();
  if (!ok) return false;
  if (binding != nullptr) {
    binding->clear();
    return binding->persist(error);
  }
  return true;
}

}  // namespace quillon::sip
