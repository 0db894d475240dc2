#pragma once

// The media player of the desktop: Qt Multimedia over the system's audio
// outputs (an output's name is its device id; "auto" follows the default).

#include <memory>

#include "ui/platform/media_recording_playback.h"

namespace quillon::ui {

std::unique_ptr<MediaPlayer> make_qt_media_player();

}  // namespace quillon::ui
