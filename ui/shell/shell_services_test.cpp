#include "ui/shell/shell_services.h"

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

TEST(ShellServices, TheShellRunsAndStopsPortalUsageDelivery) {
  ShellFixture f;
  f.services = ShellServices::standard(*f.deps);
  f.services.heartbeat = [](auto done) { done(Ok{}); };
  f.channel.table().set_reply("sipSimple", MethodReply::success(Value(R"({"reports":[]})")));
  f.start();
  EXPECT_TRUE(f.deps->portalUsage().running());
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("sipSimple") >= 1; }));
  const auto command = f.channel.table().calls();
  bool asked = false;
  for (const auto& c : command) {
    if (c.call.method == "sipSimple") asked = asked || c.call.arguments == Value(R"({"op":"portalUsagePending"})");
  }
  EXPECT_TRUE(asked);
  ASSERT_TRUE(wait_for([&] {
    const size_t before = f.channel.table().count("sipSimple");
    f.services.portalUsageFlush();
    return f.channel.table().count("sipSimple") > before;
  }));
  f.shell->dispose();
  EXPECT_FALSE(f.deps->portalUsage().running());
}

}  // namespace
}  // namespace quillon::ui
