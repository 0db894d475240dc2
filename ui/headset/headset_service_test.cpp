/*
 * Runs the headset engine against a scripted transport first, then through the Poly service with
 * scripted answers, and last over a real refused connection. A test sets the headset and the
 * calls, ticks, waits until the service is no longer busy, and compares the recorded events,
 * commands or requests. Where a test binds headsets, its sink and its bound check share one set of
 * ids, so a headset counts as bound as soon as its event is delivered. The records grow from cycle
 * to cycle unless a test clears them, so many expectations cover a whole run in order.
 */
#include "ui/headset/headset_service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "ui/headset/poly_headset_service.h"

#include "ui/headset/headset_test_support.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;
using testing::call;
using testing::wait_for;

// A vendor transport scripted by the test; every answer comes later, as a
// real service's would.
class FakeVendor : public HeadsetService {
 public:
  FakeVendor(HeadsetEventSink sink, HeadsetBoundCheck bound, HeadsetServiceTimings timings)
      : HeadsetService("poly", std::move(sink), std::move(bound), timings) {}

  bool reachable = true;
  // Read when the discover answer runs, not when it is asked for; empty means no headset is
  // attached.
  std::optional<Json> headset;
  std::vector<std::string> commands;
  int connects = 0, disconnects = 0, polls = 0;

 protected:
  void connect(Finish done) override {
    ++connects;
    later([this, done] { reachable ? done(Ok{}) : done(AppError::of(AppError::Kind::kNetwork, "refused")); });
  }
  void discover(std::function<void(Result<std::optional<Json>>)> done) override {
    later([this, done] { done(headset); });
  }
  void poll(Finish done) override {
    ++polls;
    later([done] { done(Ok{}); });
  }
  void command(const std::string& state, const std::optional<std::string>& id, bool muted, Finish done) override {
    // One text per command, such as "hold c1". The flag is added for muteState alone, as in
    // "muteState 1", so the expected lists show the mute value only where it matters.
    commands.push_back(state + (id ? " " + *id : "") + (state == "muteState" ? (muted ? " 1" : " 0") : ""));
    later([done] { done(Ok{}); });
  }
  void disconnect(Finish done) override {
    ++disconnects;
    later([done] { done(Ok{}); });
  }

 private:
  // The zero timer runs f from the event loop, so a tick returns while the service is still busy.
  // With this object as context, Qt drops an answer still waiting when the fake is destroyed.
  void later(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }
};

struct ServiceFixture : ::testing::Test {
  std::vector<Json> events;
  std::set<std::string> bound;
  bool bind = true;  // whether the control binds an announced headset
  std::unique_ptr<FakeVendor> service;

  // With no rest, a cycle right after a failed one tries again; with an hour's wait, a button's
  // wish does not run out during a test.
  void make(HeadsetServiceTimings timings = {std::chrono::milliseconds(0), std::chrono::hours(1)}) {
    service = std::make_unique<FakeVendor>(
        [this](const Json& e, std::function<void(Status)> done) {
          events.push_back(e);
          // The id is in the set before done is called, so the engine finds the headset bound when
          // it goes on from the announcement.
          if (e["type"] == "device" && bind) bound.insert(e["device"].get<std::string>());
          if (e["type"] == "removed") bound.erase(e["device"].get<std::string>());
          done(Ok{});
        },
        [this](const std::string& d) { return bound.count(d) != 0; }, timings);
  }
  void cycle() {
    // A tick that is skipped leaves the service idle, and the wait then ends at once. A failed
    // assertion leaves this helper only; the test itself goes on.
    service->tick();
    ASSERT_TRUE(wait_for([&] { return !service->busy(); }));
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e["type"] == "status") out.push_back(e["status"]);
    }
    return out;
  }
};

TEST_F(ServiceFixture, AMissingServiceIsReportedOnce) {
  make();
  service->reachable = false;
  // Without a rest all three cycles connect and fail, yet the unchanged status is sent just once.
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(service->connects, 3);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"serviceUnavailable"}));
}

TEST_F(ServiceFixture, AFailedCycleRestsBeforeTheNextAttempt) {
  // The hour's rest outlasts the test, so the second tick is skipped and the connect count stays
  // at 1.
  make({std::chrono::hours(1), std::chrono::hours(1)});
  service->reachable = false;
  cycle();
  cycle();
  EXPECT_EQ(service->connects, 1);
}

