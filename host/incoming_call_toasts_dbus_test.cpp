// The incoming-call toasts over a real session bus (run under
// dbus-run-session): a fake notification server of ours records what the
// host sends and emits the actions; one test runs dunst under Xvfb.

#include "host/incoming_call_toasts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/channel_fixture_test.h"
#include "host/dbus_notifications.h"
#include "host/xvfb_server_test.h"

namespace quillon::host {
namespace {

namespace fake = fake_engine;
using nlohmann::json;
using uikit::testing::wait_until;

// Puts the entries into the list verbatim, so several calls must already be joined with commas; an
// empty string gives a list with no calls.
std::string calls(const std::string& entries) { return R"({"calls":[)" + entries + "]}"; }

// State 1 stands for a ringing call throughout these tests. videoOffered is left out, not written
// as false, when there is no video, while an empty remote or number still goes in as an empty
// string.
std::string call_json(const std::string& id, const std::string& remote, const std::string& number, bool video = false,
                      int state = 1) {
  json c = {{"callId", id}, {"state", state}, {"incoming", true}, {"remote", remote}, {"callerNumber", number}};
  if (video) c["videoOffered"] = true;
  return c.dump();
}

// The connection is tested first because interface() gives a null pointer on a bus that is not
// connected. Any owner of the name counts, be it the fake server or dunst.
bool service_owned() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
}

// The fake notification server, as a process of this test.
class FakeServer {
 public:
  // Starting the process does not wait for the server to take its name, so a test calls ready()
  // before the host sends anything. mkdtemp rewrites the pattern in place, which is why it is a
  // writable array and not a literal.
  FakeServer() {
    char pattern[] = "/tmp/qv-notify-XXXXXX";
    if (::mkdtemp(pattern)) folder_ = pattern;
    log_ = folder_ + "/log.jsonl";
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(QUILLON_SOURCE_DIR "/tests/fakes/notifications/fake_notifications.py"),
                    QString::fromStdString(log_)});
  }
  // Asks the process to end, kills it if it is still there after a minute, and waits again so that
  // it is gone before its log folder is removed.
  ~FakeServer() {
    process_.terminate();
    if (!process_.waitForFinished(60000)) process_.kill();
    process_.waitForFinished(60000);
    std::filesystem::remove_all(folder_);
  }
  bool ready() { return wait_until([] { return service_owned(); }); }

  // Reads the whole log afresh on each call, one JSON object per line in the order the server
  // wrote them. A log that does not exist yet gives an empty list.
  std::vector<json> records() const {
    std::vector<json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  // Keeps the order of the log, so index 0 is the first call of that kind.
  std::vector<json> records_of(const std::string& kind) const {
    std::vector<json> out;
    for (auto& r : records()) {
      if (r["call"] == kind) out.push_back(r);
    }
    return out;
  }
  // Waits for at least n records, not exactly n; a test that must rule out extra ones compares the
  // size itself.
  bool wait_records(const std::string& kind, size_t n) {
    return wait_until([&] { return records_of(kind).size() >= n; });
  }
  // Emits ActionInvoked; returns once the server has sent it.
  void invoke(uint32_t id, const std::string& key) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("co.quillon.test.FakeNotifications"), QStringLiteral("Invoke"));
    // The cast makes Qt marshal the id as an unsigned 32-bit value, the type that notification ids
    // have on the bus.
    m << uint(id) << QString::fromStdString(key);
    // The default call mode blocks until the reply is in, which is what makes the signal sent by
    // the time this returns.
    QDBusConnection::sessionBus().call(m);
  }

 private:
  std::string folder_;
  std::string log_;
  QProcess process_;
};

// What the fake popups did, shared between the host thread, which makes and moves them, and the
// test's thread, which reads. The mutex covers events and choices. Choices are keyed by display
// name, so calls in one test need different names to be told apart.
struct PopupLog {
  std::mutex mutex;
  std::vector<std::string> events;  // "make <name>", "slot <name> <n>", "gone <name>"
  std::map<std::string, std::function<void(const std::string&)>> choices;
  std::atomic<bool> windows{true};  // false: the popups get no window
};

