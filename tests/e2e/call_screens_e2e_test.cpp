// The call screens under Xvfb against kamailio and baresip: an incoming call
// answered, held, given a keypad digit, recorded and ended, leaving the
// native call list empty; a call ended by the far end under another page;
// typed post-dial digits after the answer; a waiting second call answered
// and swapped; a refused call reported. Presses are made where the controls are drawn in the
// 420 by 650 window at 10,10, and every step waits on what the engine logs
// or what baresip reports.

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class CallScreensE2eTest : public ShellE2eTest {
 protected:
  CallScreensE2eTest() {
    recording_allowed_ = true;
    extra_env_.push_back("QV_CALLS_TRACE=1");
  }
  void SetUp() override {
    for (const char* p : {"xdotool", "import", "convert"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }

  // A second baresip, registered at kamailio as `user`.
  BaresipConfig registered(const std::string& user, const std::string& password, bool auto_answer) const {
    BaresipConfig config;
    config.user = user;
    config.password = password;
    config.registrar_port = kamailio_->udp_port();
    config.auto_answer = auto_answer;
    return config;
  }
  // Whether the engine logged that state for that call (any call for an
  // empty id) after `from`.
  bool call_reached(const std::string& id, int state, size_t from) {
    return !call_in_state(state, from, id, "").empty();
  }
  // The first call logged in that state after `from`: `id` when given,
  // else any other than `except`.
  std::string call_in_state(int state, size_t from, const std::string& id, const std::string& except) {
    const std::string s = log();
    const std::string head = "QV_CALL state=" + std::to_string(state) + " ";
    for (size_t at = s.find(head, from); at != std::string::npos; at = s.find(head, at + 1)) {
      const size_t start = s.find(" call_id=", at);
      const size_t line_end = s.find('\n', at);
      if (start == std::string::npos || start > line_end) continue;
      const size_t value = start + 9;
      const std::string found = s.substr(value, s.find(' ', value) - value);
      if ((id.empty() || found == id) && found != except) return found;
    }
    return {};
  }
  bool wait_call(const std::string& id, int state, size_t from) {
    return wait_until([&] { return call_reached(id, state, from); });
  }
  std::string wait_new_call(int state, size_t from, const std::string& except = "") {
    std::string id;
    wait_until([&] { return !(id = call_in_state(state, from, "", except)).empty(); });
    return id;
  }
  // baresip's reported events after `from`, in order.
  bool wait_event(Baresip& peer, const std::string& text, size_t from = 0) {
    return wait_until([&] {
      const std::string e = peer.events();
      return e.size() > from && e.find(text, from) != std::string::npos;
    }, 30s);
  }
  // One press once the screen shows what is pressed, then the wait for its
  // outcome: a second press would undo a hold or answer what lies there next.
  bool press(std::pair<int, int> at, const std::function<bool()>& done) {
    click(at);
    return wait_until(done);
  }
  // Presses a keypad key until `done` holds; a repeated tone does no harm.
  bool press_keys_until(std::pair<int, int> at, const std::function<bool()>& done) {
    return wait_until([&] {
      if (done()) return true;
      click(at);
      return wait_until(done, 3s);
    });
  }
  std::filesystem::path recordings() const { return dir_.path() / "local/quillon/recordings"; }
  bool wav_written() {
    std::error_code ec;
    if (!std::filesystem::is_directory(recordings(), ec)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(recordings(), ec)) {
      if (entry.path().extension() == ".wav" && entry.file_size(ec) > 44) return true;
    }
    return false;
  }

  // The active call screen of one call in the 420 by 650 window: three
  // columns of round controls (their x fixed by the page's width), End in
  // the middle one below them. Their heights follow the header's texts, so
  // they are read off the screen: the circles' runs down a column beside
  // their glyphs.
  static constexpr int kLeft = 149, kMiddle = 252, kBesideGlyph = 18;
  static constexpr const char* kResting = "229,231,235";
  static constexpr const char* kDanger = "198,40,40";
  int end_y() {
    pointer_away();
    const auto runs = grab().runs(kMiddle - kBesideGlyph, kDanger, 30);
    return runs.empty() ? -1 : runs.back();
  }
  bool end_shown() { return end_y() > 0; }
  // The rows of controls, read while none is selected: Hold, Record, Keypad
  // down the left column.
  std::vector<int> control_rows() {
    pointer_away();
    return grab().runs(kLeft - kBesideGlyph, kResting, 30);
  }
  bool hold_selected(int row_y) {
    pointer_away();
    const std::string p = grab().at(kLeft - kBesideGlyph, row_y);
    return !p.empty() && p != kResting;
  }
  // The keypad sheet along the window's foot: its keys and close button sit
  // at fixed places.
  static std::pair<int, int> keypad_key(char c) {
    const std::string keys = "123456789*0#";
    const int i = static_cast<int>(keys.find(c));
    return {172 + 80 * (i % 3), 452 + 56 * (i / 3)};
  }
  static constexpr std::pair<int, int> kKeypadClose{402, 400};
  bool keypad_shown() { return grab().runs(kMiddle - 30, "241,245,249", 30).size() >= 4; }
  // The dialer's keys move up with the call-destination bar at the foot.
  static constexpr int kPickBar = -24;
  // The first card of the multi-call list.
  static constexpr std::pair<int, int> kFirstCard{252, 166};
  // The incoming page's statistics button, at the end of its status line.
  static constexpr int kStatisticsX = 304, kStatisticsAboveAnswer = 97;
  // The Phone tab's number field, above its keys.
  static constexpr std::pair<int, int> kNumberField{252, 145};
  void type_text(const std::string& text) {
    // Whatever the field held goes first.
    const std::string command = "DISPLAY=" + xvfb_->display() + " xdotool key ctrl+a BackSpace type --delay 80 '" +
                                text + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xdotool";
  }
  // The native call list, as callsSnapshot answered it last, was empty.
  bool calls_listed_none(size_t from) {
    const std::string s = log();
    const size_t at = s.rfind("QV_CALLS_SNAPSHOT count=");
    return at != std::string::npos && at >= from && s.compare(at, 25, "QV_CALLS_SNAPSHOT count=0") == 0;
  }
};

// baresip calls alice: the incoming page turns into the active call screen
// on Answer; Hold holds the call and Resume takes it back; a keypad key
// reaches baresip as a tone; Record writes a WAV file; End ends the call and
// closes the screen.
TEST_F(CallScreensE2eTest, AnAnsweredCallIsHeldGivenADigitRecordedAndEnded) {
  std::string error;
  const size_t from = log().size();
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  // After the command: baresip reports events to its one control connection.
  ASSERT_TRUE(baresip_->watch_events(error)) << error;
  const std::string call = wait_new_call(1, from);
  ASSERT_FALSE(call.empty()) << log() << baresip_->log_text();
  const bool ringing = wait_until([&] { return incoming_shown(); });
  screenshot("call_incoming");
  ASSERT_TRUE(ringing) << log();
  ASSERT_TRUE(press(answer_at(), [&] { return call_reached(call, 3, from); })) << log();
  std::vector<int> rows;
  const bool answered_shown = wait_until([&] { return end_shown() && (rows = control_rows()).size() == 3; });
  screenshot("call_answered");
  ASSERT_TRUE(answered_shown) << rows.size();
  const std::pair<int, int> hold{kLeft, rows[0]}, record{kLeft, rows[1]}, keypad{kLeft, rows[2]};

  const size_t answered = log().size();
  ASSERT_TRUE(press(hold, [&] { return call_reached(call, 4, answered); })) << log().substr(answered);
  EXPECT_TRUE(wait_until([&] { return hold_selected(rows[0]); })) << grab().at(kLeft - kBesideGlyph, rows[0]);
  EXPECT_TRUE(wait_log("QV_CALL_UI status text=On Hold\n", answered)) << log().substr(answered);
  screenshot("call_held");
  const size_t held = log().size();
  ASSERT_TRUE(press(hold, [&] { return call_reached(call, 3, held); })) << log().substr(held);
  EXPECT_TRUE(wait_until([&] { return !hold_selected(rows[0]); })) << grab().at(kLeft - kBesideGlyph, rows[0]);

  // The keypad sheet over the screen; 5 goes to baresip as a tone.
  const size_t events = baresip_->events().size();
  click(keypad);
  ASSERT_TRUE(wait_until([&] { return keypad_shown(); }, 30s));
  screenshot("call_keypad");
  ASSERT_TRUE(press_keys_until(keypad_key('5'), [&] {
    return baresip_->events().find("CALL_DTMF_START", events) != std::string::npos;
  })) << baresip_->events();
  EXPECT_TRUE(wait_event(*baresip_, "\"param\":\"5\"", events)) << baresip_->events();
  click(kKeypadClose);

  // Recording: the engine writes the call under "recordings".
  ASSERT_TRUE(wait_until([&] { return !keypad_shown(); }, 30s));
  ASSERT_TRUE(press(record, [&] { return wav_written(); })) << log().substr(answered);
  screenshot("call_recording");

  const size_t ending = log().size();
  click(kMiddle, end_y());
  // End leaves the native call list empty.
  ASSERT_TRUE(wait_until([&] { return calls_listed_none(ending); })) << log().substr(ending);
  EXPECT_TRUE(wait_event(*baresip_, "CALL_CLOSED", events)) << baresip_->events();
  EXPECT_TRUE(wait_until([&] { return !end_shown(); }));
  EXPECT_TRUE(wav_written());
}

// The far end hangs up while a page the shell opened (the accounts page)
// stands above the call page: both close, and the next call rings on the
// screen.
TEST_F(CallScreensE2eTest, ACallEndedUnderAnotherPageClosesItAndTheNextCallIsPresented) {
  std::string error;
  const size_t from = log().size();
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string call = wait_new_call(1, from);
  ASSERT_FALSE(call.empty()) << log() << baresip_->log_text();
  ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << log();
  ASSERT_TRUE(press(answer_at(), [&] { return call_reached(call, 3, from); })) << log();
  ASSERT_TRUE(wait_until([&] { return end_shown(); })) << log();
  const size_t answered = log().size();
  ASSERT_TRUE(open_accounts(answered)) << log().substr(answered);
  ASSERT_TRUE(wait_until([&] { return !end_shown(); })) << log().substr(answered);
  screenshot("call_under_accounts");

  const size_t ending = log().size();
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  ASSERT_TRUE(wait_call(call, 6, ending)) << log().substr(ending);
  EXPECT_TRUE(wait_log("QV_PAGE closed route=/accounts", ending)) << log().substr(ending);
  EXPECT_TRUE(wait_log("QV_PAGE closed route=/call", ending)) << log().substr(ending);

  const size_t again = log().size();
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string next = wait_new_call(1, again, call);
  ASSERT_FALSE(next.empty()) << log().substr(again) << baresip_->log_text();
  const bool presented = wait_until([&] { return incoming_shown(); });
  screenshot("call_next_presented");
  EXPECT_TRUE(presented) << log().substr(again);
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_call(next, 6, again)) << log().substr(again);
}

// The caller hangs up while the incoming page's statistics stand above it:
// both pages close, and when the caller rings again the new call is
// presented.
TEST_F(CallScreensE2eTest, ACallerWhoHangsUpUnderTheIncomingStatisticsIsFollowedByTheNextCall) {
  std::string error;
  const size_t from = log().size();
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string call = wait_new_call(1, from);
  ASSERT_FALSE(call.empty()) << log() << baresip_->log_text();
  int answer = -1;
  ASSERT_TRUE(wait_until([&] { return (answer = answer_y()) > 0; })) << log();
  // The statistics button ends the status line, above the round buttons.
  ASSERT_TRUE(wait_until([&] {
    click(kStatisticsX, answer - kStatisticsAboveAnswer);
    return wait_log("QV_PAGE push route=/call-statistics", from);
  })) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return !incoming_shown(); })) << log().substr(from);
  screenshot("incoming_statistics");

  const size_t ending = log().size();
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  ASSERT_TRUE(wait_call(call, 6, ending)) << log().substr(ending);
  EXPECT_TRUE(wait_log("QV_PAGE closed route=/call-statistics", ending)) << log().substr(ending);
  EXPECT_TRUE(wait_log("QV_PAGE closed route=/call\n", ending)) << log().substr(ending);

  const size_t again = log().size();
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string next = wait_new_call(1, again, call);
  ASSERT_FALSE(next.empty()) << log().substr(again) << baresip_->log_text();
  const bool presented = wait_until([&] { return incoming_shown(); });
  screenshot("incoming_after_statistics");
  EXPECT_TRUE(presented) << log().substr(again);
  EXPECT_TRUE(wait_log("QV_PAGE push route=/call", again)) << log().substr(again);
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_call(next, 6, again)) << log().substr(again);
}

