#pragma once

// REGISTER requests and the bindings a registrar lists (RFC 3261 section 10,
// RFC 5626 reg-id and +sip.instance). Stateless: everything is a function of
// the account, the flow and the arguments.

#include <cstdint>
#include <string>
#include <vector>

#include "sip/core/address.h"
#include "sip/core/message.h"
#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

struct ContactBinding {
  bool wildcard = false;
  Address address;
  int32_t expires = 0;
};

constexpr size_t kMaxContactBindings = 64;

// "TLS", "UDP" or "TCP" (anything else) for the account's transport text.
std::string transport_word(const std::string& transport);
bool is_udp_transport(const std::string& transport);
bool is_tls_transport(const std::string& transport);

// The REGISTER for one registration, refresh (expiry > 0) or removal (0).
// False with "Secure SIP identifier generation failed." when no branch could
// be drawn.
bool make_register(const storage::SipAccount& account, const SipFlow& flow, uint32_t cseq,
                   const std::string& call_id, const std::string& from_tag, int32_t expiry, Message& out,
                   std::string& error);

// The first 8 hex digits of the instance text, upper-cased; "" when fewer.
std::string rinstance_token(const std::string& sip_instance);
// The Contact with its X-QV-Reg-Binding URI header set to `binding_id`.
std::string make_binding_contact(const std::string& contact, const std::string& binding_id);
// The Contact that removes the binding the registrar recorded under its NAT
// address; "" when no such removal applies.
std::string stale_contact_removal(const std::string& sent_contact, const std::string& recorded_contact);
// 32 lower-case hex digits of the Contact's X-QV-Reg-Binding URI header, or "".
std::string registration_binding_id(const std::string& contact);

bool parse_register_bindings(const Message& message, int32_t default_expiry, std::vector<ContactBinding>& out,
                             std::string& error, AddressParseMode mode = AddressParseMode::strict);
// A 2xx to a REGISTER: the expiry granted to `local_contact_uri`.
bool check_register_response(const Message& response, const std::string& local_contact_uri,
                             int32_t requested_expiry, int32_t& granted, std::string& error);
// Removes every X-Push-Token header; returns how many.
size_t remove_push_token_headers(std::vector<Header>& headers);

// Same user, SIP domain and registrar host.
bool same_registration_target(const storage::SipAccount& a, const storage::SipAccount& b);
// Same registration target, profile and push registration mode.
bool same_registration_account(const storage::SipAccount& a, const storage::SipAccount& b);

}  // namespace quillon::sip
