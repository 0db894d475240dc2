#pragma once

// AccessibleAction for assistive technology. Qt Quick's own node for an item
// reads enabled and offers its press whatever the item's state, and has no
// long-press action, so these items get an accessible interface of ours.

class QObject;

namespace quillon::ui {

// Installs the interface factory after Qt Quick's, so that it is asked first.
// Qt Quick installs its own with the first window.
void install_action_accessibility();
// Gives the item our interface, also when one was made for it before (Qt
// Quick makes them as items are created while assistive technology runs).
void adopt_accessible_action(QObject* item);

// The name of the custom long-press action.
inline constexpr char kLongPressAction[] = "Long press";

}  // namespace quillon::ui
