/*
 * Asks through the navigator's destructive confirmation and passes its yes or no on; an empty done
 * is skipped.
 */
#include "ui/desktop/list_deletion.h"

namespace quillon::ui {

void confirmListDeletion(Navigator& navigator, const std::string& title, const std::string& message,
                         std::function<void(bool)> done) {
  navigator.confirmDestructive(title, message, "Cancel", "Delete", [done = std::move(done)](bool yes) {
    if (done) done(yes);
  });
}

}  // namespace quillon::ui
