#include "sip/core/inline_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillon::sip {
namespace {

const std::string kLong(HeaderText::kInline + 1, 'h');
const std::string kFits(HeaderText::kInline, 'i');

// Random edits applied to a HeaderText and to a std::string must leave both
// with the same text, across the inline/heap boundary and with arguments
// that point into the value itself.
TEST(HeaderText, EditsMatchStdString) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    HeaderText text;
    std::string model;
    for (int step = 0; step < 60; ++step) {
      const size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
      const size_t count = rng() % 30;
      const std::string piece(rng() % 50, static_cast<char>('a' + rng() % 26));
      switch (rng() % 9) {
        case 0: text = piece; model = piece; break;
        case 1: text.append(piece); model.append(piece); break;
        case 2: {  // a part of itself, appended
          const std::string part = model.substr(at, count);
          text.append(std::string_view(text).substr(at, count));
          model += part;
          break;
        }
        case 3: {  // a part of itself, assigned
          const std::string part = model.substr(at, count);
          text.assign(std::string_view(text).substr(at, count));
          model = part;
          break;
        }
        case 4: text.replace(at, count, piece); model.replace(at, count, piece); break;
        case 5: text.erase(at, count); model.erase(at, count); break;
        case 6: text.push_back('x'); model.push_back('x'); break;
        case 7: text.resize(count * 4, 'r'); model.resize(count * 4, 'r'); break;
        case 8: text.clear(); model.clear(); break;
      }
      ASSERT_EQ(std::string_view(text), model);
      ASSERT_EQ(text.c_str()[text.size()], '\0');
    }
  }
}

TEST(HeaderText, CopiesAndMovesOwnTheirText) {
  for (const std::string& s : {std::string(), kFits, kLong}) {
    HeaderText a(s);
    HeaderText copy(a);
    EXPECT_NE(copy.data(), a.data());
    HeaderText moved(std::move(a));
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    a = "reused";
    EXPECT_EQ(a, "reused");
    HeaderText& same = copy;
    copy = same;  // self-assignment keeps the text
    EXPECT_EQ(copy, s);
    HeaderText target(kLong);
    target = std::move(moved);
    EXPECT_EQ(target, s);
    std::vector<HeaderText> grown;
    for (int i = 0; i < 40; ++i) grown.emplace_back(s + std::to_string(i));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(grown[i], s + std::to_string(i));
  }
}

TEST(HeaderText, ComparesAndJoinsLikeAString) {
  const HeaderText t("abc");
  const std::string s = "abc";
  EXPECT_TRUE(t == "abc" && "abc" == t && t == s && s == t && t == std::string_view("abc"));
  EXPECT_TRUE(t != "abd" && t < "abd" && HeaderText("b") > t && t == HeaderText(s));
  EXPECT_EQ(t + "d", "abcd");
  EXPECT_EQ("z" + t + '!', "zabc!");
  EXPECT_EQ(s + t, "abcabc");
  const std::string converted = t;
  EXPECT_EQ(converted, "abc");
  EXPECT_EQ(t.substr(1), "bc");
  EXPECT_EQ(t.find('c'), 2u);
  EXPECT_EQ(t.compare(0, 2, "ab"), 0);
}

}  // namespace
}  // namespace quillon::sip
