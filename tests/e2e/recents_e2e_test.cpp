// The Recents tab of the whole program under Xvfb: a call sipp gave up on
// shows as missed, deleting it from its detail page removes it from the
// engine's call log, a recording the engine wrote plays in the detail's
// player on the test's sound server, and a call the program was killed in
// is listed once it is started again. The lists the tab shows and the
// player's states are read from the program's standard output; presses are
// made where the controls are drawn in the 420 by 650 window at 10,10.

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class RecentsE2eTest : public ShellE2eTest {
 protected:
  RecentsE2eTest() {
    recording_allowed_ = true;
    extra_env_ = {"QV_RECENTS_TRACE=1", "QV_RECORDING_TRACE=1"};
  }
  void SetUp() override {
    for (const char* p : {"sipp", "xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }

  // The rows of the Recents tab's latest list after `from` ("id=… type=…
  // missed=… recorded=… number=…" each); empty while none was printed.
  std::vector<std::string> recents_rows(size_t from) {
    const std::string s = log();
    const std::string head = "QV_RECENTS compact=0 ";
    const size_t at = s.rfind(head);
    if (at == std::string::npos || at < from) return {};
    std::vector<std::string> rows;
    size_t line = s.find('\n', at);
    while (line != std::string::npos && s.compare(line + 1, 16, "QV_RECENTS row i") == 0) {
      const size_t end = s.find('\n', line + 1);
      rows.push_back(s.substr(line + 16, end - line - 16));
      line = end;
    }
    return rows;
  }
  bool tab_listed_nothing(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_RECENTS compact=0 ");
    return at != std::string::npos && at >= from && s.compare(s.find(" rows=", at), 8, " rows=0\n") == 0;
  }
  static int64_t id_of(const std::string& row) { return std::atoll(row.c_str() + row.find("id=") + 3); }

  // The Recents tab: its cell in the rail along the window's left edge (the
  // third, under the logo), pressed until the tab lists its first snapshot.
  bool open_recents(size_t from) {
    return wait_until([&] {
      click(kRecentsTab);
      return wait_until([&] { return log().find("QV_RECENTS compact=0 state=", from) != std::string::npos; }, 3s);
    });
  }
  // The tab's first row (below the search field and the filter chips, right
  // of them), pressed until its detail page is pushed.
  bool open_first_row(size_t from) {
    return press_down(kRowX, kListTop, kListTop + 96,
                      [&] { return log().find("QV_PAGE push route=/recent", from) != std::string::npos; });
  }
  // The detail page's player: the first run of its grey down the column
  // inside its left edge, at least `kPlayerMin` high; -1 while none shows.
  int player_top() {
    const Screen screen = grab();
    int run = 0;
    for (int y = 0; y < screen.height; ++y) {
      run = screen.at(kPlayerColumn, y) == "245,245,245" ? run + 1 : 0;
      if (run == kPlayerMin) return y - kPlayerMin + 1;
    }
    return -1;
  }

  // baresip calls alice and the call is answered on its incoming screen.
  void answer_call_from_baresip(size_t from) {
    std::string error;
    ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
    ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << log().substr(from) << baresip_->log_text();
    // Answer, pressed again only when the first press found nothing.
    ASSERT_TRUE(wait_until([&] {
      click(answer_at());
      return wait_log("QV_CALL state=3", from) || log().find("QV_CALL state=6", from) != std::string::npos;
    })) << log().substr(from);
    ASSERT_EQ(log().find("QV_CALL state=6", from), std::string::npos) << log().substr(from);
  }

  std::filesystem::path recordings() const { return dir_.path() / "local/quillon/recordings"; }
  bool wav_started() {
    std::error_code ec;
    if (!std::filesystem::is_directory(recordings(), ec)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(recordings(), ec)) {
      if (entry.path().extension() == ".wav") return true;
    }
    return false;
  }
  // The seconds of audio in the longest WAV file the engine wrote.
  double recorded_seconds() {
    double longest = 0;
    std::error_code ec;
    if (!std::filesystem::is_directory(recordings(), ec)) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(recordings(), ec)) {
      if (entry.path().extension() != ".wav") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      unsigned char header[44] = {};
      if (!in.read(reinterpret_cast<char*>(header), sizeof header)) continue;
      const uint32_t rate = header[28] | header[29] << 8 | header[30] << 16 | static_cast<uint32_t>(header[31]) << 24;
      if (rate == 0) continue;
      longest = std::max(longest, static_cast<double>(entry.file_size(ec) - 44) / rate);
    }
    return longest;
  }
  // The active call screen's controls: three columns of round buttons whose
  // heights follow the header's texts, read off the screen beside their
  // glyphs (Hold, Record and Keypad down the left column).
  static constexpr int kLeft = 149, kMiddle = 252, kBesideGlyph = 18;
  std::vector<int> control_rows() {
    pointer_away();
    return grab().runs(kLeft - kBesideGlyph, "229,231,235", 30);
  }
  int end_y() {
    pointer_away();
    const auto runs = grab().runs(kMiddle - kBesideGlyph, "198,40,40", 30);
    return runs.empty() ? -1 : runs.back();
  }

  // On the screen (the window at 10,10, its panes right of the 64 px rail
  // and under the header): the rail's Recents cell; the column the list's
  // rows are pressed in and where the list starts; the column of the detail
  // page's delete button at its top right and the heights it may lie at;
  // the column the detail's calls are pressed in (right of its round
  // actions); inside the player's left edge, and the play button's place in
  // the player.
  static constexpr std::pair<int, int> kRecentsTab{42, 234};
  static constexpr int kRowX = 380, kListTop = 186;
  static constexpr int kDeleteX = 402, kDeleteTop = 86, kDeleteBottom = 110;
  static constexpr int kCallX = 380, kCallsTop = 300, kCallsBottom = 600;
  static constexpr int kPlayerColumn = 100, kPlayerMin = 60;
  static constexpr int kPlayDx = 22, kPlayDy = 64;
};

// sipp rings alice and cancels: the Recents tab, open meanwhile, lists the
// call as missed, and the engine's call log holds it as such. Deleting it on
// its detail page removes it from the call log and from the tab.
TEST_F(RecentsE2eTest, AMissedSippCallIsListedAsMissedAndItsDeleteReachesTheCallLog) {
  const size_t from = log().size();
  ASSERT_TRUE(open_recents(from)) << log().substr(from);
  screenshot("recents_tab");

  const size_t called = log().size();
  TempDir sipp_dir("quillon-e2e-sipp");
  PeerProcess sipp;
  std::string error;
  ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf",
                          std::string(QUILLON_SOURCE_DIR) + "/tests/e2e/testdata/missed_call_alice.xml", "-s", "alice",
                          "-i", "127.0.0.1", "-p", std::to_string(free_port()), "-m", "1", "-nostdin", "-timeout",
                          "120s"},
                         sipp_dir.path() / "sipp.log", error))
      << error;
  ASSERT_TRUE(wait_log("QV_INCOMING sequence=", called)) << log().substr(called);
  EXPECT_EQ(sipp.wait(120s), 0) << read_text(sipp_dir.path() / "sipp.log");

  std::vector<std::string> rows;
  ASSERT_TRUE(wait_until([&] { return (rows = recents_rows(called)).size() == 1; })) << log().substr(called);
  EXPECT_NE(rows[0].find(" type=2 missed=1 "), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("bob"), std::string::npos) << rows[0];
  const int64_t id = id_of(rows[0]);
  EXPECT_EQ(db_number("SELECT Type FROM CallSummaries WHERE Id=" + std::to_string(id)), 2);
  screenshot("recents_missed");

  const size_t shown = log().size();
  ASSERT_TRUE(open_first_row(shown)) << log().substr(shown);
  std::this_thread::sleep_for(1s);  // past the page's opening transition
  screenshot("recents_detail_missed");
  const size_t opened = log().size();
  ASSERT_TRUE(press_down(kDeleteX, kDeleteTop, kDeleteBottom, [&] {
    return db_number("SELECT COUNT(*) FROM CallSummaries WHERE Id=" + std::to_string(id)) == 0;
  })) << log().substr(opened);
  // The page closes and the tab reads the history again without it.
  EXPECT_TRUE(wait_until([&] { return tab_listed_nothing(opened); })) << log().substr(opened);
  screenshot("recents_deleted");
}

