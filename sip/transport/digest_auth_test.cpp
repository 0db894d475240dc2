#include "sip/transport/digest_auth.h"

#include <gtest/gtest.h>

#include "sip/core/headers.h"

namespace quillon::sip {
namespace {

Message challenge_response(int status, std::vector<std::string> challenges) {
  Message m;
  m.is_request = false;
  m.status = status;
  m.reason = status == 407 ? "Proxy Authentication Required" : "Unauthorized";
  for (auto& c : challenges) m.headers.push_back({status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", c});
  return m;
}

Message register_request() {
  Message m;
  m.method = "REGISTER";
  m.request_uri = "sip:127.0.0.1";
  m.headers = {{"Via", "SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1"}, {"CSeq", "2 REGISTER"}};
  return m;
}

std::string param(const std::string& header, const std::string& name) {
  std::map<std::string, std::string> params;
  std::string error;
  EXPECT_TRUE(tokenize_digest_challenge(header, params, error)) << error;
  auto it = params.find(name);
  return it == params.end() ? std::string("<none>") : it->second;
}

// RFC 2617 section 3.5 and RFC 7616 section 3.9.1.
TEST(DigestComputation, PublishedVectors) {
  struct Case {
    const char* password;
    const char* realm;
    const char* nonce;
    int algorithm;
    const char* cnonce;
    const char* response;
  } kCases[] = {
      {"Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", 0, "0a4f113b",
       "6629fae49393a05397450978507c4ef1"},
      {"Circle of Life", "http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", 0,
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "8ca523f5e9506fed4657c9700eebdbec"},
      {"Circle of Life", "http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", 2,
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const Case& c : kCases) {
    DigestChallenge ch;
    ch.realm = c.realm;
    ch.nonce = c.nonce;
    ch.algorithm = c.algorithm;
    ch.qop_auth = true;
    std::string value, error;
    ASSERT_TRUE(DigestSession::make_authorization(ch, "Mufasa", c.password, "GET", "/dir/index.html", 1, c.cnonce, value, error))
        << error;
    EXPECT_EQ(param(value, "response"), c.response) << c.realm << " " << c.algorithm;
    EXPECT_EQ(param(value, "nc"), "00000001");
    EXPECT_EQ(param(value, "qop"), "auth");
  }
}

TEST(DigestComputation, HeaderLayoutWithoutQopAndForSess) {
  DigestChallenge ch;
  ch.realm = "r\"q";
  ch.nonce = "n";
  ch.opaque = "op";
  std::string value, error;
  ASSERT_TRUE(DigestSession::make_authorization(ch, "alice", "pw", "REGISTER", "sip:h", 1, "", value, error));
  EXPECT_EQ(value.rfind("Digest username=\"alice\", realm=\"r\\\"q\", nonce=\"n\", uri=\"sip:h\", response=\"", 0), 0u)
      << value;
  EXPECT_NE(value.find(", algorithm=MD5, opaque=\"op\""), std::string::npos) << value;
  EXPECT_EQ(value.find("cnonce"), std::string::npos);
  EXPECT_EQ(value.find("nc="), std::string::npos);
  ch.algorithm = 1;
  EXPECT_FALSE(DigestSession::make_authorization(ch, "alice", "pw", "REGISTER", "sip:h", 1, "", value, error));
  EXPECT_EQ(error, "Digest authorization requires a client nonce.");
  ASSERT_TRUE(DigestSession::make_authorization(ch, "alice", "pw", "REGISTER", "sip:h", 1, "abc", value, error));
  EXPECT_NE(value.find("algorithm=MD5-sess"), std::string::npos);
  EXPECT_NE(value.find("cnonce=\"abc\""), std::string::npos);
  EXPECT_EQ(value.find("nc="), std::string::npos);
  EXPECT_FALSE(DigestSession::make_authorization(ch, "al:ice", "pw", "REGISTER", "sip:h", 1, "abc", value, error));
  EXPECT_EQ(error, "Digest authorization input is invalid.");
  EXPECT_FALSE(DigestSession::make_authorization(ch, "alice", "p\nw", "REGISTER", "sip:h", 1, "abc", value, error));
  EXPECT_EQ(error.find("p\nw"), std::string::npos);
}

TEST(DigestChallengeParsing, AcceptsAndRefuses) {
  std::string p32 = "Digest realm=\"r\", nonce=\"n\"";
  for (int i = 0; i < 30; ++i) p32 += ", x" + std::to_string(i) + "=1";
  struct Case {
    std::string value;
    std::string error;  // empty: accepted
  } kCases[] = {
      {"Digest realm=\"a\", nonce=\"b\", algorithm=MD5-SESS, qop=\" auth-int , auth \"", ""},
      {"digest REALM=a,nonce=b,", ""},
      {p32, ""},
      {p32 + ", y=2", "Digest challenge has too many parameters."},
      {"Basic realm=\"a\"", "Authentication challenge does not use Digest."},
      {"Digest realm=\"a\", nonce=\"b\", qop=\"auth-int\"", "Digest challenge does not offer qop=auth."},
      {"Digest realm=\"a\"", "Digest challenge requires realm and nonce."},
      {"Digest realm=\"a, nonce=b", "Unterminated quoted Digest parameter."},
      {"Digest realm=a, realm=b, nonce=c", "Duplicate Digest challenge parameter."},
      {"Digest realm=\"a\" nonce=b", "Invalid Digest parameter separator."},
      {"Digest realm", "Digest parameter lacks a value."},
      {"Digest =x", "Invalid Digest parameter name."},
      {"Digest realm=a, nonce=b, stale=maybe", "Invalid Digest stale parameter."},
      {"Digest realm=a, nonce=b, algorithm=SHA-512", "Unsupported Digest algorithm."},
      {"Digest realm=\"a\\\x01\", nonce=b", "Digest challenge contains unsafe text."},
  };
  for (const Case& c : kCases) {
    DigestChallenge ch;
    std::string error;
    bool ok = validate_digest_challenge(c.value, ch, error);
    EXPECT_EQ(ok, c.error.empty()) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
  DigestChallenge ch;
  std::string error;
  ASSERT_TRUE(validate_digest_challenge("Digest realm=\"a\\\"b\", nonce=n, algorithm=md5-sess, qop=\"auth-int, auth\"",
                                        ch, error));
  EXPECT_EQ(ch.realm, "a\"b");
  EXPECT_EQ(ch.algorithm, 1);
  EXPECT_TRUE(ch.qop_auth);
}

TEST(DigestChallengeParsing, PicksStrongestAlgorithm) {
  DigestChallenge ch;
  std::string error;
  ASSERT_TRUE(pick_digest_challenge(
      challenge_response(401, {"Basic realm=x", "Digest realm=a, nonce=1, algorithm=SHA-256",
                               "Digest realm=a, nonce=2"}),
      false, ch, error));
  EXPECT_EQ(ch.algorithm, 2);
  ASSERT_TRUE(pick_digest_challenge(challenge_response(401, {"Digest realm=a, nonce=1", "Digest realm=a, nonce=2"}),
                                    false, ch, error));
  EXPECT_EQ(ch.nonce, "1");
  EXPECT_FALSE(pick_digest_challenge(challenge_response(401, {"Basic realm=x"}), false, ch, error));
  EXPECT_EQ(error, "Authentication challenge does not use Digest.");
  EXPECT_FALSE(pick_digest_challenge(challenge_response(401, {"Digest realm=a, nonce=1"}), true, ch, error));
  EXPECT_EQ(error, "No supported Digest challenge.");
}

TEST(DigestAuthState, CountsRepeatsAndStale) {
  DigestAuth auth;
  std::string error;
  Message ok;
  ok.is_request = false;
  ok.status = 200;
  EXPECT_FALSE(auth.accept_challenge(ok, error));
  EXPECT_EQ(error, "Expected authentication challenge.");
  Message challenge = challenge_response(401, {"Digest realm=\"r\", nonce=\"n1\", qop=\"auth\""});
  ASSERT_TRUE(auth.accept_challenge(challenge, error)) << error;
  std::string cnonce = auth.www->cnonce;
  EXPECT_EQ(cnonce.size(), 32u);

  Message request = register_request();
  request.headers.push_back({"authorization", "Digest stale"});
  ASSERT_TRUE(auth.authorize(request, "alice", "secret", error)) << error;
  int count = 0;
  std::string value;
  for (const Header& h : request.headers) {
    if (h.name == "Authorization" || h.name == "authorization") {
      ++count;
      value = h.value;
    }
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(request.headers.back().name, "Authorization");
  EXPECT_EQ(param(value, "nc"), "00000001");
  EXPECT_EQ(param(value, "cnonce"), cnonce);
  ASSERT_TRUE(auth.authorize(request, "alice", "secret", error));
  EXPECT_EQ(param(request.headers.back().value, "nc"), "00000002");

  EXPECT_FALSE(auth.accept_challenge(challenge, error));
  EXPECT_EQ(error, "Repeated authentication challenge rejected credentials.");
  EXPECT_EQ(auth.www->nonce_count, 2u);

  Message stale = challenge_response(401, {"Digest realm=\"r\", nonce=\"n1\", qop=\"auth\", stale=TRUE"});
  ASSERT_TRUE(auth.accept_challenge(stale, error)) << error;
  EXPECT_EQ(auth.www->nonce_count, 0u);
  EXPECT_NE(auth.www->cnonce, cnonce);

  Message proxy = challenge_response(407, {"Digest realm=\"p\", nonce=\"x\", algorithm=SHA-256"});
  ASSERT_TRUE(auth.accept_challenge(proxy, error));
  ASSERT_TRUE(auth.authorize(request, "alice", "secret", error));
  ASSERT_GE(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[request.headers.size() - 2].name, "Authorization");
  EXPECT_EQ(request.headers.back().name, "Proxy-Authorization");
  EXPECT_EQ(param(request.headers.back().value, "algorithm"), "SHA-256");
  EXPECT_EQ(param(request.headers.back().value, "response").size(), 64u);

  auth.www->nonce_count = 0xffffffffu;
  Message before = request;
  EXPECT_FALSE(auth.authorize(request, "alice", "secret", error));
  EXPECT_EQ(error, "Digest nonce count exhausted.");
  EXPECT_EQ(request, before);
  EXPECT_EQ(auth.proxy->nonce_count, 1u);
}

TEST(DigestAuthState, OneShotHeaderFromAccount) {
  storage::SipAccount account;
  account.auth_user = "bob";
  account.password = "bobpw";
  Header header;
  DigestChallenge ch;
  std::string cnonce, error;
  ASSERT_TRUE(make_authorization_header(challenge_response(407, {"Digest realm=a, nonce=b, qop=auth"}), account,
                                        "sip:x", "INVITE", 1, header, ch, cnonce, error))
      << error;
  EXPECT_EQ(header.name, "Proxy-Authorization");
  EXPECT_EQ(param(header.value, "username"), "bob");
  EXPECT_EQ(param(header.value, "cnonce"), cnonce);
  EXPECT_EQ(header.value.find("bobpw"), std::string::npos);
}

}  // namespace
}  // namespace quillon::sip