// With no service there, nothing ticks through the rest; the attempt after
// it comes when the rest is over and the periodic tick runs again.
TEST_F(ServiceFixture, TheTickIsHeldThroughARestAndTheNextAttemptFollowsIt) {
  make({std::chrono::milliseconds(300), std::chrono::hours(1)});
  service->reachable = false;
  QElapsedTimer since;
  since.start();
  // At a tick every 10 ms, a rest of 300 ms would see about thirty ticks if they were not held.
  service->start(std::chrono::milliseconds(10));
  ASSERT_TRUE(wait_for([&] { return service->connects == 1 && !service->busy(); }));
  EXPECT_FALSE(service->ticking());
  service->reachable = true;
  ASSERT_TRUE(wait_for([&] { return service->connects == 2 && !service->busy(); }));
  // The clock started before the first attempt, so a rest of 300 ms gives at least this much
  // however long that attempt took.
  EXPECT_GE(since.elapsed(), 300);
  EXPECT_TRUE(service->ticking());
  // The second connect succeeds but finds no headset, and as none was seen before, that adds no
  // status.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"serviceUnavailable"}));
  // Connected, it goes on ticking without connecting again.
  ASSERT_TRUE(wait_for([&] { return service->polls >= 3; }));
  EXPECT_EQ(service->connects, 2);
  service->dispose();
  EXPECT_FALSE(service->ticking());
}

TEST_F(ServiceFixture, AHeadsetIsAnnouncedOnceAndAnUnboundOneUnderANewIdEachCycle) {
  make();
  cycle();
  EXPECT_TRUE(statuses().empty());  // no headset seen yet
  service->headset = Json{{"vendorId", 1189}, {"productId", 1}, {"name", "Voyager"}};
  cycle();
  cycle();
  // The id is the provider, "service" and a running number, which starts at 1.
  ASSERT_EQ(service->device(), "poly:service:1");
  int announced = 0;
  for (const auto& e : events) announced += e["type"] == "device";
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(events[0]["name"], "Voyager");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"ready"}));
  service->headset.reset();
  cycle();
  EXPECT_EQ(statuses().back(), "noDevice");

  // From here the sink leaves announced headsets unbound. The first cycle uses up number 2 and the
  // second number 3, since an id is not used again after its headset is removed.
  bind = false;
  service->headset = Json{{"vendorId", 1189}};
  cycle();
  cycle();
  EXPECT_EQ(events.back(), (Json{{"type", "removed"}, {"device", "poly:service:3"}}));
  EXPECT_EQ(statuses().back(), "deviceAmbiguous");
}

TEST_F(ServiceFixture, TheHeadsetHearsOfEachCallAndAGoneCallEndsOnce) {
  make();
  service->headset = Json{{"vendorId", 1189}};
  cycle();
  service->synchronize({call("c1", CallPhase::kRinging, true)});
  cycle();
  service->synchronize({call("c1", CallPhase::kConnected, true, true)});
  cycle();
  service->synchronize({call("c1", CallPhase::kHeld, true, true), call("c2", CallPhase::kCalling, false)});
  cycle();
  service->synchronize({});
  cycle();
  // The second cycle without calls shows that "end" is not repeated.
  cycle();
  // The mute state follows the focus call: c1 while alone, then c2.
  EXPECT_EQ(service->commands, (std::vector<std::string>{"incoming c1", "answer c1", "muteState 1", "hold c1",
                                                          "outgoing c2", "muteState 0", "end c1", "end c2"}));
}

