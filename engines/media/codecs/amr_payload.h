#pragma once

// RFC 4867 single-frame RTP payloads for AMR and AMR-WB, converted from and to
// the storage frame format the coders speak (header byte FT << 3 | Q << 2,
// then the speech bits). No mode request is ever sent (CMR 15).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::media {

// Speech bits of frame type `ft`, or -1 for a frame type that is refused.
int amr_frame_bits(bool wideband, int ft);

// Wraps one storage frame (as an encoder wrote it) into an RTP payload.
// False when the frame's length or frame type is not acceptable.
bool amr_storage_to_payload(bool wideband, bool octet_aligned, const uint8_t* frame,
                            size_t length, std::vector<uint8_t>& payload);

// Unwraps one RTP payload into a storage frame. `good` is the frame's Q bit.
// False for a malformed payload, more than one frame, or a refused type.
bool amr_payload_to_storage(bool wideband, bool octet_aligned, const uint8_t* payload,
                            size_t length, std::vector<uint8_t>& frame, bool& good);

}  // namespace quillon::media
