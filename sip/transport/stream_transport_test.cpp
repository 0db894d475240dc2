// A TLS read that has to write first (a server-asked renegotiation while our
// send side is full) must come back as "nothing yet" with the want-write
// flag, and the next readiness wait must then wait for writability.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "sip/transport/sip_flow.h"

namespace quillon::sip {
namespace {

// A throw-away self-signed server identity.
struct ServerIdentity {
  ServerIdentity() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~ServerIdentity() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

TEST(StreamRead, RenegotiationThatMustWriteSetsWantWrite) {
  ServerIdentity identity;
  ASSERT_NE(identity.key, nullptr);
  SSL_CTX* server_context = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(server_context, nullptr);
  ASSERT_EQ(SSL_CTX_use_certificate(server_context, identity.cert), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey(server_context, identity.key), 1);
  // Renegotiation exists only up to TLS 1.2.
  SSL_CTX_set_max_proto_version(server_context, TLS1_2_VERSION);
  SSL* server = SSL_new(server_context);

  // The client side is a flow's stream whose TLS runs over a BIO pair, so the
  // test decides when its send side is full; the socket is only waited on.
  SipFlow flow;
  flow.stream.tls_context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(flow.stream.tls_context, nullptr);
  SSL_CTX_set_verify(flow.stream.tls_context, SSL_VERIFY_NONE, nullptr);
  flow.stream.tls = SSL_new(flow.stream.tls_context);
  SSL* client = flow.stream.tls;
  BIO* client_bio = nullptr;
  BIO* server_bio = nullptr;
  ASSERT_EQ(BIO_new_bio_pair(&client_bio, 16384, &server_bio, 16384), 1);
  SSL_set_bio(client, client_bio, client_bio);
  SSL_set_bio(server, server_bio, server_bio);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  for (int i = 0; i < 20 && !(SSL_is_init_finished(client) && SSL_is_init_finished(server)); ++i) {
    SSL_do_handshake(client);
    SSL_do_handshake(server);
  }
  ASSERT_TRUE(SSL_is_init_finished(client) && SSL_is_init_finished(server));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  flow.stream.socket = pair[0];

  std::vector<uint8_t> buffer(4096);
  size_t count = 99;
  std::string error;
  // Nothing pending: a read gives nothing and the wait is for input.
  ASSERT_TRUE(flow.read_stream(buffer, count, error)) << error;
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(flow.stream.want_write);
  bool ready = true;
  ASSERT_TRUE(flow.wait_stream_readable(50, ready, error));
  EXPECT_FALSE(ready);

  // The server asks for a new handshake; our side has no room to answer.
  ASSERT_EQ(SSL_renegotiate(server), 1);
  SSL_do_handshake(server);
  ASSERT_GT(BIO_ctrl_pending(client_bio), 0u);
  std::vector<char> filler(BIO_ctrl_get_write_guarantee(client_bio), 'x');
  ASSERT_EQ(BIO_write(client_bio, filler.data(), static_cast<int>(filler.size())), static_cast<int>(filler.size()));
  ASSERT_EQ(BIO_ctrl_get_write_guarantee(client_bio), 0u);

  count = 99;
  ASSERT_TRUE(flow.read_stream(buffer, count, error)) << error;
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(flow.stream.want_write);
  EXPECT_TRUE(error.empty());
  // The socket is writable but has nothing to read: only a wait for
  // writability is ready at once.
  ready = false;
  ASSERT_TRUE(flow.wait_stream_readable(1000, ready, error)) << error;
  EXPECT_TRUE(ready);

  SSL_free(server);
  SSL_CTX_free(server_context);
  flow.close_transport();
  EXPECT_FALSE(flow.stream.want_write);
  EXPECT_EQ(flow.stream.tls, nullptr);
  ::close(pair[1]);
}

}  // namespace
}  // namespace quillon::sip