// baresip calls alice, and the answered call is recorded from its call
// screen: the engine writes the WAV file and links it to the call's row in
// the call log, the tab marks the row recorded, and the detail page's player
// plays the file on the test's sound server to its end.
TEST_F(RecentsE2eTest, ARecordingTheEngineWrotePlaysInTheDetail) {
  const size_t from = log().size();
  std::string error;
  answer_call_from_baresip(from);
  if (HasFatalFailure()) return;
  std::vector<int> rows;
  ASSERT_TRUE(wait_until([&] { return end_y() > 0 && (rows = control_rows()).size() == 3; })) << rows.size();
  // Record (pressed again only while no file was begun), then a few
  // seconds of the call.
  ASSERT_TRUE(wait_until([&] {
    click(kLeft, rows[1]);
    return wait_until([&] { return wav_started(); }, 10s);
  })) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return recorded_seconds() >= 3; })) << recorded_seconds();
  screenshot("recents_call_recording");
  const size_t ending = log().size();
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  ASSERT_TRUE(wait_log("QV_CALL state=6", ending)) << log().substr(ending);
  EXPECT_TRUE(wait_until([&] {
    return db_number("SELECT COUNT(*) FROM CallRecordings WHERE CallSummaryId IS NOT NULL") == 1;
  }));

  const size_t ended = log().size();
  ASSERT_TRUE(open_recents(ended)) << log().substr(ended);
  std::vector<std::string> listed;
  ASSERT_TRUE(wait_until([&] {
    listed = recents_rows(ended);
    return listed.size() == 1 && listed[0].find(" recorded=1 ") != std::string::npos;
  })) << log().substr(ended);
  EXPECT_NE(listed[0].find(" type=1 "), std::string::npos) << listed[0];
  screenshot("recents_recorded");

  ASSERT_TRUE(open_first_row(ended)) << log().substr(ended);
  std::this_thread::sleep_for(1s);  // past the page's opening transition
  screenshot("recents_detail_recorded");
  // The call's tile opens on a press and its player prepares the file.
  const int streams = sink_inputs();
  const size_t opened = log().size();
  ASSERT_TRUE(press_down(kCallX, kCallsTop, kCallsBottom, [&] {
    return log().find("QV_RECORDING ", opened) != std::string::npos;
  })) << log().substr(opened);
  ASSERT_TRUE(wait_log("QV_RECORDING playing=0 completed=0 busy=0 error=0", opened)) << log().substr(opened);
  int top = -1;
  ASSERT_TRUE(wait_until([&] { return (top = player_top()) > 0; }));
  screenshot("recents_player");
  const size_t prepared = log().size();
  ASSERT_TRUE(wait_until([&] {
    click(kPlayerColumn + kPlayDx, top + kPlayDy);
    return wait_until([&] { return log().find("QV_RECORDING playing=1", prepared) != std::string::npos; }, 3s);
  })) << log().substr(prepared);
  // It plays on the sound server, to the end of the media: its stream,
  // opened with the file at the latest, is looked for until then (the file
  // lasts seconds).
  bool streamed = false;
  ASSERT_TRUE(wait_until([&] {
    streamed = streamed || sink_inputs() > streams;
    return log().find("completed=1", prepared) != std::string::npos;
  })) << log().substr(prepared);
  EXPECT_TRUE(streamed);
  EXPECT_EQ(log().find("error=1", opened), std::string::npos) << log().substr(opened);
  screenshot("recents_played");
}

