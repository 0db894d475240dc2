/*
 * Answers a lookup with an empty map, posted so that done runs later.
 */
#include "ui/platform/device_contact_names.h"

#include "ui/platform/async.h"

namespace quillon::ui {

void DeviceContactNames::resolve(const std::vector<std::string>&, std::function<void(Names)> done) {
  post_to_ui([done = std::move(done)] { done({}); });
}

}  // namespace quillon::ui
