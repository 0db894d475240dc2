#pragma once

// A failure of UI work in the terms of the app's error texts.

#include "ui/platform/app_error.h"
#include "ui/platform/async.h"

namespace quillon::ui {

inline AppError app_error(const UiError& e) {
  switch (e.kind) {
    case UiError::Kind::kPlatform: return AppError::platform(e.code, e.message);
    case UiError::Kind::kFormat: return AppError::of(AppError::Kind::kFormat, e.message);
    case UiError::Kind::kMissingHandler: return AppError::of(AppError::Kind::kMissingHandler, e.message);
    case UiError::Kind::kArgument: return AppError::of(AppError::Kind::kArgument, e.message);
    case UiError::Kind::kState: break;
  }
  return AppError::of(AppError::Kind::kOther, e.message);
}

}  // namespace quillon::ui
