#pragma once

// One pending or finished piece of work whose Result many may wait on.

#include "ui/platform/app_error.h"
#include "ui/platform/async.h"

namespace quillon::ui {

template <class T>
using SharedResult = BasicRequest<T, Result>;

}  // namespace quillon::ui
