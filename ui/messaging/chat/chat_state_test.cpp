#include <gtest/gtest.h>

#include "ui/messaging/chat/attachment_preview_loader.h"
#include "ui/messaging/chat/chat_avatars.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;

// One byte over a whole kilobyte counts as the next one, so 1'048'575 bytes still reads 1024 KB;
// the switch to megabytes comes at exactly 1'048'576. Percentages round to the nearest whole, with
// 0.5 going up: 0.005 gives 1.
TEST(AttachmentSizeLabel, KilobytesRoundedUpThenMegabytes) {
  struct Case {
    int64_t bytes;
    const char* label;
  } const kCases[] = {{0, "0 KB"}, {1, "1 KB"}, {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {1'572'864, "1.5 MB"}};
  for (const auto& c : kCases) EXPECT_EQ(attachment_size_label(c.bytes), c.label) << c.bytes;
  EXPECT_EQ(progress_percent(0.456), 46);
  EXPECT_EQ(progress_percent(0.0), 0);
  EXPECT_EQ(progress_percent(0.005), 1);
}

// The lambdas made here capture this, so the object must stay in place and outlive its loader; the
// tests declare it first for that reason.
struct ScriptedPreview {
  int loads = 0;
  std::function<void(AttachmentPreviewLoader::PreviewResult)> pending;
  std::vector<std::chrono::milliseconds> delays;
  std::function<void()> fire;

  AttachmentPreviewLoader make() {
    return AttachmentPreviewLoader(
        [this](const MessageAttachment&, std::shared_ptr<TransferCancellation>,
               std::function<void(AttachmentPreviewLoader::PreviewResult)> done) {
          ++loads;
          pending = std::move(done);
        },
        [this](std::chrono::milliseconds delay, std::function<void()> cb) {
          fire = std::move(cb);
          // An empty callback replaces the stored one but is not counted as a delay, so delays
          // lists only real retries.
          if (fire) delays.push_back(delay);
        },
        {});
  }
  // Fails the latest load with status 503, the answer that the loader retries.
  void answer_unavailable() {
    AppError error = AppError::platform("byo_messaging", "Media is not ready", uikit::Value(uikit::ValueMap{{uikit::Value("status"), uikit::Value(int32_t{503})}}));
    pending(error);
  }
};

const MessageAttachment kPhoto{"att-1", "a.jpg", "image/jpeg", 5};

TEST(AttachmentPreviewLoaderTest, UnavailableCarrierMediaIsRetriedTwentyTimesWithBackoff) {
  ScriptedPreview s;
  auto loader = s.make();
  loader.show(kPhoto);
  EXPECT_EQ(s.loads, 1);
  // The bound of 25 only stops a loader that never gives up. The expected way out is the break
  // after the 21st failure, when no new timer has been set; pending and failed both still hold
  // then.
  for (int i = 0; i < 25; ++i) {
    s.answer_unavailable();
    EXPECT_TRUE(loader.pending());
    EXPECT_TRUE(loader.failed());
    if (!s.fire) break;
    auto fire = std::move(s.fire);
    fire();
  }
  // The wait doubles from 5 s to 20 s, then stays at 30 s instead of reaching 40 s. Twenty retries
  // plus the first load make 21.
  ASSERT_EQ(s.delays.size(), 20u);
  EXPECT_EQ(s.delays[0], 5s);
  EXPECT_EQ(s.delays[1], 10s);
  EXPECT_EQ(s.delays[2], 20s);
  EXPECT_EQ(s.delays[3], 30s);
  EXPECT_EQ(s.delays[19], 30s);
  EXPECT_EQ(s.loads, 21);
}

TEST(AttachmentPreviewLoaderTest, NoRetryWhileCoveredAFreshCountOnReturn) {
  ScriptedPreview s;
  auto loader = s.make();
  loader.show(kPhoto);
  s.answer_unavailable();
  s.fire();
  s.answer_unavailable();
  EXPECT_EQ(loader.retries(), 2);
  loader.setRouteCurrent(false);
  // The timer set before the page was covered is still stored, and running it late must not start
  // a load.
  auto fire = std::move(s.fire);
  fire();
  EXPECT_EQ(s.loads, 2);  // covered: the timer does nothing
  // The page returns in two steps, route first and then foreground. The total of 3 shows that both
  // together start one load, not two.
  loader.setForeground(false);
  loader.setRouteCurrent(true);
  loader.setForeground(true);
  EXPECT_EQ(s.loads, 3);
  EXPECT_EQ(loader.retries(), 0);
  s.pending(std::optional<std::string>("/tmp/a.jpg"));
  EXPECT_FALSE(loader.pending());
  EXPECT_EQ(loader.path(), std::optional<std::string>("/tmp/a.jpg"));
}

TEST(AttachmentPreviewLoaderTest, OtherFailuresAndFilesLoadNothingFurther) {
  ScriptedPreview s;
  auto loader = s.make();
  // Neither a PDF nor an SVG is fetched, although the SVG has an image type.
  loader.show({"att-2", "r.pdf", "application/pdf", 5});
  loader.show({"att-3", "v.svg", "image/svg+xml", 5});
  EXPECT_EQ(s.loads, 0);
  loader.show(kPhoto);
  s.pending(AppError::of(AppError::Kind::kNetwork, "down"));
  EXPECT_TRUE(loader.failed());
  EXPECT_FALSE(loader.pending());
  EXPECT_TRUE(s.delays.empty());
  // An outdated answer changes nothing.
  loader.load();
  // Keeps the first load's callback while a second load takes over. Its 503 would otherwise set
  // pending; the loader must stay loading for the newer request.
  auto old = std::move(s.pending);
  loader.load();
  old(AppError::platform("byo_messaging", "", uikit::Value(uikit::ValueMap{{uikit::Value("status"), uikit::Value(int32_t{503})}})));
  EXPECT_FALSE(loader.pending());
  EXPECT_TRUE(loader.loading());
}

TEST(GroupAvatar, ShowsUpToThreeOtherMembers) {
  const auto member = [](const char* id) { return TeamMember{id, std::string("10") + id, id, "", false, "offline", ""}; };
  // Five entries, with the viewer "me" among them: "me" is skipped, a, b and c are shown, and d is
  // left out.
  const std::vector<TeamMember> four = {member("me"), member("a"), member("b"), member("c"), member("d")};
  const auto overlapped = group_avatar_layout(four, "me", 50);
  EXPECT_EQ(overlapped.kind, GroupAvatarLayout::Kind::kOverlapped);
  ASSERT_EQ(overlapped.members.size(), 3u);
  EXPECT_EQ(overlapped.members[0].extension_id, "a");
  EXPECT_DOUBLE_EQ(overlapped.diameter, 44);
  EXPECT_DOUBLE_EQ(overlapped.radius, 0.28 * 44);
  EXPECT_DOUBLE_EQ(overlapped.initials_size, 12.8);
  const auto alone = group_avatar_layout({member("me")}, "me", 40);
  EXPECT_EQ(alone.kind, GroupAvatarLayout::Kind::kGroupInitials);
  // Half of the size 40, which makes a full circle.
  EXPECT_DOUBLE_EQ(alone.radius, 20);
  EXPECT_EQ(group_avatar_layout({member("me"), member("a")}, "me", 40).kind, GroupAvatarLayout::Kind::kSingle);
  EXPECT_DOUBLE_EQ(group_avatar_layout(four, "me", 60).initials_size, 0);
  // With the name empty, the label falls back to the extension number.
  EXPECT_EQ(chat_member_name(TeamMember{"x", "204", "", "", false, "offline", ""}), "204");
}

}  // namespace
}  // namespace quillon::ui
