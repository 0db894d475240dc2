#pragma once

// Trust anchors for TLS clients: the system trust store, plus the CA files
// that tests (or an administrator) add for this process.

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace quillon::platform {

// Loads the system trust store (SSL_CTX_set_default_verify_paths) and every
// extra CA file added below into the context. Returns the number of
// certificates the context's store then holds, or -1 when loading failed.
// A system store kept only as a hashed directory counts as present.
int load_trust_anchors(SSL_CTX* context);

// Adds a PEM file of CA certificates trusted by every later
// load_trust_anchors call of this process. False when the file holds none.
bool add_trusted_ca_file(const std::string& path);
// The added files, in the order they were added.
std::vector<std::string> trusted_ca_files();
// Forgets the added files.
void clear_trusted_ca_files();
// Whether to load the system store too (default true); tests turn it off to
// check that an unknown CA is refused whatever the system trusts.
void set_use_system_trust_store(bool use);

}  // namespace quillon::platform
