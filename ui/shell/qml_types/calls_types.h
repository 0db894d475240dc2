/*
 * Makes the call states known to QML as types, so that a view can declare a property of one
 * without being able to create it. Each struct is an empty carrier for macros: QML_FOREIGN points
 * the registration at the real class, and the element takes that class's name rather than the
 * struct's. The structs do not depend on one another, so their order is free.
 */
#pragma once

// The call screens' states and the states they hand out, declared to the
// shell's QML module by type (their classes live in a library below the
// module); only C++ makes them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/call_devices_dialog_state.h"
#include "ui/calls/screens/call_encryption_indicator.h"
#include "ui/calls/screens/call_outcome_dialog_state.h"
#include "ui/calls/screens/call_statistics_screen_state.h"
#include "ui/calls/screens/call_transfer_state.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/calls/screens/incoming_call_screen_state.h"

namespace quillon::ui::shell_qml {

struct ActiveCallScreenStateType {
  // Makes moc process the struct; without it the QML macros below would register nothing.
  Q_GADGET
  QML_FOREIGN(quillon::ui::ActiveCallScreenState)
  QML_NAMED_ELEMENT(ActiveCallScreenState)
  QML_UNCREATABLE("Made by the shell for the call page.")
};

// The reason text names two makers, so a view given this type may be serving the call page or a
// waiting call.
struct IncomingCallScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::IncomingCallScreenState)
  QML_NAMED_ELEMENT(IncomingCallScreenState)
  QML_UNCREATABLE("Made by the shell for the call page, or by the call screen for a waiting call.")
};

struct CallTransferStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::CallTransferState)
  QML_NAMED_ELEMENT(CallTransferState)
  QML_UNCREATABLE("Made by the call screen's state.")
};

// No include above bears this class's name, yet one of them has to bring in its full definition,
// because the registration uses the class's meta-object. Keep that in mind when trimming includes.
struct ZrtpVerificationStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ZrtpVerificationState)
  QML_NAMED_ELEMENT(ZrtpVerificationState)
  QML_UNCREATABLE("Made by the call screen's state.")
};

struct CallDevicesDialogStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::CallDevicesDialogState)
  QML_NAMED_ELEMENT(CallDevicesDialogState)
  QML_UNCREATABLE("Made by the call screen's state as its dialog opens.")
};

struct CallStatisticsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::CallStatisticsScreenState)
  QML_NAMED_ELEMENT(CallStatisticsScreenState)
  QML_UNCREATABLE("Made with the statistics page's route.")
};

struct ConferenceRosterScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ConferenceRosterScreenState)
  QML_NAMED_ELEMENT(ConferenceRosterScreenState)
  QML_UNCREATABLE("Made by the call screen's state with the roster's route.")
};

struct CallOutcomeDialogStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::CallOutcomeDialogState)
  QML_NAMED_ELEMENT(CallOutcomeDialogState)
  QML_UNCREATABLE("Made by the shell with the wrap-up dialog's route.")
};

}  // namespace quillon::ui::shell_qml
