import QtQuick
import Quillon.Controls
import Quillon.L10n

// An account's registration state as a pill: the translated label, the SIP
// status code in parentheses when there is one.
StatusPill {
    id: status
    property string stateLabel: ""
    property int code: 0
    label: (L10n.revision >= 0 ? L10n.tr(stateLabel) : stateLabel) + (code > 0 ? " (" + code + ")" : "")
    tone: stateLabel === "Registered" ? StatusPill.Tone.Success
        : stateLabel === "Registering" ? StatusPill.Tone.Pending
        : stateLabel === "Registration failed" ? StatusPill.Tone.Danger : StatusPill.Tone.Neutral
}
