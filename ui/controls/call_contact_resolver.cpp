/*
 * Raises the revision before each changed(), so that listeners comparing revisions see a new one.
 */
#include "ui/controls/call_contact_resolver.h"

namespace quillon::ui {

void CallContactResolver::set_lookup(Lookup lookup) {
  lookup_ = std::move(lookup);
  ++revision_;
  emit changed();
}

void CallContactResolver::bump_revision() {
  ++revision_;
  emit changed();
}

}  // namespace quillon::ui
