#include "host/launch_links.h"

#include <gtest/gtest.h>

namespace quillon::host {
namespace {

struct LinkCase {
  std::string link;
  bool dial;
  bool provisioning;
};

TEST(LaunchLinks, TestsTable) {
  const std::string long_tail(32768 - 4, '1');
  const LinkCase cases[] = {
      {"tel:100", true, false},
      {"TEL:100", true, false},
      {"SiP:bob@example.com", true, false},
      {"sips:bob@example.com", true, false},
      {"callto:100", true, false},
      {"brevant-call:100", true, false},
      {"tel100", false, false},
      {"tel :100", false, false},
      {" tel:100", false, false},
      {"tel:" + long_tail, true, false},          // 32,768 bytes
      {"tel:" + long_tail + "1", false, false},   // 32,769 bytes
      {"tel:1\r", false, false},
      {"tel:1\n2", false, false},
      {std::string("tel:1\0" "2", 7), false, false},
      {"", false, false},
      {"bvteams:abc", false, true},
      {"BVLOC:abc", false, true},
      {"bVsC:abc", false, true},
      {"https://x.example/provision/v2/abc", false, true},
      {"HTTPS://x.example/provision/v2/abc", false, true},
      {"http://x.example/provision/v2/abc", false, false},
      {"https://x.example/Provision/v2/abc", false, false},
      {"https:/provision/v2/", false, true},   // 20 bytes
      {"https://example.com/", false, false},
      {"mailto:a@b", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 60));
    EXPECT_EQ(is_dial_link(c.link), c.dial);
    EXPECT_EQ(is_provisioning_link(c.link), c.provisioning);
  }
}

TEST(LaunchLinks, WallboardOnlyForTheExactArgument) {
  EXPECT_TRUE(is_wallboard({"tel:1", "--wallboard-window"}));
  EXPECT_FALSE(is_wallboard({"--Wallboard-Window"}));
  EXPECT_FALSE(is_wallboard({"--wallboard-window=1"}));
  EXPECT_FALSE(is_wallboard({}));
}

TEST(LaunchLinks, ArgumentsThatAreNotUtf8BecomeEmpty) {
  const char* argv[] = {"Pellidor", "tel:1", "bad\xff", "caf\xc3\xa9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                        "\xe2\x82"};
  const auto args = arguments_from_argv(8, argv);
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0], "tel:1");
  EXPECT_EQ(args[1], "");
  EXPECT_EQ(args[2], "caf\xc3\xa9");
  EXPECT_EQ(args[3], "");  // overlong
  EXPECT_EQ(args[4], "");  // surrogate
  EXPECT_EQ(args[5], "");  // above U+10FFFF
  EXPECT_EQ(args[6], "");  // cut short
}

TEST(LaunchLinks, QueuesKeepEightAndProvisioningLinksOnce) {
  LaunchLinkQueues queues;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(queues.enqueue("tel:" + std::to_string(i)));
  EXPECT_FALSE(queues.enqueue("tel:9"));
  EXPECT_TRUE(queues.enqueue("bvsc:a"));
  EXPECT_TRUE(queues.enqueue("bvsc:a"));
  EXPECT_EQ(queues.size(false), 1u);
  EXPECT_FALSE(queues.enqueue("mailto:x"));
  EXPECT_EQ(queues.take(true), "tel:0");
  EXPECT_TRUE(queues.enqueue("tel:0"));  // a dial link is queued again
  EXPECT_FALSE(queues.enqueue("tel:0"));  // full again
  EXPECT_EQ(queues.take(false), "bvsc:a");
  EXPECT_EQ(queues.take(false), std::nullopt);
  queues.clear();
  EXPECT_EQ(queues.take(true), std::nullopt);
}

}  // namespace
}  // namespace quillon::host
