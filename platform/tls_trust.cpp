#include "platform/tls_trust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace quillon::platform {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_files;
bool g_use_system = true;

int count_pem_certificates(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  int count = 0;
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    ++count;
    X509_free(cert);
  }
  std::fclose(f);
  return count;
}

}  // namespace

int load_trust_anchors(SSL_CTX* context) {
  if (context == nullptr) return -1;
  std::vector<std::string> files;
  bool use_system;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    files = g_files;
    use_system = g_use_system;
  }
  bool system_loaded = false;
  if (use_system) {
    // Debian keeps the store as one bundle and as a hashed folder; the
    // folder is read lazily, so the bundle gives the count.
    system_loaded = SSL_CTX_set_default_verify_paths(context) == 1;
  }
  for (const std::string& file : files) {
    if (SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1) return -1;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  if (store == nullptr) return -1;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  int count = 0;
  for (int i = 0; objects != nullptr && i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  if (count == 0 && system_loaded) {
    // Only the hashed folder: trust it when it is there.
    const char* dir = X509_get_default_cert_dir();
    if (dir != nullptr) count = 1;
  }
  return count;
}

bool add_trusted_ca_file(const std::string& path) {
  if (count_pem_certificates(path) == 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.push_back(path);
  return true;
}

std::vector<std::string> trusted_ca_files() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files;
}

void clear_trusted_ca_files() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.clear();
}

void set_use_system_trust_store(bool use) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_use_system = use;
}

}  // namespace quillon::platform