// "2002,,12" typed on the Phone tab dials 2002 alone, and 1 and 2 follow as
// tones after two pauses, once the callee (a numeric user) has answered.
TEST_F(CallScreensE2eTest, PostDialDigitsFollowTheAnswer) {
  Baresip callee(registered("2002", "pw2002", true));
  std::string error;
  ASSERT_TRUE(callee.start(error, 60s)) << error;
  ASSERT_TRUE(callee.watch_events(error)) << error;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const size_t from = log().size();
  // The field takes the keyboard once clicked; a slow start may miss the
  // first click, so the number is typed again until the dialer holds it.
  ASSERT_TRUE(wait_until([&] {
    click(kNumberField);
    type_text("2002,,12");
    return wait_until([&] { return log().find("QV_DIALER number=2002,,12\n", from) != std::string::npos; }, 5s);
  })) << log().substr(from);
  screenshot("post_dial_typed");
  click(kCallButton);
  ASSERT_TRUE(wait_log("QV_DIAL destination=2002 dialled=", from)) << log().substr(from);
  const std::string call = wait_new_call(3, from);
  ASSERT_FALSE(call.empty()) << log() << callee.log_text();
  ASSERT_TRUE(wait_event(callee, "\"param\":\"1\"")) << callee.events();
  ASSERT_TRUE(wait_event(callee, "\"param\":\"2\"")) << callee.events();
  const std::string events = callee.events();
  EXPECT_LT(events.find("\"param\":\"1\""), events.find("\"param\":\"2\"")) << events;
  EXPECT_LT(events.find("CALL_ESTABLISHED"), events.find("CALL_DTMF_START")) << events;
  screenshot("post_dial_sent");
}