// baresip calls alice, the call is answered, and the program is killed in
// the middle of it. Started again, the call log and the Recents tab hold
// the call as answered, with the seconds it was last known to be up.
TEST_F(RecentsE2eTest, ACallUnderWayWhenTheProgramIsKilledIsListedAfterTheRestart) {
  const size_t from = log().size();
  std::string error;
  answer_call_from_baresip(from);
  if (HasFatalFailure()) return;
  // Up for at least 2 s as far as the program has written.
  ASSERT_TRUE(wait_until([&] { return db_number("SELECT max(LastSeen-ConnectedAt) FROM LiveCalls") >= 2; }));
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM CallSummaries"), 0);
  ASSERT_EQ(::kill(program_.pid(), SIGKILL), 0);
  program_.wait(10s);
  baresip_->command("hangup", "", error);

  ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  ASSERT_TRUE(wait_until([&] { return db_number("SELECT COUNT(*) FROM CallSummaries") == 1; })) << log();
  EXPECT_EQ(db_number("SELECT Type FROM CallSummaries"), 1);
  EXPECT_GE(db_number("SELECT DurationSeconds FROM CallSummaries"), 2);
  EXPECT_EQ(db_number("SELECT COUNT(*) FROM LiveCalls"), 0);
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=4")) << log();
  ASSERT_TRUE(open_recents(0)) << log();
  std::vector<std::string> rows;
  ASSERT_TRUE(wait_until([&] { return (rows = recents_rows(0)).size() == 1; })) << log();
  EXPECT_NE(rows[0].find(" type=1 "), std::string::npos) << rows[0];
  std::this_thread::sleep_for(1s);  // past the list's loading indicator
  screenshot("recents_after_kill");
}

