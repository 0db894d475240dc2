import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The frame of every settings page: a title bar with the title, the back
// button where the workspace wants one, an optional leading text button and
// one optional trailing action, over the body, on the page background. The
// title is shown as passed: the creator translates it.
Rectangle {
    id: scaffold
    property string title: ""
    // The stack the page was pushed on; a page without one (a tab) has no way back.
    property var navigator: null
    property string leadingText: ""
    property bool leadingEnabled: true
    property var onLeading: null
    // Replaces the back button's pop when set.
    property var onBack: null
    // The trailing action, made in the title bar.
    property Component action: null
    default property alias body: content.data
    // A leading button takes the back button's place, as a bar's leading
    // control does: a page with "Cancel" has no back arrow beside it.
    readonly property bool backShown: navigator !== null && navigator !== undefined && leadingText === "" && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
    color: Theme.colors.background

    Rectangle {
        id: bar
        objectName: "pageTitleBar"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        // A title too long for one line wraps (up to three); the bar grows.
        height: Math.max(56, titleText.implicitHeight + 24)
        color: Theme.colors.background
        Row {
            id: leading
            anchors {
                left: parent.left
                leftMargin: 8
                verticalCenter: parent.verticalCenter
            }
            spacing: 4
            AccessibleAction {
                objectName: "pageBackButton"
                visible: scaffold.backShown
                width: 40
                height: 40
                label: "Back"
                onTap: function () {
                    if (typeof scaffold.onBack === "function")
                        scaffold.onBack();
                    else
                        scaffold.navigator.pop();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    color: Theme.colors.icon
                }
            }
            Button {
                objectName: "pageLeadingButton"
                visible: scaffold.leadingText !== ""
                flat: true
                text: scaffold.leadingText
                enabled: scaffold.leadingEnabled && typeof scaffold.onLeading === "function"
                palette.windowText: Theme.brand.accent
                palette.buttonText: Theme.brand.accent
                // Through a local: the linter takes a var property for no function.
                onClicked: {
                    const leading = scaffold.onLeading;
                    leading();
                }
            }
        }
        Text {
            id: titleText
            objectName: "pageTitle"
            anchors {
                left: leading.width > 0 ? leading.right : parent.left
                leftMargin: leading.width > 0 ? 8 : 16
                right: actionLoader.left
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            text: scaffold.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 3
            font.pixelSize: Theme.sizes.barTitleSize
            font.weight: Theme.sizes.barTitleWeight
            color: Theme.colors.textTitle
        }
        Loader {
            id: actionLoader
            objectName: "pageAction"
            anchors {
                right: parent.right
                rightMargin: Theme.sizes.barActionsPadding
                verticalCenter: parent.verticalCenter
            }
            sourceComponent: scaffold.action
        }
    }
    Item {
        id: content
        objectName: "pageBody"
        anchors {
            left: parent.left
            right: parent.right
            top: bar.bottom
            bottom: parent.bottom
        }
    }
}
