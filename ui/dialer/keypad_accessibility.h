#pragma once

// The keypad's "0" for assistive technology: a button whose long-press
// action appends "+". Qt Quick has no long-press action of its own, so the
// key item gets an accessible interface of ours.

class QObject;

namespace quillon::ui {

// Installs the interface factory after Qt Quick's, so that it is asked first.
// Call it again once a window exists: Qt Quick installs its own then.
void install_keypad_accessibility();
// Gives the key item our interface, also when one was made for it before
// (Qt Quick makes them as items are created while assistive technology runs).
void adopt_zero_key(QObject* item);

// The name of the custom long-press action.
inline constexpr char kLongPressAction[] = "Long press";

}  // namespace quillon::ui
