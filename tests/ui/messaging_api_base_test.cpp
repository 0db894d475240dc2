// The UI enrols with the default messaging API base, and the native runtime
// accepts an enrolment result only for its own copy of it: the two must agree.

#include <gtest/gtest.h>

#include <string>

#include "sip/simple/messaging_constants.h"
#include "ui/messaging/byo/byo_messaging_service.h"

namespace {

TEST(MessagingApiBase, TheUiAndTheNativeRuntimeNameTheSameBase) {
  EXPECT_EQ(std::string(quillon::ui::kDefaultMessagingApiBase), std::string(quillon::sip::kProviderMessagingUrl));
  EXPECT_EQ(quillon::ui::ByoMessagingService::Options{}.api_base, quillon::sip::kProviderMessagingUrl);
}

}  // namespace
