/*
 * Answers SIP Digest challenges. A challenge header is split into parameters, checked and turned
 * into a DigestChallenge, and the strongest usable one of a response is picked. DigestAuth keeps
 * one session for the server and one for the proxy: accept_challenge must fill a session before
 * authorize can add its header, and authorize raises the session's nonce count with each request.
 * make_authorization_header does the same for a single request without a session. Failures return
 * false with a text in error.
 */
#include "sip/transport/digest_auth.h"

#include <openssl/evp.h>

#include <cstdio>

#include "sip/core/random_hex.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

// Bounds the parameters accepted from one header; the 33rd is refused.
constexpr size_t kMaxParams = 32;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Changes ASCII letters only, independent of the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Finds control characters. A line break in a value would otherwise end the header line it is
// written into.
bool unsafe(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes from 128 up would be negative and count as control characters;
    // the cast lets UTF-8 names through.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return true;
  }
  return false;
}

void skip_blanks(std::string_view v, size_t& i) {
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
}

// Gives the digest in lowercase hexadecimal, 32 characters for MD5 and 64 for SHA-256, or "" if
// OpenSSL fails. The algorithm numbers are those of algorithm_name: from 2 up it is SHA-256, and
// the odd ones are the session variants.
std::string hash_hex(int algorithm, std::string_view data) {
  const EVP_MD* md = algorithm >= 2 ? EVP_sha256() : EVP_md5();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  // The digest may be an HA1, which serves in place of the password, so the stack copy is wiped.
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

// Escapes for the header only. The hashes are built from the plain values, so a realm a"b is
// hashed as it is and sent as "a\"b".
std::string quoted_value(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

const char* algorithm_name(int32_t algorithm) {
  switch (algorithm) {
    case 1: return "MD5-sess";
    case 2: return "SHA-256";
    case 3: return "SHA-256-sess";
    default: return "MD5";
  }
}

}  // namespace

// Splits a challenge into parameters with lowercase names and unescaped values. It checks the form
// only; which parameters are needed and what they may hold is left to validate_digest_challenge.
// After a failure params can hold those read so far.
bool tokenize_digest_challenge(std::string_view v, std::map<std::string, std::string>& params, std::string& error) {
  params.clear();
  size_t i = 0;
  skip_blanks(v, i);
  size_t start = i;
  while (i < v.size() && is_name_char(v[i])) ++i;
  // The whole leading name is compared, so "Digestrealm=" does not pass as "Digest".
  if (lower(v.substr(start, i - start)) != "digest") {
    error = "Authentication challenge does not use Digest.";
    return false;
  }
  skip_blanks(v, i);
  // The bare scheme is well-formed here and fails later for lack of realm and nonce.
  if (i >= v.size()) return true;
  while (true) {
    if (params.size() >= kMaxParams) {
      error = "Digest challenge has too many parameters.";
      return false;
    }
    start = i;
    while (i < v.size() && is_name_char(v[i])) ++i;
    if (i == start) {
      error = "Invalid Digest parameter name.";
      return false;
    }
    std::string name = lower(v.substr(start, i - start));
    skip_blanks(v, i);
    if (i >= v.size() || v[i] != '=') {
      error = "Digest parameter lacks a value.";
      return false;
    }
    ++i;
    skip_blanks(v, i);
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      bool closed = false;
      while (i < v.size()) {
        char c = v[i++];
        if (c == '\\') {
          // A backslash as the last character leaves closed false, so the value is reported as
          // unterminated.
          if (i >= v.size()) break;
          value += v[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      if (!closed) {
        error = "Unterminated quoted Digest parameter.";
        return false;
      }
    } else {
      // An unquoted value runs to the next comma. Blanks inside it are kept, those at its end are
      // cut off below.
      start = i;
      while (i < v.size() && v[i] != ',') ++i;
      std::string_view raw = v.substr(start, i - start);
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
      value = raw;
    }
    // Names are already in lowercase, so "Realm" and "realm" count as the same parameter. Refusing
    // the second avoids having to choose between two values.
    if (params.count(name) != 0) {
      error = "Duplicate Digest challenge parameter.";
      return false;
    }
    params.emplace(std::move(name), std::move(value));
    skip_blanks(v, i);
    if (i >= v.size()) return true;
    if (v[i] != ',') {
      error = "Invalid Digest parameter separator.";
      return false;
    }
    ++i;
    skip_blanks(v, i);
    // A comma at the very end is tolerated, but two in a row fail on the empty name.
    if (i >= v.size()) return true;
  }
}

// Turns a header value into a checked challenge. It is built in a local object, so the caller's
// challenge changes only on success.
bool validate_digest_challenge(std::string_view value, DigestChallenge& challenge, std::string& error) {
  std::map<std::string, std::string> params;
  if (!tokenize_digest_challenge(value, params, error)) return false;
  DigestChallenge out;
  auto realm = params.find("realm");
  auto nonce = params.find("nonce");
  if (realm == params.end() || nonce == params.end() || realm->second.empty() || nonce->second.empty()) {
    error = "Digest challenge requires realm and nonce.";
    return false;
  }
  out.realm = realm->second;
  out.nonce = nonce->second;
  if (auto it = params.find("stale"); it != params.end()) {
    if (!equals_ignore_ascii_case(it->second, "true") && !equals_ignore_ascii_case(it->second, "false")) {
      error = "Invalid Digest stale parameter.";
      return false;
    }
    out.stale = equals_ignore_ascii_case(it->second, "true");
  }
  if (auto it = params.find("algorithm"); it != params.end()) {
    std::string a = lower(it->second);
    if (a == "md5") out.algorithm = 0;
    else if (a == "md5-sess") out.algorithm = 1;
    else if (a == "sha-256") out.algorithm = 2;
    else if (a == "sha-256-sess") out.algorithm = 3;
    else {
      error = "Unsupported Digest algorithm.";
      return false;
    }
  }
  // A missing qop is accepted and leads to the older response form without nonce count. A qop that
  // is present must offer "auth".
  if (auto it = params.find("qop"); it != params.end()) {
    std::string q = lower(it->second);
    size_t pos = 0;
    // The bound includes q.size(), so an empty value is still looked at once, as one empty piece.
    // The last piece sets pos to size + 1 and ends the loop.
    while (pos <= q.size()) {
      size_t comma = q.find(',', pos);
      if (comma == std::string::npos) comma = q.size();
      std::string_view piece = std::string_view(q).substr(pos, comma - pos);
      while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\r' ||
                                piece.front() == '\n')) {
        piece.remove_prefix(1);
      }
      while (!piece.empty() &&
             (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r' || piece.back() == '\n')) {
        piece.remove_suffix(1);
      }
      // The whole piece must match, so "auth-int" alone does not count, while "auth-int, auth"
      // does.
      if (piece == "auth") out.qop_auth = true;
      pos = comma + 1;
    }
    if (!out.qop_auth) {
      error = "Digest challenge does not offer qop=auth.";
      return false;
    }
  }
  if (auto it = params.find("opaque"); it != params.end()) out.opaque = it->second;
  // Checked after unescaping, on the text that will be hashed and sent back. The tokenizer itself
  // lets control characters through.
  if (unsafe(out.realm) || unsafe(out.nonce) || (out.opaque && unsafe(*out.opaque))) {
    error = "Digest challenge contains unsafe text.";
    return false;
  }
  challenge = std::move(out);
  error.clear();
  return true;
}

// Looks through all challenge headers of the matching name. One that cannot be used does not spoil
// the others; its error is reported only if none is usable, and then the last one wins.
bool pick_digest_challenge(const Message& response, bool proxy, DigestChallenge& challenge, std::string& error) {
  const char* name = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  bool seen = false;
  std::optional<DigestChallenge> chosen;
  std::string last_error;
  for (const Header& h : response.headers) {
    if (!equals_ignore_ascii_case(h.name, name)) continue;
    seen = true;
    DigestChallenge c;
    std::string e;
    if (!validate_digest_challenge(h.value, c, e)) {
      last_error = e;
      continue;
    }
    // Higher numbers are preferred: with MD5 (0) and SHA-256 (2) offered, SHA-256 is taken
    // whatever the order. Among equals the first stays.
    if (!chosen || c.algorithm > chosen->algorithm) chosen = std::move(c);
  }
  if (chosen) {
    challenge = std::move(*chosen);
    error.clear();
    return true;
  }
  error = seen ? last_error : "No supported Digest challenge.";
  return false;
}

// Leaves cnonce and nonce_count alone. Both belong to the nonce, so accept_challenge has to set
// them right after this call.
void DigestSession::adopt_challenge(const DigestChallenge& c) {
  realm = c.realm;
  nonce = c.nonce;
  algorithm = c.algorithm;
  qop_auth = c.qop_auth;
  opaque = c.opaque;
  stale = c.stale;
}

// Computes the response hash and writes the complete header value. It changes no session and sets
// header_value only on success; counting is the caller's task.
bool DigestSession::make_authorization(const DigestChallenge& c, std::string_view user, std::string_view password,
                                       std::string_view method, std::string_view uri, uint32_t nc,
                                       std::string_view cnonce, std::string& header_value, std::string& error) {
  // A colon in the user name would shift the borders in user:realm:password. A nonce count of 0 is
  // refused because counting starts at 1.
  if (user.find(':') != std::string_view::npos || unsafe(user) || unsafe(password) || !is_token(method) ||
      uri.empty() || unsafe(uri) || unsafe(cnonce) || nc == 0 || c.realm.empty() || c.nonce.empty() ||
      unsafe(c.realm) || unsafe(c.nonce) || (c.opaque && unsafe(*c.opaque))) {
    error = "Digest authorization input is invalid.";
    return false;
  }
  bool sess = c.algorithm == 1 || c.algorithm == 3;
  if ((c.qop_auth || sess) && cnonce.empty()) {
    error = "Digest authorization requires a client nonce.";
    return false;
  }
  // a1 holds the password and ha1 is as good as it: both, and every text
  // built from ha1, are wiped before they are released.
  auto wipe = [](std::string& text) { OPENSSL_cleanse(text.data(), text.size()); };
  std::string a1;
  a1.append(user).append(":").append(c.realm).append(":").append(password);
  std::string ha1 = hash_hex(c.algorithm, a1);
  wipe(a1);
  // The session variants hash once more, over the first hash, the nonce and the client nonce. An
  // empty ha1 skips this and is caught with the failed hashes below.
  if (sess && !ha1.empty()) {
    // Appended into one reserved buffer: no reallocation leaves a copy behind.
    std::string session_input;
    session_input.reserve(ha1.size() + c.nonce.size() + cnonce.size() + 2);
    session_input.append(ha1).append(":").append(c.nonce).append(":").append(cnonce);
    // Wiped before the assignment, which could otherwise release the old buffer with the hash
    // still in it.
    wipe(ha1);
    ha1 = hash_hex(c.algorithm, session_input);
    wipe(session_input);
  }
  std::string ha2 = hash_hex(c.algorithm, std::string(method) + ":" + std::string(uri));
  if (ha1.empty() || ha2.empty()) {
    wipe(ha1);
    error = "Digest hashing failed.";
    return false;
  }
  // Eight hexadecimal digits and the final zero byte: a count of 1 becomes 00000001.
  char nc_text[9];
  std::snprintf(nc_text, sizeof nc_text, "%08x", nc);
  std::string response_input;
  // Large enough for the longest form, so no reallocation leaves a copy of ha1 behind. Beyond the
  // four texts that form needs 17 characters: 8 digits, three single colons and the 6 of ":auth:".
  // The 9 bytes of nc_text and the 8 add up to just that.
  response_input.reserve(ha1.size() + c.nonce.size() + sizeof nc_text + cnonce.size() + ha2.size() + 8);
  response_input.append(ha1).append(":").append(c.nonce).append(":");
  // Without qop the input is just ha1:nonce:ha2.
  if (c.qop_auth) response_input.append(nc_text).append(":").append(cnonce).append(":auth:");
  response_input.append(ha2);
  wipe(ha1);
  std::string response = hash_hex(c.algorithm, response_input);
  wipe(response_input);
  if (response.empty()) {
    error = "Digest hashing failed.";
    return false;
  }
  std::string out = "Digest ";
  out += "username=" + quoted_value(user);
  out += ", realm=" + quoted_value(c.realm);
  out += ", nonce=" + quoted_value(c.nonce);
  out += ", uri=" + quoted_value(uri);
  out += ", response=" + quoted_value(response);
  // Stated even if the challenge named no algorithm. Like qop and nc it is written without quotes.
  out += std::string(", algorithm=") + algorithm_name(c.algorithm);
  if (c.opaque) out += ", opaque=" + quoted_value(*c.opaque);
  if (c.qop_auth) {
    out += std::string(", qop=auth, nc=") + nc_text + ", cnonce=" + quoted_value(cnonce);
  } else if (sess) {
    out += ", cnonce=" + quoted_value(cnonce);
  }
  header_value = std::move(out);
  error.clear();
  return true;
}

// Adds the header for one session to out and advances its count. Without a session there is
// nothing to answer, which counts as success.
bool DigestSession::next_nonce_count(std::optional<DigestSession>& session, const char* header_name,
                                     const Message& request, std::string_view user, std::string_view password,
                                     std::vector<Header>& out, std::string& error) {
  if (!session) return true;
  // One more would wrap to 0, a count that make_authorization refuses.
  if (session->nonce_count == 0xffffffffu) {
    error = "Digest nonce count exhausted.";
    return false;
  }
  uint32_t nc = session->nonce_count + 1;
  std::string value;
  if (!make_authorization(*session, user, password, request.method, request.request_uri, nc, session->cnonce, value,
                          error)) {
    return false;
  }
  // Advanced only once the header exists, so a failed attempt uses up no count.
  session->nonce_count = nc;
  out.push_back(Header{header_name, std::move(value)});
  return true;
}

// Stores the challenge of a 401 in the server session and that of a 407 in the proxy session; a
// request may need both.
bool DigestAuth::accept_challenge(const Message& response, std::string& error) {
  if (response.is_request || (response.status != 401 && response.status != 407)) {
    error = "Expected authentication challenge.";
    return false;
  }
  bool is_proxy = response.status == 407;
  DigestChallenge challenge;
  if (!pick_digest_challenge(response, is_proxy, challenge, error)) return false;
  std::string cnonce;
  // Drawn before a session is touched, so a failure here leaves both sessions as they were.
  if (!random_hex_128(cnonce, error)) {
    error = "Secure random generation failed.";
    return false;
  }
  std::optional<DigestSession>& session = is_proxy ? proxy : www;
  // The same nonce, realm and algorithm again, without stale, means the credentials were refused.
  // Stopping here keeps a wrong password from being sent in an endless loop. A new nonce or
  // stale=true is taken as a fresh start.
  if (session && !challenge.stale && session->nonce == challenge.nonce && session->realm == challenge.realm &&
      session->algorithm == challenge.algorithm) {
    error = "Repeated authentication challenge rejected credentials.";
    return false;
  }
  if (!session) session.emplace();
  session->adopt_challenge(challenge);
  session->cnonce = std::move(cnonce);
  // A new challenge counts from the beginning, so the next request is sent with nc=00000001.
  session->nonce_count = 0;
  error.clear();
  return true;
}

// Puts fresh authorization headers on the request for each session that exists.
bool DigestAuth::authorize(Message& request, std::string_view user, std::string_view password, std::string& error) {
  // Works on copies: if the proxy header fails after the server header succeeded, neither count
  // advances and the request is unchanged.
  std::optional<DigestSession> www_copy = www;
  std::optional<DigestSession> proxy_copy = proxy;
  std::vector<Header> added;
  if (!DigestSession::next_nonce_count(www_copy, "Authorization", request, user, password, added, error)) return false;
  if (!DigestSession::next_nonce_count(proxy_copy, "Proxy-Authorization", request, user, password, added, error)) {
    return false;
  }
  // Old authorization headers are dropped, so a request sent again does not carry an outdated
  // response next to the new one.
  std::vector<Header> kept;
  kept.reserve(request.headers.size() + added.size());
  for (Header& h : request.headers) {
    if (equals_ignore_ascii_case(h.name, "Authorization") || equals_ignore_ascii_case(h.name, "Proxy-Authorization")) {
      continue;
    }
    kept.push_back(std::move(h));
  }
  for (Header& h : added) kept.push_back(std::move(h));
  request.headers = std::move(kept);
  // The raised counts take effect only together with the finished headers.
  www = std::move(www_copy);
  proxy = std::move(proxy_copy);
  error.clear();
  return true;
}

// Answers a challenge without a stored session: the caller supplies the nonce count, at least 1,
// and gets back the challenge and client nonce used. Those two may already be set when a later
// step fails, whereas header is written only on success.
bool make_authorization_header(const Message& response, const storage::SipAccount& account,
                               std::string_view request_uri, std::string_view method, uint32_t nonce_count,
                               Header& header, DigestChallenge& challenge, std::string& cnonce, std::string& error) {
  bool is_proxy = !response.is_request && response.status == 407;
  if (!pick_digest_challenge(response, is_proxy, challenge, error)) return false;
  if (!random_hex_128(cnonce, error)) return false;
  std::string value;
  if (!DigestSession::make_authorization(challenge, account.auth_user, account.password, method, request_uri,
                                         nonce_count, cnonce, value, error)) {
    return false;
  }
  // The name follows the status: a 407 is answered to the proxy, anything else to the server.
  header.name = is_proxy ? "Proxy-Authorization" : "Authorization";
  header.value = std::move(value);
  return true;
}

}  // namespace quillon::sip