// A second caller while a call is up: the active call screen shows the
// waiting call's page; Answer holds the first call and connects the second;
// a tap on the held call's card swaps the two.
TEST_F(CallScreensE2eTest, AWaitingCallIsAnsweredAndTheCallsAreSwapped) {
  Baresip caller(registered("bob", "bobpw", false));
  std::string error;
  ASSERT_TRUE(caller.start(error, 60s)) << error;
  const size_t from = log().size();
  PeerProcess second;
  ASSERT_TRUE(second.start({QUILLON_PELLIDOR, "tel:1002"}, dir_.path() / "second.log", error, program_env())) << error;
  EXPECT_EQ(second.wait(90s), 0) << read_text(dir_.path() / "second.log");
  const std::string first = wait_new_call(3, from);
  ASSERT_FALSE(first.empty()) << log() << baresip_->log_text();
  const bool shown = wait_until([&] { return end_shown(); });
  screenshot("call_first");
  ASSERT_TRUE(shown) << log();

  const size_t ringing = log().size();
  ASSERT_TRUE(caller.command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string waiting = wait_new_call(1, ringing, first);
  ASSERT_FALSE(waiting.empty()) << log().substr(ringing) << caller.log_text();
  // The waiting call's page in place of the screen, its Answer in green.
  ASSERT_TRUE(wait_until([&] { return incoming_shown(); })) << log().substr(ringing);
  screenshot("call_waiting");
  ASSERT_TRUE(press(answer_at(), [&] { return call_reached(waiting, 3, ringing); })) << log().substr(ringing);
  EXPECT_TRUE(wait_call(first, 4, ringing)) << log().substr(ringing);
  screenshot("call_waiting_answered");

  // The cards, first call first: the held one takes the tap.
  const size_t swapping = log().size();
  ASSERT_TRUE(press(kFirstCard, [&] { return call_reached(first, 3, swapping); })) << log().substr(swapping);
  EXPECT_TRUE(wait_call(waiting, 4, swapping)) << log().substr(swapping);
  screenshot("calls_swapped");
  ASSERT_TRUE(caller.command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_call(waiting, 6, swapping)) << log().substr(swapping);
}

// A call to a user kamailio does not know: the network refuses it, and a
// message bar says so rather than the page just closing. The program keeps
// the call that ended last with its final status: refused before the dial
// sees the call, it reads as a dial that failed; refused once its screen is
// open, as a call that ended.
TEST_F(CallScreensE2eTest, ACallTheNetworkRefusesIsReported) {
  const size_t from = log().size();
  PeerProcess second;
  std::string error;
  ASSERT_TRUE(second.start({QUILLON_PELLIDOR, "tel:7777"}, dir_.path() / "second.log", error, program_env())) << error;
  EXPECT_EQ(second.wait(90s), 0) << read_text(dir_.path() / "second.log");
  ASSERT_TRUE(wait_log("QV_DIAL destination=7777 dialled=", from)) << log();
  std::string line;
  ASSERT_TRUE(wait_until([&] {
    const std::string s = log();
    for (const char* trace : {"QV_CALL_UI ended_message", "QV_CALL_UI error_message"}) {
      const size_t at = s.find(trace, from);
      if (at != std::string::npos) line = s.substr(at, s.find('\n', at) - at);
    }
    return !line.empty();
  })) << log();
  // kamailio knows no 7777: its 404 is the reason, in the message bar of the
  // call screen ("Call ended: …") or, when the call ended before its screen
  // opened, of the dial ("Unable to call: …").
  const bool said = line.find("text= Call ended: Number not found (SIP 404)") != std::string::npos ||
                    line.find("text= Unable to call: Number not found (SIP 404)") != std::string::npos;
  EXPECT_TRUE(said) << line;
  screenshot("call_refused");
}

// The same refusal while a call to baresip is up: the program's list still
// shows the first call, and the reason comes from the call that ended last,
// asked for by name.
TEST_F(CallScreensE2eTest, ASecondCallTheNetworkRefusesIsReportedBesideTheFirst) {
  const size_t from = log().size();
  std::string error;
  PeerProcess first_link;
  ASSERT_TRUE(first_link.start({QUILLON_PELLIDOR, "tel:1002"}, dir_.path() / "first.log", error, program_env()))
      << error;
  EXPECT_EQ(first_link.wait(90s), 0) << read_text(dir_.path() / "first.log");
  const std::string first = wait_new_call(3, from);
  ASSERT_FALSE(first.empty()) << log() << baresip_->log_text();
  ASSERT_TRUE(wait_until([&] { return end_shown(); })) << log();

  const size_t refusing = log().size();
  PeerProcess second;
  ASSERT_TRUE(second.start({QUILLON_PELLIDOR, "tel:7777"}, dir_.path() / "second.log", error, program_env())) << error;
  EXPECT_EQ(second.wait(90s), 0) << read_text(dir_.path() / "second.log");
  ASSERT_TRUE(wait_log("QV_DIAL destination=7777 dialled=", refusing)) << log().substr(refusing);
  std::string line;
  ASSERT_TRUE(wait_until([&] {
    const std::string s = log();
    for (const char* trace : {"QV_CALL_UI ended_message", "QV_CALL_UI error_message"}) {
      const size_t at = s.find(trace, refusing);
      if (at != std::string::npos) line = s.substr(at, s.find('\n', at) - at);
    }
    return !line.empty();
  })) << log().substr(refusing);
  const bool said = line.find("text= Call ended: Number not found (SIP 404)") != std::string::npos ||
                    line.find("text= Unable to call: Number not found (SIP 404)") != std::string::npos;
  EXPECT_TRUE(said) << line;
  screenshot("second_call_refused");
  // The first call is still up.
  EXPECT_FALSE(call_reached(first, 6, refusing)) << log().substr(refusing);
}

// A blind transfer from the call screen: Blind transfer hands the call to
// the shell's pick, the number typed on the dialer is sent as the target,
// baresip (1002) is referred to a second baresip (2002), which it calls,
// and our call ends.
TEST_F(CallScreensE2eTest, ABlindTransferRefersTheCallerOnAndOurCallEnds) {
  Baresip carol(registered("2002", "pw2002", true));
  std::string error;
  ASSERT_TRUE(carol.start(error, 60s)) << error;
  ASSERT_TRUE(carol.watch_events(error)) << error;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const size_t from = log().size();
  for (const char c : std::string("1002")) click(key(c));
  click(kCallButton);
  const std::string call = wait_new_call(3, from);
  ASSERT_FALSE(call.empty()) << log().substr(from) << baresip_->log_text();
  std::vector<int> rows;
  const bool shown = wait_until([&] { return end_shown() && (rows = control_rows()).size() == 3; });
  screenshot("transfer_call_up");
  ASSERT_TRUE(shown) << rows.size();
  // Blind transfer: the middle of the second row. The page gives way to
  // the dialer over the pick's bar.
  click(kMiddle, rows[1]);
  ASSERT_TRUE(wait_until([&] { return !end_shown(); }, 30s));
  screenshot("transfer_pick");
  const size_t picking = log().size();
  for (const char c : std::string("2002")) click(key(c).first, key(c).second + kPickBar);
  click(kCallButton.first, kCallButton.second + kPickBar);
  EXPECT_TRUE(wait_event(carol, "CALL_ESTABLISHED")) << carol.events() << log().substr(picking);
  EXPECT_TRUE(wait_call(call, 6, picking)) << log().substr(picking);
  screenshot("transfer_done");
  // Our side never called carol itself.
  EXPECT_EQ(log().find("QV_DIAL destination=2002", picking), std::string::npos) << log().substr(picking);
}

}  // namespace
}  // namespace quillon::testing
