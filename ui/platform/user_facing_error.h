#pragma once

#include <string>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kDefaultErrorFallback[] = "Please try again. If the problem continues, contact support.";

// Any failure as an English sentence that may be shown (after tr): known
// channel codes by table, a plain platform message trimmed, attachment
// errors by their own message, and the fallback for everything else or for
// a message that looks technical.
std::string userFacingError(const AppError& error, const std::string& fallback = kDefaultErrorFallback);

}  // namespace quillon::ui
