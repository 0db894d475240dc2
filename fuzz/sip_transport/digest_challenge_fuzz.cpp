// Digest challenges from 401/407 responses: each line of the input is one
// challenge header. Whatever is accepted must give an Authorization value
// that reads back with the challenge's own realm, nonce and opaque.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "sip/transport/digest_auth.h"

using namespace quillon::sip;

namespace {

void check_authorization(const DigestChallenge& challenge, std::string_view value) {
  std::map<std::string, std::string> params;
  std::string error;
  if (!tokenize_digest_challenge(value, params, error)) abort();
  if (params["realm"] != challenge.realm || params["nonce"] != challenge.nonce) abort();
  if (challenge.opaque.has_value() != (params.count("opaque") == 1)) abort();
  if (challenge.opaque && params["opaque"] != *challenge.opaque) abort();
  if (challenge.qop_auth != (params.count("qop") == 1)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool proxy = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Message response;
  response.is_request = false;
  response.status = proxy ? 407 : 401;
  size_t at = 0;
  for (int lines = 0; at <= text.size() && lines < 4; ++lines) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view value = text.substr(at, end - at);
    response.headers.push_back({proxy ? "Proxy-Authenticate" : "WWW-Authenticate", std::string(value)});

    std::string error;
    DigestChallenge challenge;
    const bool ok = validate_digest_challenge(value, challenge, error);
    // Every refusal names its cause.
    if (ok != error.empty()) abort();
    if (ok) {
      std::string header;
      const bool made = DigestSession::make_authorization(challenge, "alice", "secret", "REGISTER",
                                                          "sip:example.com", 1, "0a4f113b", header, error);
      if (!made) abort();  // a valid challenge with valid local input always answers
      check_authorization(challenge, header);
    }
    at = end + 1;
  }

  DigestAuth auth;
  std::string error;
  if (auth.accept_challenge(response, error)) {
    Message request;
    request.method = "REGISTER";
    request.request_uri = "sip:example.com";
    if (!auth.authorize(request, "alice", "secret", error)) abort();
    const DigestSession& session = proxy ? *auth.proxy : *auth.www;
    const Header* added = request.find_header(proxy ? "Proxy-Authorization" : "Authorization");
    if (added == nullptr || session.nonce_count != 1) abort();
    check_authorization(session, added->value);
  } else if (error.empty()) {
    abort();
  }
  return 0;
}