TEST_F(ServiceFixture, AHoldFromTheHeadsetIsNotContradictedWhileThePhoneCatchesUp) {
  make();
  service->headset = Json{{"vendorId", 1189}};
  cycle();
  service->synchronize({call("c1", CallPhase::kConnected, false)});
  cycle();
  // Drops what the headset was told when the call appeared, so that only commands after the button
  // press count.
  service->commands.clear();
  bool acted = false;
  service->action("hold", "c1", [&](Status) { acted = true; });
  // The sink calls done at once, so the action is finished here without the event loop running.
  ASSERT_TRUE(acted);
  EXPECT_EQ(events.back()["action"], "hold");
  EXPECT_EQ(events.back()["callId"], "c1");
  cycle();  // still connected: no "resume" goes back
  EXPECT_TRUE(service->commands.empty());
  service->synchronize({call("c1", CallPhase::kHeld, false)});
  cycle();
  // Once the phone reports the hold, the wish is fulfilled and the headset is told the state as
  // usual.
  EXPECT_EQ(service->commands, (std::vector<std::string>{"hold c1"}));
  // A second press for the state the call already has is no action.
  const size_t before = events.size();
  service->action("hold", "c1", {});
  EXPECT_EQ(events.size(), before);
}

TEST_F(ServiceFixture, AHoldThePhoneNeverCarriesOutIsUndoneAfterItsWait) {
  // With a wait of zero the wish has run out by the next cycle. The phone still has c1 connected,
  // so the headset is told "resume c1" to bring it back in line.
  make({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  service->headset = Json{{"vendorId", 1189}};
  cycle();
  service->synchronize({call("c1", CallPhase::kConnected, false)});
  cycle();
  service->commands.clear();
  service->action("hold", "c1", {});
  cycle();
  EXPECT_EQ(service->commands, (std::vector<std::string>{"resume c1"}));
}

TEST_F(ServiceFixture, DisposeReleasesTheHeadsetAndDisconnects) {
  make();
  service->headset = Json{{"vendorId", 1189}};
  cycle();
  service->dispose();
  // The disconnect is counted at once, but the release before it may need answers from the event
  // loop, hence the wait.
  ASSERT_TRUE(wait_for([&] { return service->disconnects == 1; }));
  EXPECT_EQ(events.back(), (Json{{"type", "removed"}, {"device", "poly:service:1"}}));
  service->tick();
  // A cycle that had begun would still be busy here, because the fake answers later.
  EXPECT_FALSE(service->busy());
}

}  // namespace
}  // namespace quillon::ui

namespace quillon::ui {
namespace {

using Json = nlohmann::json;
using testing::wait_for;

TEST(PolyHeadsetServiceTest, SpeaksTheServicesRequestsAndReadsItsEvents) {
  // These records and the scripted answers are declared before the service, so they outlive it;
  // its callbacks hold references to them.
  std::vector<std::string> requests;
  std::map<std::string, Json> results = {
      {"SessionManager/Register", true},
      {"SessionManager/IsActive", true},
      {"DeviceServices/Info", {{"IsAttached", true}, {"VendorId", 1189}, {"ProductId", 0x1234}, {"ProductName", "BT600"}}},
      {"CallServices/CallEvents", Json::array()},
  };
  PolyOptions options;
  options.request = [&](const std::string& path, const PolyOptions::Query& query, auto done) {
    std::string line = path;
    for (const auto& [k, v] : query) line += " " + k + "=" + v;
    requests.push_back(line);
    // A path without a scripted answer gets true, which the service takes as success. The table is
    // looked up at each request, so a test can change an answer between cycles.
    const auto it = results.find(path);
    done(it == results.end() ? Json(true) : it->second);
  };
  std::vector<Json> events;
  std::set<std::string> bound;
  PolyHeadsetService poly(
      [&](const Json& e, std::function<void(Status)> done) {
        events.push_back(e);
        if (e["type"] == "device") bound.insert(e["device"].get<std::string>());
        done(Ok{});
      },
      [&](const std::string& d) { return bound.count(d) != 0; }, options);
  const std::string name = poly.registration_name();
  EXPECT_EQ(name.rfind("Quillon-", 0), 0u);
  auto cycle = [&] {
    poly.tick();
    ASSERT_TRUE(wait_for([&] { return !poly.busy(); }));
  };
  cycle();
  ASSERT_EQ(poly.device(), "poly:service:1");
  EXPECT_EQ(events[0], (Json{{"vendorId", 1189}, {"productId", 0x1234}, {"serial", ""}, {"path", ""}, {"name", "BT600"},
                             {"type", "device"}, {"provider", "poly"}, {"device", "poly:service:1"}}));
  EXPECT_EQ(requests[0], "SessionManager/Register name=" + name);
  EXPECT_EQ(requests[1], "SessionManager/IsActive name=" + name + " active=true");

  CallSession c;
  c.callId = "c1";
  c.phase = CallPhase::kConnected;
  poly.synchronize({c});
  requests.clear();
  cycle();
  // The service is already registered, so the cycle goes straight to finding the headset, then
  // reads its buttons, then tells it the calls. The call c1 travels under the number 1, and the
  // mute state follows the call.
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "DeviceServices/Info", "CallServices/CallEvents name=" + name,
                          "CallServices/OutgoingCall name=" + name + R"( callID={"Id":"1"} tones=Unknown route=ToHeadset)",
                          "CallServices/MuteCall name=" + name + " muted=false"}));
  // The headset's hold of call 1, a mute without a call number, and a call it does not know.
  results["CallServices/CallEvents"] = Json::array({Json{{"Action", 3}, {"CallId", {{"Id", "1"}}}},
                                                    Json{{"Action", 11}}, Json{{"Action", 2}, {"CallId", {{"Id", "9"}}}},
                                                    Json{{"Action", 99}}});
  events.clear();
  cycle();
  // Of the four entries two become events: the hold, where number 1 is turned back into c1, and
  // the mute, which needs no number. The unknown call 9 and the action 99 are passed over without
  // failing the cycle.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["action"], "hold");
  EXPECT_EQ(events[0]["callId"], "c1");
  EXPECT_EQ(events[1]["action"], "mute");
  // A refused call state fails the cycle; the headset is released.
  results["CallServices/CallEvents"] = Json::array();
  // With no calls left the service must end call 1, and this answer refuses it.
  results["CallServices/TerminateCall"] = false;
  poly.synchronize({});
  events.clear();
  cycle();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (Json{{"type", "status"}, {"provider", "poly"}, {"status", "serviceUnavailable"}}));
  // The release goes as far as giving up the registration, which is the last request sent.
  EXPECT_EQ(requests.back(), "SessionManager/UnRegister name=" + name);
}

