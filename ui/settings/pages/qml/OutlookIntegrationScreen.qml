import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// Whether the classic Outlook companion is installed and on, and the way to
// its settings. Read again whenever the app comes back to the foreground.
// Its texts are shown as written.
PageScaffold {
    id: page
    objectName: "OutlookIntegrationScreen"
    property int pageId: 0
    property var args: ({})
    required property OutlookIntegrationState outlook
    title: "Outlook integration"
    Component.onCompleted: outlook.start()
    Component.onDestruction: outlook.dispose()

    Flickable {
        id: list
        objectName: "outlookList"
        anchors.fill: parent
        clip: true
        contentHeight: column.height + 32
        Column {
            id: column
            x: 16
            y: 8
            width: list.width - 32
            spacing: 12
            Heading {
                text: "Classic Outlook"
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Start audio or video calls, open an instant message, and see contact presence from Outlook contact cards. Available actions depend on your account settings and mapped SIP, XMPP or Hosted contacts. Keep this app running and registered. Import Outlook contacts, including their email addresses, from Contacts → Import to match contact cards to phone numbers."
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textPrimary
            }
            ProgressBar {
                objectName: "outlookLoading"
                width: parent.width
                visible: page.outlook.loading
                indeterminate: true
            }
            Text {
                objectName: "outlookState"
                width: parent.width
                visible: !page.outlook.loading
                wrapMode: Text.Wrap
                text: page.outlook.stateText
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.colors.textPrimary
            }
            Text {
                objectName: "outlookMessage"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                text: page.outlook.message
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.scheme.error
            }
            Row {
                spacing: 12
                BrandButton {
                    objectName: "outlookConfigure"
                    text: "Configure Outlook"
                    enabled: page.outlook.installed
                    onClicked: page.outlook.configure()
                }
                Button {
                    objectName: "outlookRefresh"
                    flat: true
                    text: "Refresh"
                    // A flat button draws its text in the window text colour.
                    palette.windowText: Theme.brand.accent
                    palette.buttonText: Theme.brand.accent
                    onClicked: page.outlook.refresh()
                }
            }
            Heading {
                topPadding: 12
                text: "New Outlook and Outlook on the web"
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Use the Call with Quillon or Call with Brevant add-in installed by your Microsoft 365 administrator. New Outlook does not load classic Office presence providers or expose local contacts through this integration."
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textPrimary
            }
        }
    }

    // A heading wraps in a narrow window rather than run past its edge.
    component Heading: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.colors.textTitle
    }
}
