#include "engines/media/codecs/ilbc_codec.h"

namespace quillon::media {

std::unique_ptr<IlbcCodec> create_ilbc_codec(int /*frame_ms*/) { return nullptr; }

}  // namespace quillon::media
