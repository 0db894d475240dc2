#pragma once

// The local conference with the media engine's mixer. Header-only so that
// call control itself does not link the media engine.

#include <memory>

#include "engines/media/session/qv_owned_media.h"
#include "sip/calls/local_conference.h"

namespace quillon::sip {

// The media engine's one audio conference (an empty list clears it).
inline SharedLocalConference::Mixer media_audio_conference() {
  return [](const std::vector<int32_t>& media_ids) {
    return qv_owned_media_set_audio_conference(media_ids.empty() ? nullptr : media_ids.data(), media_ids.size()) == 0;
  };
}

inline std::shared_ptr<SharedLocalConference> make_shared_local_conference(ConferenceCallback on_participants) {
  return make_shared_local_conference(std::move(on_participants), media_audio_conference());
}

}  // namespace quillon::sip
