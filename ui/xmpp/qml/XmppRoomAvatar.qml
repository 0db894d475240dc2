import QtQuick
import Quillon.Controls
import Quillon.Xmpp

// A room's picture from the people who speak in it: the group icon, one
// speaker's avatar, or up to three overlapping ones.
Item {
    id: root
    objectName: "xmppRoomAvatar"
    property string name: ""
    property string ownNick: ""
    property var participants: []
    property var roster: []
    property real size: 48
    readonly property var look: XmppRoomAvatarRules.look(participants || [], ownNick, roster || [], size)
    readonly property var people: look.people
    implicitWidth: people.length >= 2 ? overlap.implicitWidth : look.diameter
    implicitHeight: look.diameter
    width: implicitWidth
    height: implicitHeight

    ContactAvatar {
        objectName: "roomGroupAvatar"
        visible: root.people.length === 0
        name: root.name
        group: true
        radius: root.look.diameter / 2
    }
    ContactAvatar {
        objectName: "roomSpeakerAvatar"
        visible: root.people.length === 1
        name: root.people.length === 1 ? root.people[0].name : ""
        image: root.people.length === 1 ? root.people[0].image : ""
        radius: root.look.diameter / 2
    }
    // Each a third of the diameter over the one before, as OverlappingAvatars lays them out.
    Item {
        id: overlap
        objectName: "roomOverlappingAvatars"
        visible: root.people.length >= 2
        readonly property real d: root.look.diameter
        implicitWidth: root.people.length === 0 ? 0 : d + (root.people.length - 1) * d * 2 / 3
        height: d
        Repeater {
            model: root.people.length >= 2 ? root.people : []
            Rectangle {
                required property var modelData
                required property int index
                x: index * overlap.d * 2 / 3
                z: index
                width: overlap.d
                height: overlap.d
                radius: overlap.d / 2
                color: ControlColors.surface
                ContactAvatar {
                    objectName: "roomParticipantAvatar"
                    anchors.centerIn: parent
                    name: parent.modelData.name
                    image: parent.modelData.image
                    radius: 0.28 * root.look.diameter
                    initialsFontSize: root.look.initialsSize
                }
            }
        }
    }
}
