// The in-call statistics page and devices dialog of the whole program, on a
// call from alice to baresip through kamailio with the test's sound server.
// What the page and dialog show is read from their QV_CALL_UI lines, the
// devices also from pactl.

#include <algorithm>
#include <optional>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class CallExtrasE2eTest : public ShellE2eTest {
 protected:
  void SetUp() override {
    for (const char* p : {"xdotool", "import", "convert", "pactl"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }

  // A second start with tel:1002 hands the link to the running window,
  // which dials baresip; it answers by itself.
  void call_baresip() {
    const size_t from = log().size();
    PeerProcess second;
    std::string error;
    ASSERT_TRUE(second.start({QUILLON_PELLIDOR, "tel:1002"}, dir_.path() / "second.log", error, program_env()))
        << error;
    EXPECT_EQ(second.wait(90s), 0) << read_text(dir_.path() / "second.log");
    ASSERT_TRUE(wait_log("QV_CALL state=3", from)) << log().substr(from) << baresip_->log_text();
  }

  // The value of `row` ("Section/Label") in the last statistics line after
  // `from`; nullopt without one.
  std::optional<std::string> statistic(const std::string& row, size_t from) const {
    const std::string s = log();
    const size_t line = s.rfind("QV_CALL_UI statistics ");
    if (line == std::string::npos || line < from) return std::nullopt;
    const size_t end = s.find('\n', line);
    const std::string text = s.substr(line, end - line);
    const size_t at = text.find(row + "=");
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + row.size() + 1;
    return text.substr(start, text.find("; ", start) - start);
  }
  static int64_t count_of(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(*value);
  }

  // `pactl list short <kind>`: each row's second column, the device's name.
  static std::vector<std::string> pactl_names(const std::string& kind) {
    std::vector<std::string> names;
    if (FILE* p = popen(("pactl list short " + kind + " 2>/dev/null").c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, p) != nullptr) {
        const std::string text = line;
        const size_t first = text.find('\t');
        if (first == std::string::npos) continue;
        names.push_back(text.substr(first + 1, text.find_first_of("\t\n", first + 1) - first - 1));
      }
      pclose(p);
    }
    return names;
  }
  // The ids of one list of the last devices line after `from`
  // ("id:name,id:name"), "System default" (an empty id) first.
  std::vector<std::string> listed_ids(const std::string& list, size_t from) const {
    const std::string s = log();
    const size_t line = s.rfind("QV_CALL_UI devices ");
    if (line == std::string::npos || line < from) return {};
    const std::string text = s.substr(line, s.find('\n', line) - line);
    // Names hold spaces: a list runs to the next field.
    const size_t at = text.find(" " + list + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + list.size() + 2;
    const std::string value = text.substr(start, text.find(list == "outputs" ? " inputs=" : " volume=", start) - start);
    std::vector<std::string> ids;
    for (size_t i = 0; i <= value.size();) {
      const size_t comma = std::min(value.find(',', i), value.size());
      const std::string entry = value.substr(i, comma - i);
      ids.push_back(entry.substr(0, entry.find(':')));
      i = comma + 1;
    }
    return ids;
  }
  // Taps at `at` until a line with `text` follows; a tap that lands before
  // the control is drawn does nothing.
  bool tap_until(std::pair<int, int> at, const std::string& text, size_t from) {
    return wait_until([&] {
      click(at);
      return wait_log_for(text, from, 3s);
    });
  }
  bool wait_log_for(const std::string& text, size_t from, std::chrono::milliseconds limit) {
    return wait_text(log_path(), text, from, limit);
  }

  // The call page's statistics button, right of the call's duration in the
  // header; the devices button in the page's top right corner.
  static constexpr std::pair<int, int> kStatisticsButton{321, 188}, kDevicesButton{402, 90};
  // The devices dialog's speaker volume slider, its left and right ends
  // (the middle of its handle at 0 and at 100), and "Done".
  static constexpr int kSliderY = 461, kSliderLeft = 172, kSliderRight = 328;
  static constexpr std::pair<int, int> kDevicesDone{353, 514};
};

// The statistics page of a running call names the codec, and its packet and
// byte counts rise in both directions from one second to the next.
TEST_F(CallExtrasE2eTest, StatisticsShowTheCodecAndRisingCounts) {
  call_baresip();
  if (HasFatalFailure()) return;
  const size_t from = log().size();
  ASSERT_TRUE(tap_until(kStatisticsButton, "QV_CALL_UI statistics ", from)) << log().substr(from);
  std::optional<std::string> codec;
  EXPECT_TRUE(wait_until([&] {
    codec = statistic("Audio/Codec", from);
    return codec && !codec->empty() && *codec != "Waiting for media";
  })) << log().substr(from);
  int64_t rx = -1, tx = -1;
  ASSERT_TRUE(wait_until([&] {
    rx = count_of(statistic("Data received/Packets", from));
    tx = count_of(statistic("Data sent/Packets", from));
    return rx > 0 && tx > 0;
  })) << log().substr(from);
  screenshot("call_statistics");
  const size_t first = log().size();
  // A later sample: both ways further on.
  EXPECT_TRUE(wait_until([&] {
    return count_of(statistic("Data received/Packets", first)) > rx &&
           count_of(statistic("Data sent/Packets", first)) > tx;
  })) << log().substr(first);
  const auto bytes = [&](const char* row) {
    const std::string v = statistic(row, first).value_or("");
    return count_of(v.substr(0, v.find(" bytes")));
  };
  EXPECT_GT(bytes("Data received/Total size"), 0) << log().substr(first);
  EXPECT_GT(bytes("Data sent/Total size"), 0) << log().substr(first);
  // The throughput follows from two samples.
  EXPECT_TRUE(wait_until([&] {
    const std::string v = statistic("Data sent/Throughput", first).value_or("");
    return v.find(" kbit/s") != std::string::npos && v != "0.00 kbit/s";
  })) << log().substr(first);
  screenshot("call_statistics_later");
}

// The devices dialog lists the sound server's sinks as speakers and its
// sources that are no monitors as microphones, "System default" first; a
// volume of 50 set on its slider goes to the native side as 50.00 and reads
// back as 50 when the dialog opens again.
TEST_F(CallExtrasE2eTest, DevicesDialogListsTheSoundServersDevicesAndAVolumeOf50ReadsBack) {
  call_baresip();
  if (HasFatalFailure()) return;
  const size_t from = log().size();
  ASSERT_TRUE(tap_until(kDevicesButton, "QV_CALL_UI devices ", from)) << log().substr(from);
  std::vector<std::string> sinks = {""}, sources = {""};
  for (const std::string& name : pactl_names("sinks")) sinks.push_back(name);
  for (const std::string& name : pactl_names("sources")) {
    if (name.size() < 8 || name.compare(name.size() - 8, 8, ".monitor") != 0) sources.push_back(name);
  }
  ASSERT_GT(sinks.size(), 2u);
  EXPECT_EQ(listed_ids("outputs", from), sinks) << log().substr(from);
  EXPECT_EQ(listed_ids("inputs", from), sources) << log().substr(from);
  EXPECT_TRUE(wait_log("QV_CALL_UI devices outputs=", from));
  screenshot("call_devices");

  // The slider's middle: 50 exactly.
  const size_t set = log().size();
  click((kSliderLeft + kSliderRight) / 2, kSliderY);
  ASSERT_TRUE(wait_log("QV_CALL_UI volume_set ", set)) << log().substr(set);
  EXPECT_TRUE(wait_log("QV_CALL_UI volume_set value=50.00 ok=true", set)) << log().substr(set);
  screenshot("call_devices_volume");
  click(kDevicesDone);
  // Opened again, the dialog reads the volume back from the native side.
  const size_t again = log().size();
  ASSERT_TRUE(tap_until(kDevicesButton, "QV_CALL_UI devices ", again)) << log().substr(again);
  EXPECT_TRUE(wait_log(" volume=50\n", again)) << log().substr(again);
}

}  // namespace
}  // namespace quillon::testing
