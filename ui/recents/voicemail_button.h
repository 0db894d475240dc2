#pragma once

#include <cstdint>
#include <string>

#include "ui/controls/control_rules.h"

namespace quillon::ui {

// The header's voicemail button: its tooltip (English source text) and badge.
struct VoicemailButtonLook {
  std::string tooltip;
  BadgeLook badge;
};
VoicemailButtonLook voicemail_button(int64_t unread, bool waiting);

}  // namespace quillon::ui
