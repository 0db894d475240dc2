import QtQuick

// A page of another part of the UI, until that part lands.
PlaceholderScreen { title: "XmppAccountScreen" }
