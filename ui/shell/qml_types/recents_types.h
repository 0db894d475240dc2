#pragma once

// The recents states the shell's views declare by type. Their classes live
// in a library below this QML module, so each is registered here as a
// foreign type under its own name; only C++ makes them.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/recents/presence_status_screen_state.h"
#include "ui/recents/recent_detail_state.h"
#include "ui/recents/recents_screen_state.h"
#include "ui/recents/recording_player_state.h"
#include "ui/recents/voice_messages_screen_state.h"

namespace quillon::ui::shell_qml {

struct RecentsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RecentsScreenState)
  QML_NAMED_ELEMENT(RecentsScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

struct RecentDetailStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RecentDetailState)
  QML_NAMED_ELEMENT(RecentDetailState)
  QML_UNCREATABLE("Made by the recents list for its detail page.")
};

struct RecordingPlayerStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RecordingPlayerState)
  QML_NAMED_ELEMENT(RecordingPlayerState)
  QML_UNCREATABLE("Made by the recent detail for each recording.")
};

struct VoiceMessagesScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::VoiceMessagesScreenState)
  QML_NAMED_ELEMENT(VoiceMessagesScreenState)
  QML_UNCREATABLE("Made by the shell for the voicemail page.")
};

struct PresenceStatusScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::PresenceStatusScreenState)
  QML_NAMED_ELEMENT(PresenceStatusScreenState)
  QML_UNCREATABLE("Made by the shell for the status dialog.")
};

}  // namespace quillon::ui::shell_qml
