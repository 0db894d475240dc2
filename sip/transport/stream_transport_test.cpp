// Stream reads, waits and closes where the far end's view matters: a TLS
// read that has to write first, and what a close or an abort sends.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

// A TLS 1.2 connection between a flow's stream and an in-process server over
// a BIO pair, so that a test decides when the flow's send side is full. The
// stream's socket is one end of a socket pair and is only waited on.
struct TlsPair {
  explicit TlsPair(SipFlow& flow) {
    server_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(server_context, identity.cert);
    SSL_CTX_use_PrivateKey(server_context, identity.key);
    // Renegotiation exists only up to TLS 1.2.
    SSL_CTX_set_max_proto_version(server_context, TLS1_2_VERSION);
    server = SSL_new(server_context);
    flow.stream.tls_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(flow.stream.tls_context, SSL_VERIFY_NONE, nullptr);
    flow.stream.tls = SSL_new(flow.stream.tls_context);
    client = flow.stream.tls;
    BIO_new_bio_pair(&client_bio, 16384, &server_bio, 16384);
    SSL_set_bio(client, client_bio, client_bio);
    SSL_set_bio(server, server_bio, server_bio);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    for (int i = 0; i < 20 && !(SSL_is_init_finished(client) && SSL_is_init_finished(server)); ++i) {
      SSL_do_handshake(client);
      SSL_do_handshake(server);
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0) flow.stream.socket = sockets[0];
  }
  ~TlsPair() {
    SSL_free(server);
    SSL_CTX_free(server_context);
    if (sockets[1] >= 0) ::close(sockets[1]);
  }
  bool ready() const { return SSL_is_init_finished(client) && SSL_is_init_finished(server) && sockets[0] >= 0; }

  ServerIdentity identity;
  SSL_CTX* server_context = nullptr;
  SSL* server = nullptr;
  SSL* client = nullptr;
  BIO* client_bio = nullptr;
  BIO* server_bio = nullptr;
  int sockets[2] = {-1, -1};
};

TEST(StreamRead, RenegotiationThatMustWriteSetsWantWrite) {
  SipFlow flow;
  TlsPair tls(flow);
  ASSERT_TRUE(tls.ready());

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
  ASSERT_EQ(SSL_renegotiate(tls.server), 1);
  SSL_do_handshake(tls.server);
  ASSERT_GT(BIO_ctrl_pending(tls.client_bio), 0u);
  std::vector<char> filler(BIO_ctrl_get_write_guarantee(tls.client_bio), 'x');
  ASSERT_EQ(BIO_write(tls.client_bio, filler.data(), static_cast<int>(filler.size())),
            static_cast<int>(filler.size()));
  ASSERT_EQ(BIO_ctrl_get_write_guarantee(tls.client_bio), 0u);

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

  flow.close_transport();
  EXPECT_FALSE(flow.stream.want_write);
  EXPECT_EQ(flow.stream.tls, nullptr);
  EXPECT_EQ(flow.stream.socket, platform::kInvalidSocket);
}

TEST(StreamClose, NoCloseNotifyIsSent) {
  SipFlow flow;
  TlsPair tls(flow);
  ASSERT_TRUE(tls.ready());
  ASSERT_EQ(BIO_ctrl_pending(tls.server_bio), 0u);
  // Keep our half of the pair alive past the close to see what it wrote.
  BIO_up_ref(tls.client_bio);
  flow.close_transport();
  EXPECT_EQ(BIO_ctrl_pending(tls.server_bio), 0u);
  EXPECT_EQ(flow.stream.tls_context, nullptr);
  BIO_free(tls.client_bio);
  flow.close_transport();  // harmless twice
}

// What the far end of a TCP connection sees after an ordinary close and
// after an abortive one.
TEST(StreamClose, OrderlyCloseAndReset) {
  struct Case {
    bool abort;
    int expected_errno;  // 0: an orderly end of stream
  } kCases[] = {{false, 0}, {true, ECONNRESET}};
  for (const Case& c : kCases) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    SipFlow flow;
    std::string error;
    ASSERT_TRUE(connect_stream(flow, "127.0.0.1", ntohs(address.sin_port), false, "", 0, false, error)) << error;
    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    if (c.abort) flow.abort_transport();
    else flow.close_transport();
    EXPECT_EQ(flow.stream.socket, platform::kInvalidSocket);
    EXPECT_EQ(flow.stream_local_port(), 0);
    EXPECT_TRUE(flow.stream_local_address().empty());
    pollfd wait{peer, POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 2000), 1);
    char byte = 0;
    errno = 0;
    ssize_t n = ::recv(peer, &byte, 1, 0);
    if (c.expected_errno == 0) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, c.expected_errno);
    }
    ::close(peer);
    ::close(listener);
  }
}

}  // namespace
}  // namespace quillon::sip
