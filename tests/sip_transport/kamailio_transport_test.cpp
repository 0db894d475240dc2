// OPTIONS and REGISTER with Digest against kamailio over UDP, TCP and TLS,
// TLS identity checks, and no credential in any log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/tls_trust.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/transport/digest_auth.h"
#include "tests/peers/kamailio.h"
#include "tests/sip_transport/sip_exchange.h"

namespace quillon::sip {
namespace {

using testing::Kamailio;
using testing::KamailioConfig;

struct Client {
  SipFlow flow;
  MessageStreamParser parser{transport_parser_limits()};
  std::string log;
  std::string observed;
  std::string transport;
};

bool connect(Client& run, const Kamailio& k, const std::string& transport, std::string& error,
             const std::string& tls_name = "localhost", bool verify = true) {
  run.transport = transport;
  run.flow.log = [&run](const std::string& line) { run.log += line + "\n"; };
  run.flow.message_observer = [&run](bool, const Message& m) {
    std::string text, e;
    m.serialize(text, e);
    run.observed += text;
  };
  std::atomic<bool> cancel{false};
  int port = transport == "TLS" ? k.tls_port() : transport == "TCP" ? k.tcp_port() : k.udp_port();
  return run.flow.connect_service("127.0.0.1", port, transport, tls_name, 0, verify, cancel, error);
}

// REGISTER, answer the challenge, and return the final response.
Message register_user(Client& run, const std::string& user, const std::string& password, std::string& digest_header,
                      std::string& error) {
  testing::RequestFields fields;
  fields.user = user;
  fields.transport = run.transport;
  fields.call_id = random_hex(16) + "@127.0.0.1";
  fields.from_tag = random_hex(8);
  DigestAuth auth;
  Message response;
  for (uint32_t cseq = 1; cseq <= 4; ++cseq) {
    fields.cseq = cseq;
    Message request = testing::build_request(run.flow, fields);
    if (!auth.authorize(request, user, password, error)) return {};
    if (const Header* h = request.find_header("Authorization")) digest_header = h->value;
    if (!testing::exchange(run.flow, run.parser, request, response, error)) return {};
    if (response.status != 401 && response.status != 407) return response;
    if (!auth.accept_challenge(response, error)) return response;
  }
  return response;
}

class KamailioTransport : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
    platform::clear_trusted_ca_files();
  }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    platform::clear_trusted_ca_files();
    platform::set_use_system_trust_store(true);
  }
  std::string timing_log() const {
    std::ifstream in(dir_.path() / "quillon" / "windows-sip-timing.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempDir dir_{"quillon-kam-test"};
};

TEST_P(KamailioTransport, OptionsAndDigestRegister) {
  const std::string transport = GetParam();
  Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  ASSERT_TRUE(platform::add_trusted_ca_file(kamailio.ca_file().string()));
  Client run;
  ASSERT_TRUE(connect(run, kamailio, transport, error)) << error << "\n" << run.log;
  EXPECT_EQ(run.flow.is_udp, transport == "UDP");
  EXPECT_EQ(run.flow.is_tls, transport == "TLS");

  testing::RequestFields options;
  options.method = "OPTIONS";
  options.transport = transport;
  options.call_id = random_hex(16);
  options.from_tag = random_hex(8);
  Message response;
  ASSERT_TRUE(testing::exchange(run.flow, run.parser, testing::build_request(run.flow, options), response, error))
      << error << "\n" << kamailio.log_text();
  EXPECT_EQ(response.status, 200);

  std::string digest;
  response = register_user(run, "alice", "alicepw", digest, error);
  ASSERT_EQ(response.status, 200) << error << "\n" << kamailio.log_text();
  ASSERT_FALSE(digest.empty());
  EXPECT_NE(digest.find("algorithm=MD5"), std::string::npos) << digest;
  EXPECT_NE(digest.find("qop=auth"), std::string::npos) << digest;

  // The wrong password: the next challenge repeats the rejected one.
  response = register_user(run, "bob", "not-bobs", digest, error);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(error, "Repeated authentication challenge rejected credentials.");

  // No credential reaches a log or the observer.
  size_t at = digest.find("response=\"");
  ASSERT_NE(at, std::string::npos);
  std::string value = digest.substr(at + 10, 32);
  std::string timing = timing_log();
  EXPECT_NE(timing.find("sip-write-begin"), std::string::npos);
  for (const std::string* text : {&run.log, &timing, &run.observed}) {
    EXPECT_EQ(text->find(value), std::string::npos);
    EXPECT_EQ(text->find("cnonce"), std::string::npos);
    EXPECT_EQ(text->find("alicepw"), std::string::npos);
  }
  EXPECT_NE(run.observed.find("Authorization: Digest <redacted>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioTransport, ::testing::Values("UDP", "TCP", "TLS"));

TEST(KamailioDigest, Sha256ChallengeIsAnswered) {
  KamailioConfig config;
  config.tls = false;
  config.algorithm = "SHA-256";
  Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  Client run;
  ASSERT_TRUE(connect(run, kamailio, "UDP", error)) << error;
  std::string digest;
  Message response = register_user(run, "alice", "alicepw", digest, error);
  ASSERT_EQ(response.status, 200) << error << "\n" << kamailio.log_text();
  EXPECT_NE(digest.find("algorithm=SHA-256"), std::string::npos) << digest;
  size_t at = digest.find("response=\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(digest.find('"', at + 10) - (at + 10), 64u) << digest;
}

class KamailioTls : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clear_trusted_ca_files();
    ASSERT_TRUE(kamailio_.start(error_)) << error_;
  }
  void TearDown() override {
    platform::clear_trusted_ca_files();
    platform::set_use_system_trust_store(true);
  }
  Kamailio kamailio_;
  std::string error_;
};

TEST_F(KamailioTls, IdentityChecks) {
  ASSERT_TRUE(platform::add_trusted_ca_file(kamailio_.ca_file().string()));
  struct Case {
    std::string tls_name;
    bool ok;
    std::string verify_code;
  } kCases[] = {
      {"localhost", true, ""},
      {"", true, ""},  // the numeric address against the IP entry
      {"127.0.0.1", true, ""},
      {"wrong.example", false, "verify_code=62 "},
      {"127.0.0.2", false, "verify_code=64 "},
  };
  for (const Case& c : kCases) {
    Client run;
    std::string error;
    EXPECT_EQ(connect(run, kamailio_, "TLS", error, c.tls_name), c.ok) << c.tls_name << ": " << run.log;
    if (c.ok) {
      EXPECT_NE(run.log.find("TLS handshake succeeded identity="), std::string::npos);
      continue;
    }
    EXPECT_EQ(error, "The SIP TLS connection failed certificate verification or timed out.");
    EXPECT_NE(run.log.find(c.verify_code), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("deadline_expired=false"), std::string::npos) << run.log;
    EXPECT_EQ(run.flow.stream.socket, platform::kInvalidSocket);
  }
}

TEST_F(KamailioTls, UnknownCaAndNoTrust) {
  // A CA of our own that did not sign the server's certificate.
  testing::TempDir other("quillon-other-ca");
  ASSERT_TRUE(testing::make_test_certificates(other.path(), {"localhost"}, {}, error_)) << error_;
  ASSERT_TRUE(platform::add_trusted_ca_file((other.path() / "ca.pem").string()));
  {
    Client run;
    std::string error;
    EXPECT_FALSE(connect(run, kamailio_, "TLS", error));
    EXPECT_EQ(error, "The SIP TLS connection failed certificate verification or timed out.");
    EXPECT_NE(run.log.find("verify_code=20 "), std::string::npos) << run.log;
  }
  {
    Client run;
    std::string error;
    EXPECT_TRUE(connect(run, kamailio_, "TLS", error, "wrong.example", false)) << error;
    EXPECT_NE(run.log.find("TLS certificate verification disabled identity=\"wrong.example\""), std::string::npos);
  }
  platform::clear_trusted_ca_files();
  platform::set_use_system_trust_store(false);
  {
    Client run;
    std::string error;
    EXPECT_FALSE(connect(run, kamailio_, "TLS", error));
    EXPECT_EQ(error, "Windows certificate trust could not be loaded.");
  }
}

TEST_F(KamailioTls, StreamCloseAndAbort) {
  ASSERT_TRUE(platform::add_trusted_ca_file(kamailio_.ca_file().string()));
  Client run;
  std::string error;
  ASSERT_TRUE(connect(run, kamailio_, "TLS", error)) << error;
  EXPECT_NE(run.flow.stream.tls, nullptr);
  EXPECT_NE(run.flow.stream_local_port(), 0);
  run.flow.abort_transport();
  EXPECT_EQ(run.flow.stream.socket, platform::kInvalidSocket);
  EXPECT_EQ(run.flow.stream.tls, nullptr);
  EXPECT_EQ(run.flow.stream.tls_context, nullptr);
  EXPECT_EQ(run.flow.stream_local_port(), 0);
  run.flow.close_transport();  // harmless twice
  // A fixed local port is free again at once after the abort. The port comes
  // from outside the kernel's ephemeral range, so that connections of tests
  // running beside this one cannot be handed it in between.
  Client again;
  again.flow.keep_local_port = true;
  const auto fixed = static_cast<uint16_t>(quillon::testing::free_port());
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(again.flow.connect_service("127.0.0.1", kamailio_.tcp_port(), "TCP", "", fixed, true, cancel, error))
      << error << again.log;
  ASSERT_EQ(again.flow.stream_local_port(), fixed);
  again.flow.abort_transport();
  ASSERT_TRUE(again.flow.connect_service("127.0.0.1", kamailio_.tcp_port(), "TCP", "", fixed, true, cancel, error))
      << error << again.log;
  EXPECT_EQ(again.flow.stream_local_port(), fixed);
  // With the port taken and keep_local_port set, the sentence names it.
  Client third;
  third.flow.keep_local_port = true;
  third.flow.log = [&third](const std::string& l) { third.log += l + "\n"; };
  EXPECT_FALSE(third.flow.connect_service("127.0.0.1", kamailio_.tcp_port(), "TCP", "", fixed, true, cancel, error));
  EXPECT_EQ(error, "SIP local port " + std::to_string(fixed) + " is unavailable; retrying the same port.");
  EXPECT_NE(third.log.find(" action=retry-same-port"), std::string::npos);
  // Without it the connection falls back to an ephemeral port.
  Client fourth;
  ASSERT_TRUE(fourth.flow.connect_service("127.0.0.1", kamailio_.tcp_port(), "TCP", "", fixed, true, cancel, error));
  EXPECT_NE(fourth.flow.stream_local_port(), fixed);
}

}  // namespace
}  // namespace quillon::sip
