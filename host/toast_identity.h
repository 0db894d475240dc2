#pragma once

// The notification identity of the program: a desktop entry named after
// the identity in the user's applications folder, which notification
// servers find through the "desktop-entry" hint. Written at the first
// notification of every run; there is never a package identity here.

#include <string>

namespace quillon::host {

// "<XDG data>/applications/<identity>.desktop".
std::string toast_identity_path(const std::string& identity);

// Writes (replaces) the desktop entry with Name, Exec and Icon. False with
// an error name (such as "EACCES") when any step fails.
bool register_toast_identity(const std::string& identity, const std::string& executable, const std::string& icon,
                             std::string& error);

// A desktop entry's Exec value naming one program without arguments.
std::string desktop_exec_value(const std::string& program);

}  // namespace quillon::host
