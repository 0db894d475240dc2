#include "platform/tls_trust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quillon::platform {
namespace {

struct Context {
  Context() : ctx(SSL_CTX_new(TLS_client_method())) {}
  ~Context() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx;
};

TEST(TlsTrust, SystemStoreAndAddedFiles) {
  clear_trusted_ca_files();
  set_use_system_trust_store(true);
  {
    Context c;
    EXPECT_GT(load_trust_anchors(c.ctx), 0);
  }
  set_use_system_trust_store(false);
  {
    Context c;
    EXPECT_EQ(load_trust_anchors(c.ctx), 0);
  }
  std::filesystem::path junk = std::filesystem::temp_directory_path() / "quillon-not-a-ca.pem";
  std::ofstream(junk) << "not a certificate\n";
  EXPECT_FALSE(add_trusted_ca_file(junk.string()));
  EXPECT_FALSE(add_trusted_ca_file("/nonexistent/ca.pem"));
  std::filesystem::remove(junk);
  // One certificate of the system bundle, added on its own.
  const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
  if (std::filesystem::exists(bundle)) {
    ASSERT_TRUE(add_trusted_ca_file(bundle));
    Context c;
    EXPECT_GT(load_trust_anchors(c.ctx), 0);
  }
  clear_trusted_ca_files();
  set_use_system_trust_store(true);
  EXPECT_EQ(load_trust_anchors(nullptr), -1);
}

}  // namespace
}  // namespace quillon::platform
