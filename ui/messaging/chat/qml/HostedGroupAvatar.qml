import QtQuick
import Quillon.Controls
import Quillon.Shell

// A hosted group's avatar from its members: the group's initials when only
// the user is in it, one member, or up to three overlapped.
Item {
    id: root
    objectName: "hostedGroupAvatar"
    // None: the group's initials.
    property ChatAvatarRules rules: null
    property string title: ""
    // Members as the chat's rules make them (chat_member_look).
    property var members: []
    property string ownExtensionId: ""
    property real diameter: 50
    readonly property var look: rules ? rules.group(members, ownExtensionId, diameter) : ({
            "kind": "group",
            "diameter": diameter,
            "radius": diameter / 2,
            "initialsSize": 0,
            "members": []
        })
    readonly property var shown: look.members || []
    // The shared row sizes each avatar's ring by its diameter: rings that hug
    // the smaller avatars keep the row about the group's size.
    readonly property real ring: 2 * (look.radius || 0) + 4
    width: look.kind === "overlapped" && overlapped.item ? Math.max(look.diameter, overlapped.item.implicitWidth) : look.diameter
    height: look.diameter
    Accessible.ignored: true

    ContactAvatar {
        objectName: "groupAvatarInitials"
        anchors.centerIn: parent
        visible: root.look.kind === "group"
        group: true
        name: root.title
        radius: root.look.radius
    }
    ContactAvatar {
        objectName: "groupAvatarSingle"
        anchors.centerIn: parent
        visible: root.look.kind === "single"
        readonly property var member: root.shown.length > 0 ? root.shown[0] : ({})
        name: member.name || ""
        imageUrl: member.image || ""
        number: member.number || ""
        radius: root.look.radius
    }
    Loader {
        id: overlapped
        objectName: "groupAvatarOverlapped"
        anchors.centerIn: parent
        active: root.look.kind === "overlapped"
        visible: active
        // Rebuilt when the count changes: the row takes its avatars once.
        sourceComponent: root.shown.length === 3 ? three : two
    }
    component MemberAvatar: ContactAvatar {
        property var look: ({})
        property int index: 0
        objectName: "groupAvatarMember" + index
        readonly property var member: look.members && index < look.members.length ? look.members[index] : ({})
        name: member.name || ""
        imageUrl: member.image || ""
        number: member.number || ""
        radius: look.radius || 0
        // Sizes other than the list's give none: the body text would fill
        // the whole uncovered part of a circle this small.
        initialsFontSize: look.initialsSize || Math.round(0.8 * (look.radius || 0))
        // The next ring covers this one's right third: the initials sit in
        // what is left of it, not under the next avatar.
        initialsOffset: look.members && index < look.members.length - 1 ? 1 - root.ring / 6 : 0
    }
    Component {
        id: two
        OverlappingAvatars {
            diameter: root.ring
            avatars: [
                MemberAvatar {
                    look: root.look
                    index: 0
                },
                MemberAvatar {
                    look: root.look
                    index: 1
                }
            ]
        }
    }
    Component {
        id: three
        OverlappingAvatars {
            diameter: root.ring
            avatars: [
                MemberAvatar {
                    look: root.look
                    index: 0
                },
                MemberAvatar {
                    look: root.look
                    index: 1
                },
                MemberAvatar {
                    look: root.look
                    index: 2
                }
            ]
        }
    }
}
