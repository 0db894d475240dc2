import QtQuick
import Quillon.Controls

// Who the other party of a call is: the name and picture the shell's caller
// lookup finds for the number, else the party's own name, else the number.
// Only the newest lookup's answer counts.
QtObject {
    id: party
    property string number: ""
    property string displayName: ""
    readonly property ContactAvatarState lookup: ContactAvatarState {
        resolver: typeof callContactResolver !== "undefined" ? callContactResolver : null
        number: party.number
    }
    readonly property string shownName: lookup.resolvedName !== "" ? lookup.resolvedName
                                        : displayName !== "" ? displayName : number
    readonly property string avatarName: lookup.resolvedName !== "" ? lookup.resolvedName : displayName
    readonly property url image: lookup.resolvedImage
    // The number under the name, unless it is the name.
    readonly property string numberLine: number !== "" && number !== shownName ? number : ""
}
