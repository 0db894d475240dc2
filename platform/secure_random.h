#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::platform {

// Fills `out` with `size` bytes from the cryptographic random generator.
// Returns false (and leaves `out` unspecified) when the generator fails.
bool secure_random_bytes(uint8_t* out, size_t size);

}  // namespace quillon::platform