// The data folder on a small file system that is full when the program
// starts: it says once that its storage cannot be written (and, as it cannot
// reserve its REGISTER sequence, does not register). Once space is back it
// registers without a restart, and a call's row is written and listed.
TEST_F(RecentsE2eTest, OnAFullDiskTheProblemIsSaidAndTheProgramGoesOnOnceSpaceIsBack) {
  const std::filesystem::path data = dir_.path() / "local/quillon";
  const std::filesystem::path saved = dir_.path() / "saved-data";
  program_.stop(10s);
  std::filesystem::copy(data, saved, std::filesystem::copy_options::recursive);
  if (std::system(("mount -t tmpfs -o size=8m tmpfs '" + data.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount -l '" + at + "'").c_str()); }
  } unmount{data.string()};
  std::filesystem::copy(saved, data, std::filesystem::copy_options::recursive);
  const std::filesystem::path filler = data / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(65536, 'x');
    while (out.write(block.data(), block.size())) {
    }
  }
  std::string error;
  const size_t sip_from = read_text(sip_log_path()).size();  // the first start's lines came along
  ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  const std::string said = "Storage cannot be written: " + data.string() + ": No space left on device";
  ASSERT_TRUE(wait_log("[Quillon] " + said)) << log();
  ASSERT_TRUE(wait_log("QV_SNACK " + said)) << log();
  std::this_thread::sleep_for(1s);  // the notice drawn
  screenshot("storage_full_notice");

  std::filesystem::remove(filler);
  ASSERT_TRUE(wait_text(sip_log_path(), " registration=4", sip_from)) << log();
  const size_t from = log().size();
  answer_call_from_baresip(from);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  ASSERT_TRUE(wait_until([&] { return db_number("SELECT COUNT(*) FROM CallSummaries WHERE Type=1") == 1; }))
      << log().substr(from);
  const size_t ended = log().size();
  ASSERT_TRUE(open_recents(ended)) << log().substr(ended);
  std::vector<std::string> rows;
  EXPECT_TRUE(wait_until([&] { return (rows = recents_rows(ended)).size() == 1; })) << log().substr(ended);
  EXPECT_EQ(log().find("QV_SNACK Storage", ended), std::string::npos) << "said more than once";
  program_.stop(10s);
}

// The data folder and the database made immutable: the program says once
// that its storage cannot be written, with the folder and the reason.
TEST_F(RecentsE2eTest, AnImmutableDataFolderIsSaidOnce) {
  const std::filesystem::path data = dir_.path() / "local/quillon";
  program_.stop(10s);
  const std::string files = "'" + data.string() + "' '" + db_path() + "'";
  if (std::system(("chattr +i " + files + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  struct Mutable {
    std::string files;
    ~Mutable() { std::system(("chattr -i " + files).c_str()); }
  } restore{files};
  std::string error;
  ASSERT_TRUE(program_.start({QUILLON_PELLIDOR}, log_path(), error, program_env())) << error;
  const std::string said = "Storage cannot be written: " + data.string() + ": Operation not permitted";
  ASSERT_TRUE(wait_log("[Quillon] " + said)) << log();
  ASSERT_TRUE(wait_log("QV_SNACK " + said)) << log();
  std::this_thread::sleep_for(1s);  // the notice drawn
  screenshot("storage_immutable_notice");
  const std::string s = log();
  EXPECT_EQ(s.find("QV_SNACK Storage", s.find("QV_SNACK Storage") + 1), std::string::npos) << "said twice";
  program_.stop(10s);
}

}  // namespace
}  // namespace quillon::testing