class FakePopup : public CallPopup {
 public:
  // The windows flag is read once, here: changing it later affects only popups made afterwards,
  // and those already made keep their answer.
  FakePopup(PopupLog* log, PopupRequest request)
      : log_(log), name_(request.display_name), window_(log->windows.load()) {
    std::lock_guard lock(log_->mutex);
    log_->events.push_back("make " + name_);
    log_->choices[name_] = request.choice;
  }
  // The choice leaves the log with its popup, so an entry in choices means that the popup still
  // exists.
  ~FakePopup() override {
    std::lock_guard lock(log_->mutex);
    log_->events.push_back("gone " + name_);
    log_->choices.erase(name_);
  }
  bool has_window() const override { return window_; }
  // Recorded on every call, also when the slot has not changed; this is how the tests see that
  // each update places the popups again.
  void reposition(int slot) override {
    std::lock_guard lock(log_->mutex);
    log_->events.push_back("slot " + name_ + " " + std::to_string(slot));
  }

 private:
  PopupLog* log_;
  std::string name_;
  bool window_;
};

// Runs the real toasts with fake popups, a counter in place of raising the window, and a list in
// place of the log output. Only the notifications travel over the bus.
class ToastsDbusTest : public testing::ChannelFixture {
 protected:
  void start_host(bool wallboard = false) {
    start(
        [this](HostServices& s) {
          s.make_call_popup = [this](PopupRequest r) { return std::make_unique<FakePopup>(&popups_, std::move(r)); };
          s.bring_window_to_front = [this] { ++raises_; };
          s.write_toast_line = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
          };
          // The function is copied at this point, so a test sets identity_ before start_host().
          // Left empty, the registration already in the services stays in use.
          if (identity_) s.register_toast_identity = identity_;
        },
        wallboard);
  }
  // The engine's list is set before the push, because the push makes the host read it. Tests look
  // at popup events right after this returns, so it relies on run() coming back only when the push
  // has been handled.
  void update(const std::string& entries) {
    fake::set_text("qv_engine_copy_calls_json", calls(entries));
    host_.run([&] { channel_->push_calls_changed(); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Hands over the events and leaves the list empty, so each check sees only what happened since
  // the one before. lines() in contrast keeps growing, and the tests count its total.
  std::vector<std::string> popup_events() {
    std::lock_guard lock(popups_.mutex);
    return std::exchange(popups_.events, {});
  }
  // Picks out the two engine calls that a user's choice can lead to, by the start of the log line,
  // and leaves out the rest of the engine's traffic.
  std::vector<std::string> engine_actions() {
    std::vector<std::string> out;
    for (const auto& line : fake::log()) {
      if (line.rfind("qv_engine_answer_call_with_video", 0) == 0 || line.rfind("qv_engine_end_call", 0) == 0) {
        out.push_back(line);
      }
    }
    return out;
  }

  PopupLog popups_;
  std::atomic<int> raises_{0};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<bool(std::string&)> identity_;
};

TEST_F(ToastsDbusTest, TwoRingingCallsGetTwoToastsAndStackedPopups) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  start_host();
  // The second call has no caller name and offers video, so its number moves up to the title and
  // drops out of the second line, and its toast gains a Video button.
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "", "200", true));
  ASSERT_TRUE(server.wait_records("Notify", 2));
  auto notes = server.records_of("Notify");
  EXPECT_EQ(notes[0]["summary"], "Ann");
  EXPECT_EQ(notes[0]["body"], "100 - Incoming voice call");
  // The actions are a flat list of pairs, key then label: four strings per two buttons, with
  // "default" being the click on the body.
  EXPECT_EQ(notes[0]["actions"], json({"answer", "Answer", "decline", "Decline", "default", "Open"}));
  EXPECT_EQ(notes[1]["summary"], "200");
  EXPECT_EQ(notes[1]["body"], "Incoming video call");
  EXPECT_EQ(notes[1]["actions"], json({"answer", "Answer", "video", "Video", "decline", "Decline", "default", "Open"}));
  const json& hints = notes[0]["hints"];
  EXPECT_EQ(hints["urgency"], 0) << "a popup shows: no banner";
  // The value 0 would look the same in JSON for any integer type, so the D-Bus type is checked
  // apart: the notification specification wants a byte here.
  EXPECT_EQ(notes[0]["hint_types"]["urgency"], "Byte");
  EXPECT_EQ(hints["suppress-sound"], true) << "the ringtone rings";
  EXPECT_EQ(hints["category"], "call.incoming");
  EXPECT_EQ(hints["desktop-entry"], "QuillonLtd.BrevantPellidor.App");
  const std::string image = hints["image-path"];
  EXPECT_EQ(image.rfind("file:///", 0), 0u) << image;
  EXPECT_NE(image.find("/Images/logo.png"), std::string::npos) << image;
  // In milliseconds: five minutes.
  EXPECT_EQ(notes[0]["expire"], 300000);
  // Both popups are made before the first one is placed, and the slots follow the order of the
  // calls from 0 up.
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"make Ann", "make 200", "slot Ann 0", "slot 200 1"}));
  // Two new calls in one update raise the window once, not once per call.
  EXPECT_EQ(raises_.load(), 1);
  // The identity was written before the first toast.
  EXPECT_TRUE(std::filesystem::exists(std::string(::getenv("XDG_DATA_HOME")) +
                                      "/applications/QuillonLtd.BrevantPellidor.App.desktop"));

  // The same calls again: nothing new, no raise.
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "", "200", true));
  EXPECT_EQ(raises_.load(), 1);
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"slot Ann 0", "slot 200 1"}));

  // c1 ends: its toast closes, its popup goes, the other takes slot 0.
  update(call_json("c2", "", "200", true));
  // The close reaches the server's log some time after the update returns, hence the wait, unlike
  // the popup events below, which are already there.
  ASSERT_TRUE(server.wait_records("CloseNotification", 1));
  EXPECT_EQ(server.records_of("CloseNotification")[0]["id"], notes[0]["id"]);
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"gone Ann", "slot 200 0"}));
  // The call that goes on ringing keeps its toast; it is not sent a second time when its popup
  // moves.
  EXPECT_EQ(server.records_of("Notify").size(), 2u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"QV_INCOMING_TOAST shown", "QV_INCOMING_TOAST shown"}));
  // A new ring raises the window again.
  update(call_json("c2", "", "200", true) + "," + call_json("c3", "Bo", "300"));
  EXPECT_EQ(raises_.load(), 2);
}

