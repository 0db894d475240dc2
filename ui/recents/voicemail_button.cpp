#include "ui/recents/voicemail_button.h"

namespace quillon::ui {

VoicemailButtonLook voicemail_button(int64_t unread, bool waiting) {
  VoicemailButtonLook look;
  if (unread >= 1) {
    look.tooltip = "Voicemail, " + std::to_string(unread) + " unread";
  } else {
    look.tooltip = waiting ? "Voicemail, new messages" : "Voicemail";
  }
  // The count shows only while messages wait; zero waiting is a dot.
  if (waiting) look.badge = unread_badge(unread, true);
  return look;
}

}  // namespace quillon::ui
