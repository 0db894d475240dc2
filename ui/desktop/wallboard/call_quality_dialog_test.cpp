/*
 * Checks the dialog's sections and number texts by building it from literal JSON replies, without
 * a QML engine. The first three tests go through the constructor, one for each reply shape, and
 * read the result back from built() and sections(). The last one calls the static number() and
 * value() helpers directly.
 */
#include "ui/desktop/wallboard/call_quality_dialog.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillon::ui {
namespace {

using nlohmann::json;
using Line = CallQualityDialog::Line;

// Knows a single extension; for others it returns an empty text, which makes the dialog use its
// general participant title.
std::string name_of(const json& v) { return v == "201" ? "Ann (201)" : ""; }

TEST(CallQualityDialog, TwoPartiesWithTheirNames) {
  // The reply has no "b" and the recipient's name is empty, so the second section shows both
  // fallbacks: a plain title and no lines. The jitter is a string on purpose of the numeric text
  // path.
  CallQualityDialog d({{"ok", true}, {"a", {{"mos", 4.3}, {"jitterMs", "12.5"}}}}, "Front desk", "", name_of);
  const auto& s = d.built();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].title, "Caller: Front desk");
  ASSERT_EQ(s[0].lines.size(), 2u);
  EXPECT_EQ(s[0].lines[0].label, "Voice quality");
  EXPECT_EQ(s[0].lines[0].value, "4.3 / 5");
  EXPECT_EQ(s[0].lines[1].label, "Audio timing variation (jitter)");
  EXPECT_EQ(s[0].lines[1].value, "12.5 ms");
  EXPECT_TRUE(s[0].score_note);
  EXPECT_EQ(s[1].title, "Recipient");
  EXPECT_TRUE(s[1].lines.empty());
  EXPECT_FALSE(s[1].score_note);
  EXPECT_EQ(d.sections()[1].toMap()["empty"].toString().toStdString(), "Call quality statistics are not available yet.");
  EXPECT_TRUE(d.empty_text().isEmpty());
}

TEST(CallQualityDialog, OneUntitledSectionKeepsTableOrder) {
  // The reply's own "ok" is no measurement.
  CallQualityDialog d({{"ok", true}, {"jitterMaxVar", 3}, {"qualityPct", 87}, {"mos", "n/a"}, {"rttMs", 40}}, "", "",
                      name_of);
  const auto& s = d.built();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].title.has_value());
  // The json object keeps its keys sorted, which would put jitterMaxVar first; the expected order
  // is that of the measurement table. The unreadable "mos" keeps its line because other entries
  // are readable.
  const std::vector<std::pair<std::string, std::string>> expected = {{"Voice quality", "Not available"},
                                                                     {"Audio quality", "87%"},
                                                                     {"Round-trip delay", "40 ms"},
                                                                     {"Audio timing variation (jitter)", "3"}};
  ASSERT_EQ(s[0].lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s[0].lines[i].label, expected[i].first);
    EXPECT_EQ(s[0].lines[i].value, expected[i].second);
  }
  EXPECT_FALSE(s[0].score_note);
  EXPECT_FALSE(d.sections()[0].toMap().contains("title"));
}

TEST(CallQualityDialog, ConferenceParticipants) {
  // The empty participants array wins over the usable "a", so no section is made at all.
  CallQualityDialog empty({{"participants", json::array()}, {"a", {{"mos", 4}}}}, "x", "y", name_of);
  EXPECT_TRUE(empty.built().empty());
  EXPECT_EQ(empty.empty_text().toStdString(), "Call quality statistics are not available yet.");
  // The bare string among the participants is skipped, while the object with unusable stats keeps
  // a section without lines: three entries, two sections.
  CallQualityDialog d({{"participants", json::array({{{"extension", "201"}, {"stats", {{"mos", 3.9}}}},
                                                     "skipped",
                                                     {{"extension", "299"}, {"stats", "bad"}}})}},
                      "", "", name_of);
  ASSERT_EQ(d.built().size(), 2u);
  EXPECT_EQ(d.built()[0].title, "Ann (201)");
  EXPECT_EQ(d.built()[1].title, "Participant");
  EXPECT_TRUE(d.built()[1].lines.empty());
}

TEST(CallQualityDialog, NumbersAndValueTexts) {
  using Unit = CallQualityDialog::Unit;
  // Each value goes through number() and then value(). 99.999 rounds up to "100.00" and must end
  // as "100", not "1", and "1e3" is refused although strtod could read it.
  struct Case {
    json value;
    std::string text;
  } cases[] = {{0.004, "0"},   {99.999, "100"}, {2.10, "2.1"},  {12.50, "12.5"},     {3.00, "3"},
               {100, "100"},   {"7", "7"},      {"-1.5", "-1.5"}, {"1e3", "Not available"}, {"", "Not available"},
               {true, "Not available"}, {nullptr, "Not available"}, {json::array(), "Not available"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CallQualityDialog::value(CallQualityDialog::number(c.value), Unit::none), c.text) << c.value.dump();
  }
  // Infinity counts as a number in a json value, so only the finiteness test turns it away.
  EXPECT_FALSE(CallQualityDialog::number(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(CallQualityDialog::value(87.0, Unit::percent), "87%");
  EXPECT_EQ(CallQualityDialog::value(4.25, Unit::score), "4.25 / 5");
}

}  // namespace
}  // namespace quillon::ui