// One alert at a time: beside its popup a call's notification goes to the
// list without a banner (low urgency); without a popup window it keeps its
// banner and stays on screen (critical).
TEST_F(ToastsDbusTest, ANotificationHasABannerOnlyWhenItsCallHasNoPopup) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  start_host();
  update(call_json("c1", "Ann", "100"));
  ASSERT_TRUE(server.wait_records("Notify", 1));
  // Ann's popup is already made and keeps its window; only Bo's is made without one.
  popups_.windows = false;
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "Bo", "200", true));
  ASSERT_TRUE(server.wait_records("Notify", 2));
  const auto notes = server.records_of("Notify");
  EXPECT_EQ(notes[0]["summary"], "Ann");
  EXPECT_EQ(notes[0]["hints"]["urgency"], 0);
  EXPECT_EQ(notes[1]["summary"], "Bo");
  EXPECT_EQ(notes[1]["hints"]["urgency"], 2);
  for (const auto& n : notes) {
    EXPECT_EQ(n["hints"]["category"], "call.incoming");
    EXPECT_EQ(n["hints"].count("transient"), 0u) << "it stays in the list";
  }
  // A popup that reports no window is dropped at once and takes no slot, so "make Bo" is followed
  // by "gone Bo" and only Ann is placed.
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"make Ann", "slot Ann 0", "make Bo", "gone Bo", "slot Ann 0"}));
}

// The last case shows the escaping: in the number the carriage return vanishes, the line feed and
// tab stay, and the five markup characters become entities. The title "A&B" goes out unescaped,
// since only the body may carry markup.
TEST_F(ToastsDbusTest, TitleAndSecondLineFollowTheCallerAndEscapeTheBody) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  start_host();
  struct Case {
    const char* remote;
    const char* number;
    bool video;
    const char* summary;
    const char* body;
  } cases[] = {
      {"", "100", false, "100", "Incoming voice call"},
      {"Ann", "100", false, "Ann", "100 - Incoming voice call"},
      {"100", "100", true, "100", "Incoming video call"},
      {"Ann", "", false, "Ann", "Incoming voice call"},
      {"A&B", "\"1&2'<3>\r\n4\t", false, "A&B", "&quot;1&amp;2&apos;&lt;3&gt;\n4\t - Incoming voice call"},
  };
  // All cases ring in a single update as c0 to c4, and the comparison by index below relies on the
  // toasts being sent in that order.
  std::string entries;
  int n = 0;
  for (const auto& c : cases) {
    if (!entries.empty()) entries += ",";
    entries += call_json("c" + std::to_string(n++), c.remote, c.number, c.video);
  }
  update(entries);
  ASSERT_TRUE(server.wait_records("Notify", std::size(cases)));
  const auto notes = server.records_of("Notify");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i]["summary"], cases[i].summary);
    EXPECT_EQ(notes[i]["body"], cases[i].body);
  }
}

