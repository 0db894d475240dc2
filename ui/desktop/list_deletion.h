#pragma once

// The standard question before a list deletes anything.

#include <functional>
#include <string>

#include "ui/app/navigator.h"

namespace quillon::ui {

// A modal dialog with the title and message (English, translated when
// shown) and "Cancel" and a destructive "Delete"; answers true only for
// "Delete", false for Cancel and every other way of closing it.
void confirmListDeletion(Navigator& navigator, const std::string& title, const std::string& message,
                         std::function<void(bool)> done);

}  // namespace quillon::ui
