/*
 * Checks the control rules against fixed expected values: tables of cases drive the initials and
 * badge tests, while the avatar and cache key tests compare single calls. Many cases sit where a
 * rule changes its answer, such as 99 and 100 unread. The cache keys are written out as literals,
 * so a change to the hash or to its text form shows here.
 */
#include "ui/controls/control_rules.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

TEST(ContactInitials, TakesPlainLettersOfTheFirstAndLastWords) {
  struct Case {
    const char* name;
    const char* initials;
  } const kCases[] = {
      {"  ada   lovelace  ", "AL"},
      {"Grace", "G"},
      {"Jean Luc Picard", "JP"},
      {"\xc3\x89mile Zola", "MZ"},        // the accented first letter is dropped, "mile" gives M
      {"\xc3\x89\xc3\xa9 Zola", "Z"},     // a word of accented letters only is dropped
      {"12345", ""},
      {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", ""},  // Cyrillic only
      {"o'brien-smith", "O"},
      {"", ""},
      {"a\tb\nc", "AC"},
  };
  for (const auto& c : kCases) EXPECT_EQ(contact_initials(c.name), c.initials) << c.name;
}

TEST(AvatarMetrics, RadiusTwentyFiveIsTheListAvatar) {
  // The requested size 30 gives way to 16 at radius 25; at 24 both arguments come back as given.
  EXPECT_EQ(avatar_metrics(25, 30).radius, 22);
  EXPECT_EQ(avatar_metrics(25, 30).initials_size, 16);
  EXPECT_EQ(avatar_metrics(25, 0).initials_size, 16);
  EXPECT_EQ(avatar_metrics(24, 12).radius, 24);
  EXPECT_EQ(avatar_metrics(24, 12).initials_size, 12);
}

TEST(UnreadBadge, CountsUpToNinetyNineAndShowsADotForZeroWhenAsked) {
  struct Case {
    int64_t count;
    bool show_when_zero;
    bool visible;
    bool dot;
    const char* text;
  } const kCases[] = {
      {1, false, true, false, "1"},    {99, false, true, false, "99"}, {100, false, true, false, "99+"},
      {5000, true, true, false, "99+"}, {0, true, true, true, ""},      {0, false, false, false, ""},
      {-3, true, false, false, ""},
  };
  // The row with -3 must stay hidden although show_when_zero is set, as only an exact zero becomes
  // a dot.
  for (const auto& c : kCases) {
    const auto look = unread_badge(c.count, c.show_when_zero);
    EXPECT_EQ(look.visible, c.visible) << c.count;
    EXPECT_EQ(look.dot, c.dot) << c.count;
    EXPECT_EQ(look.text, c.text) << c.count;
  }
}

TEST(ImageCacheKey, IsTheSignedFnv1aOfTheUrlInHex) {
  EXPECT_EQ(image_cache_key(""), "-340d631b7bdddcdb");  // the offset basis itself, negative
  EXPECT_EQ(image_cache_key("a"), "-509c23b379fe1374");
  EXPECT_EQ(image_cache_key("https://cdn.example/brand.png"), "6c746fc1ac7885e2");
  EXPECT_EQ(image_cache_key("https://portal.example/logo.png"), "-a2d331703dbd945");
  EXPECT_EQ(image_cache_key("https://cdn.example/brand.png").size(), 16u);
  // The sign counts: a 16-digit magnitude gives 16 characters when positive and 17 when negative.
  EXPECT_EQ(image_cache_key("a").size(), 17u);
}

}  // namespace
}  // namespace quillon::ui