TEST_F(ToastsDbusTest, ActionsAreCarriedOutOnlyForRingingCalls) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  start_host();
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "Bo", "200", true));
  ASSERT_TRUE(server.wait_records("Notify", 2));
  const auto notes = server.records_of("Notify");
  const uint32_t id1 = notes[0]["id"], id2 = notes[1]["id"];
  // The update has already raised the window, so the checks count from here and not from zero.
  const int raised = raises_.load();
  fake::clear_log();

  // A click on the body raises the window and answers nothing.
  server.invoke(id1, "default");
  // Two lines are there already, one "shown" for each toast, so the first action writes the third.
  ASSERT_TRUE(wait_until([&] { return lines().size() == 3; }));
  EXPECT_EQ(lines().back(), "QV_INCOMING_TOAST action=open result=0");
  EXPECT_EQ(raises_.load(), raised + 1);
  EXPECT_TRUE(engine_actions().empty());

  // Decline does not raise.
  server.invoke(id1, "decline");
  ASSERT_TRUE(wait_until([&] { return lines().size() == 4; }));
  EXPECT_EQ(lines().back(), "QV_INCOMING_TOAST action=decline result=0");
  EXPECT_EQ(raises_.load(), raised + 1);
  // The fake engine's list does not change when a call is ended, so c1 still counts as ringing and
  // can be acted on again further down.
  EXPECT_EQ(engine_actions(), std::vector<std::string>{"qv_engine_end_call c1"});

  // While the host thread is busy, an action waits for it and is then
  // carried out; an engine failure is written with its code.
  fake::clear_log();
  fake::set_result("qv_engine_answer_call_with_video", -2);
  std::mutex m;
  std::condition_variable cv;
  bool busy = true;
  // Posted, not run: run() would wait for a task that itself waits for this thread. The task holds
  // references to the locals above, and the wait for the fifth line keeps them alive until it has
  // finished, because the action is handled after it.
  host_.post([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !busy; });
  });
  server.invoke(id2, "video");
  {
    std::lock_guard lock(m);
    busy = false;
  }
  cv.notify_all();
  ASSERT_TRUE(wait_until([&] { return lines().size() == 5; }));
  EXPECT_EQ(lines().back(), "QV_INCOMING_TOAST action=video result=-2");
  // The trailing 1 says that the call is answered with video; a plain answer ends in 0.
  EXPECT_EQ(engine_actions(), std::vector<std::string>{"qv_engine_answer_call_with_video c2 1"});

  // The popup's choice takes the same path.
  fake::set_result("qv_engine_answer_call_with_video", 0);
  fake::clear_log();
  std::function<void(const std::string&)> choice;
  {
    std::lock_guard lock(popups_.mutex);
    // Looking up a missing name would insert an empty function, which the assertion below catches.
    // The copy lets the choice be called without holding the log's mutex.
    choice = popups_.choices["Ann"];
  }
  ASSERT_TRUE(choice);
  choice("answer");
  ASSERT_TRUE(wait_until([&] { return lines().size() == 6; }));
  EXPECT_EQ(lines().back(), "QV_INCOMING_TOAST action=answer result=0");
  EXPECT_EQ(engine_actions(), std::vector<std::string>{"qv_engine_answer_call_with_video c1 0"});

  // c1 is no longer ringing: its action does nothing and writes no line.
  // (The engine's list says so while the toasts still show it.)
  fake::set_text("qv_engine_copy_calls_json", calls(call_json("c1", "Ann", "100", false, 3)));
  fake::clear_log();
  int handled = 0;
  // An ignored action writes no line to wait for, so the callsChanged message serves as the sign
  // that the host has dealt with it.
  ui_->table().set_handler("callsChanged", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    ++handled;
    r->success();
  });
  choice("decline");
  ASSERT_TRUE(wait_until([&] { return handled > 0; }));
  EXPECT_EQ(lines().size(), 6u);
  EXPECT_TRUE(engine_actions().empty());
}

