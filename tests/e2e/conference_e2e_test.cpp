// A local conference under Xvfb: two calls to baresip merged from the shown
// call's "More call options" into one card of three parties, split again
// from the split sheet, and ended with "End conference". Presses are made
// where the 420 by 650 window at 10,10 draws the cards; what the screen
// shows is read from the call screen's QV_CALL_UI lines.

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class ConferenceE2eTest : public ShellE2eTest {
 protected:
  void SetUp() override {
    for (const char* p : {"xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }
  // The last cards line after `from`.
  std::string cards(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_CALL_UI cards=");
    if (at == std::string::npos || at < from) return {};
    return s.substr(at, s.find('\n', at) - at);
  }
  bool wait_cards(const std::string& text, size_t from) {
    return wait_until([&] { return cards(from).find(text) != std::string::npos; });
  }
  // Two connected calls: 1002 (held by the second dial) and 2002.
  void two_calls(Baresip& second) {
    std::string error;
    ASSERT_TRUE(baresip_->watch_events(error)) << error;
    ASSERT_TRUE(second.start(error, 60s)) << error;
    ASSERT_TRUE(second.watch_events(error)) << error;
    for (Baresip* callee : {baresip_.get(), &second}) {
      const std::string link = callee == &second ? "tel:2002" : "tel:1002";
      PeerProcess dial;
      ASSERT_TRUE(dial.start({QUILLON_PELLIDOR, link}, dir_.path() / "dial.log", error, program_env())) << error;
      EXPECT_EQ(dial.wait(90s), 0) << read_text(dir_.path() / "dial.log");
      ASSERT_TRUE(wait_until([&] { return callee->events().find("CALL_ESTABLISHED") != std::string::npos; }))
          << callee->events() << log();
    }
    ASSERT_TRUE(wait_until([&] { return cards(0).find("cards=2") != std::string::npos; })) << log();
    // The next polls show the second call connected, with its menu.
    std::this_thread::sleep_for(2s);
  }
  // Merge from the shown (second) card's menu; one card of three parties.
  void merge() {
    const size_t from = log().size();
    // The menu opens once the card shows its call connected; a press that
    // came too early is tried again after a press on the empty list closes it.
    const bool tapped = wait_until([&] {
      click(kMore);
      std::this_thread::sleep_for(1s);
      screenshot("conference_menu");
      click(kMergeItem);
      if (wait_text(log_path(), "QV_CALL_UI merge_tapped", from, 5s)) return true;
      click(kEmptyList);
      return false;
    }, 60s);
    ASSERT_TRUE(tapped) << log().substr(from);
    const bool merged = wait_cards("cards=1 Conference (3 parties)", from);
    // The frame follows the state.
    std::this_thread::sleep_for(1s);
    screenshot("conference_merged");
    ASSERT_TRUE(merged) << log().substr(from);
  }
  bool closed(Baresip& peer) {
    return wait_until([&] { return peer.events().find("CALL_CLOSED") != std::string::npos; }, 30s);
  }
  BaresipConfig second_callee() const {
    BaresipConfig config;
    config.user = "2002";
    config.password = "pw2002";
    config.registrar_port = kamailio_->udp_port();
    return config;
  }

  // In the 420 by 650 window at 10,10 (the rail takes its left 64): the
  // second of two cards has its "More call options" fifth of six actions;
  // its menu opens below it with "Merge calls" third. A local conference's
  // card puts "Split calls" second and "End conference" last of seven.
  static constexpr std::pair<int, int> kMore{334, 392};
  static constexpr std::pair<int, int> kMergeItem{360, 512};
  static constexpr std::pair<int, int> kSplit{165, 235};
  static constexpr std::pair<int, int> kEndConference{382, 235};
  // Below the cards, where a press only closes a menu.
  static constexpr std::pair<int, int> kEmptyList{250, 560};
  // The split sheet's first row.
  static constexpr std::pair<int, int> kFirstSplitRow{210, 552};
};

TEST_F(ConferenceE2eTest, TwoCallsMergeIntoOneCardAndEndConferenceHangsUpBoth) {
  Baresip second(second_callee());
  two_calls(second);
  if (HasFatalFailure()) return;
  merge();
  if (HasFatalFailure()) return;
  click(kEndConference);
  EXPECT_TRUE(closed(*baresip_)) << baresip_->events();
  EXPECT_TRUE(closed(second)) << second.events();
  screenshot("conference_ended");
}

TEST_F(ConferenceE2eTest, SplittingALegGivesTwoCardsAgain) {
  Baresip second(second_callee());
  two_calls(second);
  if (HasFatalFailure()) return;
  merge();
  if (HasFatalFailure()) return;
  const size_t from = log().size();
  click(kSplit);
  std::this_thread::sleep_for(1s);
  screenshot("conference_split_sheet");
  click(kFirstSplitRow);
  const bool split = wait_cards("cards=2", from);
  screenshot("conference_split");
  ASSERT_TRUE(split) << log().substr(from);
  EXPECT_EQ(cards(from).find("3 parties"), std::string::npos) << cards(from);
  EXPECT_EQ(baresip_->events().find("CALL_CLOSED"), std::string::npos) << baresip_->events();
  EXPECT_EQ(second.events().find("CALL_CLOSED"), std::string::npos) << second.events();
}

}  // namespace
}  // namespace quillon::testing
