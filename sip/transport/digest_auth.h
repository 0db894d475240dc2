#pragma once

// HTTP Digest authentication as SIP uses it (RFC 2617, RFC 7616, RFC 8760):
// MD5, MD5-sess, SHA-256 and SHA-256-sess with qop "auth" or without qop.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip/core/message.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  int32_t algorithm = 0;  // 0 MD5, 1 MD5-sess, 2 SHA-256, 3 SHA-256-sess (strength order)
  bool qop_auth = false;
  std::optional<std::string> opaque;
  bool stale = false;
};

struct DigestSession : DigestChallenge {
  std::string cnonce;
  uint32_t nonce_count = 0;

  void adopt_challenge(const DigestChallenge& challenge);

  // The response computation and the header value "Digest username=...".
  static bool make_authorization(const DigestChallenge& challenge, std::string_view user,
                                 std::string_view password, std::string_view method,
                                 std::string_view request_uri, uint32_t nonce_count,
                                 std::string_view cnonce, std::string& header_value, std::string& error);

  // One step of DigestAuth::authorize: advances the count of `session` (when
  // it holds a challenge) and appends its header to `out`.
  static bool next_nonce_count(std::optional<DigestSession>& session, const char* header_name,
                               const Message& request, std::string_view user, std::string_view password,
                               std::vector<Header>& out, std::string& error);
};

// The challenges of one request target.
struct DigestAuth {
  std::optional<DigestSession> www;
  std::optional<DigestSession> proxy;

  bool accept_challenge(const Message& response, std::string& error);
  bool authorize(Message& request, std::string_view user, std::string_view password, std::string& error);
};

bool tokenize_digest_challenge(std::string_view value, std::map<std::string, std::string>& params,
                               std::string& error);
bool validate_digest_challenge(std::string_view value, DigestChallenge& challenge, std::string& error);
bool pick_digest_challenge(const Message& response, bool proxy, DigestChallenge& challenge, std::string& error);

// One-shot authorisation from a challenge response with the account's
// auth_user and password.
bool make_authorization_header(const Message& response, const storage::SipAccount& account,
                               std::string_view request_uri, std::string_view method, uint32_t nonce_count,
                               Header& header, DigestChallenge& challenge, std::string& cnonce,
                               std::string& error);

}  // namespace quillon::sip