// Any program on the bus can emit ActionInvoked; only the one that owns the
// notification service is heard, whether the forged signal is broadcast or
// sent to the host's connection alone, and a server that takes the name
// over later is heard in turn.
TEST_F(ToastsDbusTest, ActionsFromAnotherConnectionAreIgnored) {
  auto server = std::make_unique<FakeServer>();
  ASSERT_TRUE(server->ready());
  start_host();
  // Video is offered, so both forged keys below are valid for this toast and can only be turned
  // down because of their sender.
  update(call_json("c1", "Ann", "100", true));
  ASSERT_TRUE(server->wait_records("Notify", 1));
  const json note = server->records_of("Notify")[0];
  const uint32_t id = note["id"];
  // The host's unique bus name, as the server saw it, which is needed to address a signal to that
  // connection alone.
  const QString host_connection = QString::fromStdString(note["sender"].get<std::string>());
  fake::clear_log();

  const QString path = QStringLiteral("/org/freedesktop/Notifications");
  const QString interface = QStringLiteral("org.freedesktop.Notifications");
  const QString forger_name = QStringLiteral("forger");
  {
    QDBusConnection forger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, forger_name);
    ASSERT_TRUE(forger.isConnected());
    QDBusMessage broadcast = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    broadcast << uint(id) << QStringLiteral("answer");
    QDBusMessage targeted =
        QDBusMessage::createTargetedSignal(host_connection, path, interface, QStringLiteral("ActionInvoked"));
    targeted << uint(id) << QStringLiteral("video");
    EXPECT_TRUE(forger.send(broadcast));
    EXPECT_TRUE(forger.send(targeted));
    // A round trip on the same connection: the bus has passed both signals
    // on before the server emits its own below, so they arrive first.
    EXPECT_TRUE(forger.interface()->isServiceRegistered(host_connection));
  }
  // Qt keeps a connection open while an object still refers to it, so the name is dropped after
  // the block above has destroyed its copy.
  QDBusConnection::disconnectFromBus(forger_name);

  server->invoke(id, "decline");
  const std::string declined = "QV_INCOMING_TOAST action=decline result=0";
  ASSERT_TRUE(wait_until([&] {
    // A local copy, because lines() returns a new vector each time and begin and end must come
    // from the same one.
    const auto l = lines();
    return std::find(l.begin(), l.end(), declined) != l.end();
  }));
  // The forged signals arrive first, so had either been heard, its line would stand between these
  // two.
  EXPECT_EQ(lines(), (std::vector<std::string>{"QV_INCOMING_TOAST shown", declined}));
  EXPECT_EQ(engine_actions(), std::vector<std::string>{"qv_engine_end_call c1"});

  // The server restarts under a new unique name; the toast's id is the
  // first it hands out again. (The engine's list still shows c1 ringing.)
  server.reset();
  // Without this wait, ready() could still see the old owner of the name and return before the new
  // server is up.
  ASSERT_TRUE(wait_until([] { return !service_owned(); }));
  server = std::make_unique<FakeServer>();
  ASSERT_TRUE(server->ready());
  server->invoke(id, "answer");
  ASSERT_TRUE(wait_until([&] { return lines().size() == 3; }));
  EXPECT_EQ(lines().back(), "QV_INCOMING_TOAST action=answer result=0");
}

// The first update gives each call one reconnect and one failure, four lines in all. The second
// adds none: a call whose send failed is not tried again, and its popup is only placed anew.
TEST_F(ToastsDbusTest, WithoutAServiceEachCallFailsOnceAfterOneReconnectAndThePopupShows) {
  ASSERT_FALSE(service_owned());
  start_host();
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "Bo", "200"));
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "Bo", "200"));
  const std::string unknown = "org.freedesktop.DBus.Error.ServiceUnknown";
  EXPECT_EQ(lines(), (std::vector<std::string>{"QV_INCOMING_TOAST reconnect=" + unknown,
                                               "QV_INCOMING_TOAST send_failed=" + unknown,
                                               "QV_INCOMING_TOAST reconnect=" + unknown,
                                               "QV_INCOMING_TOAST send_failed=" + unknown}));
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"make Ann", "make Bo", "slot Ann 0", "slot Bo 1", "slot Ann 0",
                                                      "slot Bo 1"}));
  // Notifications read as unavailable without a service, granted with one.
  EXPECT_NE(call("permissionStatuses").find(R"("notifications": "unavailable")"), std::string::npos);
  FakeServer server;
  ASSERT_TRUE(server.ready());
  EXPECT_NE(call("permissionStatuses").find(R"("notifications": "granted")"), std::string::npos);
}