// A loopback port nobody listens on.
int refused_port() {
  // The socket is bound to port 0, so the system picks a free port, but it never listens; a
  // connection to that port is refused. A return of 0 means no port was found.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  // The port is stored in network byte order.
  return ntohs(a.sin_port);
}

// The threads of this process that run a network client's requests.
std::set<std::string> client_threads() {
  // Holds thread ids rather than names, so a client that was replaced would show up as a different
  // thread.
  std::set<std::string> out;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
      // Linux cuts a thread's name to 15 characters, so only the start of it is compared. A thread
      // that ended meanwhile leaves the name empty and is skipped.
      if (name.rfind("QNetworkAccess", 0) == 0) out.insert(e->d_name);
    }
    ::closedir(d);
  }
  return out;
}

// No service installed: each attempt is refused, and the client (with the
// thread it runs on) is kept from one attempt to the next.
TEST(PolyHeadsetServiceTest, ARefusedServiceKeepsItsClientFromAttemptToAttempt) {
  const int port = refused_port();
  ASSERT_GT(port, 0);
  PolyOptions options;
  // No request function is set here, so the service uses its own network client.
  options.base = "http://127.0.0.1:" + std::to_string(port);
  std::vector<Json> events;
  PolyHeadsetService poly(
      [&](const Json& e, std::function<void(Status)> done) {
        events.push_back(e);
        done(Ok{});
      },
      [](const std::string&) { return false; }, options, {std::chrono::milliseconds(0), std::chrono::hours(1)});
  auto cycle = [&] {
    poly.tick();
    ASSERT_TRUE(wait_for([&] { return !poly.busy(); }));
  };
  cycle();
  const std::set<std::string> first = client_threads();
  // An empty set would be contained in any other and the later comparison would prove nothing.
  ASSERT_FALSE(first.empty());
  cycle();
  cycle();
  const std::set<std::string> now = client_threads();
  // Both sets are sorted, as std::includes requires. Further threads may appear, but those of the
  // first attempt must still be there.
  EXPECT_TRUE(std::includes(now.begin(), now.end(), first.begin(), first.end()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"type", "status"}, {"provider", "poly"}, {"status", "serviceUnavailable"}}));
}

}  // namespace
}  // namespace quillon::ui
