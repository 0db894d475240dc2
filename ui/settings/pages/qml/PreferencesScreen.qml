import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The preferences page: the ways to devices, Outlook, alerts, QoS, do not
// disturb and shortcut keys, the SIP log switch, the theme (applied at once)
// and the language (applied by Save).
PageScaffold {
    id: page
    objectName: "PreferencesScreen"
    property int pageId: 0
    property var args: ({})
    // Made by the page: its state takes the theme and language controllers
    // from the application's reset scope, which only the views see. None
    // outside the app, or once its shell is gone.
    property PreferencesScreenState prefs: typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makePreferencesState(typeof appResetScope !== "undefined" ? appResetScope : null) : null
    readonly property bool loading: prefs ? prefs.loading : true
    title: L10n.revision >= 0 ? L10n.tr("Preferences") : ""
    Component.onCompleted: if (prefs)
        prefs.start()
    Component.onDestruction: if (prefs)
        prefs.dispose()
    Connections {
        target: page.prefs
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            running: page.prefs !== null && page.prefs.saving
            enabled: page.prefs !== null && !page.prefs.loading && !page.prefs.saving
            onTap: function () {
                page.prefs.save();
            }
        }
    }

    BusyIndicator {
        objectName: "preferencesLoading"
        anchors.centerIn: parent
        visible: page.loading
        running: visible
    }
    Flickable {
        id: list
        objectName: "preferencesList"
        anchors.fill: parent
        visible: !page.loading
        clip: true
        contentHeight: column.height + 16
        Column {
            id: column
            width: list.width
            NavigationRow {
                objectName: "preferencesRow-devices"
                title: "Devices"
                onOpen: function () {
                    page.prefs.open("devices");
                }
            }
            NavigationRow {
                objectName: "preferencesRow-outlook"
                title: "Outlook integration"
                onOpen: function () {
                    page.prefs.open("outlook");
                }
            }
            SwitchRow {
                objectName: "preferencesSipLog"
                title: L10n.revision >= 0 ? L10n.tr("Enable log") : ""
                value: page.prefs ? page.prefs.sipLog : false
                onChange: function (on) {
                    page.prefs.setSipLog(on);
                }
            }
            Column {
                x: 16
                width: parent.width - 32
                spacing: 4
                topPadding: 8
                bottomPadding: 8
                Text {
                    text: L10n.revision >= 0 ? L10n.tr("Appearance") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                SettingsDropDown {
                    id: appearance
                    objectName: "preferencesAppearance"
                    width: parent.width
                    model: page.prefs ? page.prefs.appearanceItems : null
                    textRole: "label"
                    valueRole: "value"
                    // The labels are English: shown in the current language.
                    displayText: L10n.revision >= 0 && currentIndex >= 0 ? L10n.tr(currentText) : ""
                    enabled: page.prefs !== null && !page.prefs.appearanceManaged
                    currentIndex: page.prefs ? indexOfValue(page.prefs.appearance) : -1
                    Accessible.name: L10n.revision >= 0 ? L10n.tr("Appearance") : ""
                    delegate: ItemDelegate {
                        id: appearanceItem
                        required property string label
                        required property int index
                        width: appearance.width
                        highlighted: appearance.highlightedIndex === index
                        text: L10n.revision >= 0 ? L10n.tr(label) : ""
                        contentItem: Text {
                            text: appearanceItem.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                    }
                    onActivated: function (index) {
                        const item = model.get(index);
                        currentIndex = Qt.binding(function () {
                                return page.prefs ? indexOfValue(page.prefs.appearance) : -1;
                            });
                        if (item.value !== undefined)
                            page.prefs.selectAppearance(item.value);
                    }
                }
                Text {
                    objectName: "preferencesAppearanceManaged"
                    visible: page.prefs !== null && page.prefs.appearanceManaged
                    text: L10n.revision >= 0 ? L10n.tr("Managed by your provider") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Text {
                    topPadding: 8
                    text: L10n.revision >= 0 ? L10n.tr("Language") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                SettingsDropDown {
                    id: language
                    objectName: "preferencesLanguage"
                    width: parent.width
                    model: L10n.revision >= 0 && page.prefs ? page.prefs.languageItems() : []
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: page.prefs ? indexOfValue(page.prefs.language) : -1
                    Accessible.name: L10n.revision >= 0 ? L10n.tr("Language") : ""
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: language.width
                        highlighted: language.highlightedIndex === index
                        contentItem: Text {
                            text: modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: Theme.colors.textPrimary
                        }
                    }
                    onActivated: function (index) {
                        const item = model[index];
                        currentIndex = Qt.binding(function () {
                                return page.prefs ? indexOfValue(page.prefs.language) : -1;
                            });
                        if (item)
                            page.prefs.setLanguage(item.value);
                    }
                }
            }
            NavigationRow {
                objectName: "preferencesRow-alerts"
                title: L10n.revision >= 0 ? L10n.tr("Alerts and sounds") : ""
                onOpen: function () {
                    page.prefs.open("alerts");
                }
            }
            NavigationRow {
                objectName: "preferencesRow-qos"
                title: L10n.revision >= 0 ? L10n.tr("QoS settings") : ""
                onOpen: function () {
                    page.prefs.open("qos");
                }
            }
            NavigationRow {
                objectName: "preferencesRow-dnd"
                title: L10n.revision >= 0 ? L10n.tr("Do Not Disturb") : ""
                onOpen: function () {
                    page.prefs.open("dnd");
                }
            }
            NavigationRow {
                objectName: "preferencesRow-shortcuts"
                title: L10n.revision >= 0 ? L10n.tr("Shortcut keys") : ""
                onOpen: function () {
                    page.prefs.open("shortcuts");
                }
            }
        }
    }
}
