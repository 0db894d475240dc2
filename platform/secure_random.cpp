#include "platform/secure_random.h"

#include <climits>

#include <openssl/rand.h>

namespace quillon::platform {

bool secure_random_bytes(uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (out == nullptr || size > static_cast<size_t>(INT_MAX)) return false;
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace quillon::platform
