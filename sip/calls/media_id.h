#pragma once

#include <cstdint>

namespace quillon::sip {

// Process-wide call media number: 1, 2, 3, ... and never 0, also after a
// wrap-around; safe from any thread.
uint32_t next_media_id();

}  // namespace quillon::sip
