#include "platform/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/known_folders.h"
#include "platform/safe_file.h"
#include "platform/secure_random.h"

namespace quillon::platform {
namespace {

constexpr char kMagic[] = {'Q', 'V', 'D', 'P', 1};
constexpr size_t kMagicSize = sizeof kMagic;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Holds the key and wipes it when it goes.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool read_key_file(const std::string& path, Key& key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // A key that others could read or replace protects nothing.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(kKeySize);
  size_t got = 0;
  while (ok && got < kKeySize) {
    const ssize_t n = read(fd, key.bytes + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

// Creates the key once; when two processes race, link() lets exactly one
// file win and the other reads it.
bool create_key_file(const std::string& path, Key& key) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = path.substr(0, slash);
  std::string error;
  if (!make_folders(folder, 0700, error)) return false;
  if (!secure_random_bytes(key.bytes, kKeySize)) return false;
  std::string temp = folder + "/.qvkeyXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t written = 0;
  while (ok && written < kKeySize) {
    const ssize_t n = write(fd, key.bytes + written, kKeySize - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && link(temp.c_str(), path.c_str()) != 0) {
    const int link_error = errno;  // before unlink can change it
    unlink(temp.c_str());
    // Another process made the key first: use its key.
    return link_error == EEXIST && read_key_file(path, key);
  }
  unlink(temp.c_str());
  return ok;
}

bool load_key(Key& key, bool create) {
  const std::string path = data_protection_key_path();
  if (path.empty()) return false;
  if (read_key_file(path, key)) return true;
  if (!create || access(path.c_str(), F_OK) == 0) return false;
  return create_key_file(path, key);
}

std::string associated_data(const std::string& description, const std::string& entropy) {
  const uint32_t size = static_cast<uint32_t>(description.size());
  std::string aad;
  aad += static_cast<char>(size >> 24);
  aad += static_cast<char>(size >> 16);
  aad += static_cast<char>(size >> 8);
  aad += static_cast<char>(size);
  aad += description;
  aad += entropy;
  return aad;
}

// One AES-256-GCM pass; `encrypt` false checks and strips the tag.
bool gcm(bool encrypt, const Key& key, const unsigned char* nonce, const std::string& aad,
         const unsigned char* in, size_t in_size, unsigned char* out, unsigned char* tag) {
  if (in_size > static_cast<size_t>(INT32_MAX) || aad.size() > static_cast<size_t>(INT32_MAX)) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int len = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.bytes, nonce, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                             static_cast<int>(aad.size())) == 1;
  if (ok && in_size > 0) ok = EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(in_size)) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
  unsigned char final_block[16];
  if (ok) ok = EVP_CipherFinal_ex(ctx, final_block, &len) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

std::string data_protection_key_path() {
  const std::string base = local_app_data_folder();
  if (base.empty()) return "";
  return base + "/quillon/data-protection.key";
}

bool protect_data(const std::string& plain, const std::string& description, const std::string& entropy,
                  std::string& blob) {
  Key key;
  if (!load_key(key, true)) return false;
  std::string out(kMagicSize + kNonceSize + plain.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, kMagic, kMagicSize);
  unsigned char* nonce = bytes + kMagicSize;
  if (!secure_random_bytes(nonce, kNonceSize)) return false;
  unsigned char* body = nonce + kNonceSize;
  if (!gcm(true, key, nonce, associated_data(description, entropy),
           reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), body, body + plain.size())) {
    return false;
  }
  blob.swap(out);
  return true;
}

bool unprotect_data(const std::string& blob, const std::string& description, const std::string& entropy,
                    std::string& plain) {
  if (blob.size() < kMagicSize + kNonceSize + kTagSize || std::memcmp(blob.data(), kMagic, kMagicSize) != 0) {
    return false;
  }
  Key key;
  if (!load_key(key, false)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = bytes + kMagicSize;
  const unsigned char* body = nonce + kNonceSize;
  const size_t body_size = blob.size() - kMagicSize - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  std::memcpy(tag, body + body_size, kTagSize);
  std::string out(body_size, '\0');
  if (!gcm(false, key, nonce, associated_data(description, entropy), body, body_size,
           reinterpret_cast<unsigned char*>(out.data()), tag)) {
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  plain.swap(out);
  return true;
}

}  // namespace quillon::platform
