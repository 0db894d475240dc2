#pragma once

// The notification identity of the program: a desktop entry named after
// the identity in the user's applications folder, which notification
// servers find through the "desktop-entry" hint. Written at the first
// notification of every run; there is never a package identity here.

#include <string>
#include <vector>

namespace quillon::host {

// "<XDG data>/applications/<identity>.desktop".
std::string toast_identity_path(const std::string& identity);

// Writes (replaces) the desktop entry with Name, Exec and Icon. False with
// an error name (such as "EACCES") when any step fails.
bool register_toast_identity(const std::string& identity, const std::string& executable, const std::string& icon,
                             std::string& error);

// A desktop entry's Exec value naming one program without arguments.
std::string desktop_exec_value(const std::string& program);

// The entry that hands a dial or provisioning link clicked in another
// program to "<executable> <link>", whose start forwards it to the running
// instance. Hidden from menus: the identity's entry is the one shown.
// Provisioning links over https are not claimed (that would take every
// https link).
inline constexpr char kLinkHandlerEntry[] = "QuillonLtd.BrevantPellidor.Links";

// Writes (replaces) "<XDG data>/applications/<kLinkHandlerEntry>.desktop"
// and adds it to the "[Added Associations]" of "<XDG config>/mimeapps.list"
// for each scheme, leaving the user's defaults alone. False with an error
// name when any step fails.
bool register_link_handler(const std::string& executable, const std::string& icon, std::string& error);

// text (a mimeapps.list) with desktop_id added to each type's list under
// "[Added Associations]"; every other line kept.
std::string with_added_associations(const std::string& text, const std::string& desktop_id,
                                    const std::vector<std::string>& types);

}  // namespace quillon::host