TEST_F(ToastsDbusTest, AFailedIdentityIsTriedAgainAtTheNextNotification) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  std::atomic<int> tries{0};
  identity_ = [&tries](std::string& error) {
    if (++tries == 1) {
      error = "EACCES";
      return false;
    }
    return true;
  };
  start_host();
  update(call_json("c1", "Ann", "100"));
  EXPECT_EQ(lines(), std::vector<std::string>{"QV_INCOMING_TOAST error=EACCES"});
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"make Ann", "slot Ann 0"})) << "the popup shows all the same";
  // c1 is not new any more, yet it gets its toast now: a failed registration, unlike a failed
  // send, leaves the call open for another try.
  update(call_json("c1", "Ann", "100"));
  ASSERT_TRUE(server.wait_records("Notify", 1));
  EXPECT_EQ(tries.load(), 2);
  update(call_json("c1", "Ann", "100") + "," + call_json("c2", "Bo", "200"));
  ASSERT_TRUE(server.wait_records("Notify", 2));
  EXPECT_EQ(tries.load(), 2) << "once registered, the identity is kept";
}

// The server runs so that a toast sent by mistake would be recorded. The toasts pointer is read on
// the host thread, where the channel is used.
TEST_F(ToastsDbusTest, TheWallboardShowsNothing) {
  FakeServer server;
  ASSERT_TRUE(server.ready());
  start_host(true);
  update(call_json("c1", "Ann", "100"));
  host_.run([&] { EXPECT_EQ(channel_->toasts(), nullptr); });
  EXPECT_TRUE(popup_events().empty());
  EXPECT_EQ(raises_.load(), 0);
  EXPECT_TRUE(server.records().empty());
}

// dunst, a real notification server, takes a toast and closes it again.
TEST(DunstTest, AcceptsAndClosesAToast) {
  testing::XvfbServer x;
  ASSERT_FALSE(x.display().empty());
  char pattern[] = "/tmp/qv-dunst-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  { std::ofstream(folder + "/dunstrc") << "[global]\n    idle_threshold = 0\n"; }
  // dunst draws on an X display, so the Xvfb server above has to be up before it starts.
  QProcess dunst;
  dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QString::fromStdString(folder + "/dunstrc")});
  ASSERT_TRUE(wait_until([] { return service_owned(); }));
  // Asks dunst itself how many notifications are on screen, with a new process for each poll.
  auto count = [] {
    QProcess p;
    p.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed().toInt();
  };
  uikit::testing::HostThread host;
  std::vector<std::string> lines;
  std::unique_ptr<IncomingCallToasts> toasts;
  host.run([&] {
    // Popups, window raising and identity registration are left empty, so the toast has to go out
    // without them.
    IncomingCallToasts::Platform platform;
    platform.notifications = std::make_unique<DbusNotifications>();
    // The list needs no lock: it is written and read on the host thread alone.
    platform.write_line = [&lines](const std::string& line) { lines.push_back(line); };
    toasts = std::make_unique<IncomingCallToasts>(std::move(platform), [] {});
    toasts->update({{"c1", "Ann", "100", false}});
  });
  host.run([&] { EXPECT_EQ(lines, std::vector<std::string>{"QV_INCOMING_TOAST shown"}); });
  EXPECT_TRUE(wait_until([&] { return count() == 1; }));
  host.run([&] { toasts->clear(); });
  EXPECT_TRUE(wait_until([&] { return count() == 0; }));
  // The toasts are destroyed on the thread they live on, while dunst is still there.
  host.run([&] { toasts.reset(); });
  dunst.terminate();
  dunst.waitForFinished(60000);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillon::host
