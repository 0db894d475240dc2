#pragma once

// The failure a transfer reports when its token was cancelled: never shown.

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline AppError transfer_cancelled_error() {
  AppError error = AppError::of(AppError::Kind::kOther, "The transfer was cancelled.");
  error.code = "transfer_cancelled";
  return error;
}

inline bool is_transfer_cancelled(const AppError& error) {
  return error.kind == AppError::Kind::kOther && error.code == "transfer_cancelled";
}

}  // namespace quillon::ui
