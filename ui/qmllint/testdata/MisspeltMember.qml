import QtQuick
import Quillon.Shell

// A view that misreads its state: the lint test expects qmllint to name it.
Item {
    required property RecentsScreenState recents
    readonly property bool shown: recents.listStat === "rows"
}
