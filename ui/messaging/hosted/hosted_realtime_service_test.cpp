/*
 * Runs the realtime service against a fake server over real sockets, but with timers that move
 * when a test advances them. Network progress is awaited with wait_for and time is stepped with
 * advance. The order matters: a test first waits until the timers in question exist, then
 * advances, or the step would pass before they were set. The server's request log and the
 * collected changes signals show the outcome.
 */
#include "ui/messaging/hosted/hosted_realtime_service.h"

#include <gtest/gtest.h>


#include <algorithm>

#include "ui/testing/fake_team_server.h"
#include "ui/testing/manual_timers.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::FakeTeamServer;
using testing::ManualTimers;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

class HostedRealtimeServiceTest : public ::testing::Test {
 protected:
  // The default token holds a slash, a space and a plus, so the handshake path shows whether it
  // was percent-encoded. The service itself is created here but not started.
  void start(const json& routes = json::object(), bool supervisor = false, const std::string& token = "rt/tok en+1") {
    ASSERT_TRUE(server_.start({{"token", token}}, routes));
    profiles_ = {{true, "ext-7", server_.base_url() + "/api/"}};
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options api_options;
    api_options.tls = server_.tls();
    // The callback reads profiles_ when it is called, so a test can still alter the address after
    // this setup.
    api_ = std::make_unique<HostedApiClient>([this](ProfilesCallback done) { done(profiles_); }, channel_.startup(),
                                             api_options);
    // The fake's HTTP routes sit at its root; the API address's path and
    // port are the client's business, not the feed's.
    profiles_[0].api_url = server_.base_url();
    timers_ = std::make_shared<ManualTimers>();
    HostedRealtimeService::Options options;
    options.websocket_port = server_.websocket_port();
    options.tls = server_.tls();
    options.timers = timers_;
    service_ = std::make_unique<HostedRealtimeService>(
        *api_, [supervisor](const json& reply) { return supervisor && reply.is_object(); }, options);
    QObject::connect(service_.get(), &HostedRealtimeService::changes,
                     [this](const QString& table) { changes_.push_back(table.toStdString()); });
  }

  std::vector<json> frames() {
    std::vector<json> out;
    for (const auto& f : server_.requests("FRAME")) out.push_back(json::parse(f["body"].get<std::string>()));
    return out;
  }
  bool joined_times(size_t n) {
    const auto all = frames();
    // Compares for equality, so a surplus join fails the condition just as a missing one does.
    return std::count_if(all.begin(), all.end(), [](const json& f) { return f["event"] == "phx_join"; }) ==
           static_cast<long>(n);
  }
  // The feed's timers are set once the join went out.
  bool joined_and_timed(size_t n) { return joined_times(n) && timers_->live() >= 2 + 5; }
  // Returns once the fake has replied; the reply's content is not checked.
  void post(const std::string& path, json body) {
    bool done = false;
    api_->post(path, std::move(body), [&](JsonResult) { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  // Pushes one change and waits until the service has restarted a debounce.
  void push(const std::string& table) {
    // Read before the post, because the pushed frame may already be handled while post waits for
    // its reply.
    const int before = timers_->started;
    post("/_realtime/push", {{"table", table}});
    ASSERT_TRUE(wait_for([&] { return timers_->started > before; }));
  }

  ScriptedChannel channel_;
  FakeTeamServer server_;
  std::vector<HostedProfile> profiles_;
  std::unique_ptr<HostedApiClient> api_;
  std::shared_ptr<ManualTimers> timers_;
  // Declared after api_, so it is destroyed first; the service holds a reference to the client.
  std::unique_ptr<HostedRealtimeService> service_;
  std::vector<std::string> changes_;
};

TEST_F(HostedRealtimeServiceTest, JoinsWithTheTokenThenBeatsRefreshesAndAnnouncesEveryTableOnce) {
  start();
  service_->start();
  service_->start();  // a second start while started does nothing
  ASSERT_TRUE(wait_for([&] { return joined_and_timed(1); }));
  const auto log = server_.requests();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/realtime-token");
  const auto handshakes = server_.requests("WS");
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0]["path"], "/realtime/v1/websocket?apikey=rt%2Ftok%20en%2B1&vsn=1.0.0");
  const auto join = frames().at(0);
  EXPECT_EQ(join["topic"], "realtime:member-ext-7");
  // The join is the first frame sent, ahead of any heartbeat.
  EXPECT_EQ(join["ref"], "1");
  EXPECT_EQ(join["payload"]["access_token"], "rt/tok en+1");
  std::vector<std::string> tables;
  for (const auto& t : join["payload"]["config"]["postgres_changes"]) {
    EXPECT_EQ(t["event"], "*");
    EXPECT_EQ(t["schema"], "public");
    tables.push_back(t["table"]);
  }
  EXPECT_EQ(tables, HostedRealtimeService::tables(false));
  EXPECT_EQ(tables.size(), 5u);

  // The join announced the five tables at time 0, so nothing may fire at 499 ms and all of them
  // are due at 500 ms.
  timers_->advance(499ms);
  EXPECT_TRUE(changes_.empty());
  timers_->advance(1ms);
  EXPECT_EQ(changes_, tables);

  // 500 ms have passed already, and 29500 more make 30 s: one heartbeat follows the join, hence
  // two frames.
  timers_->advance(29500ms);  // 30 s after the join
  ASSERT_TRUE(wait_for([&] { return frames().size() == 2; }));
  EXPECT_EQ(frames()[1], json({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", json::object()}, {"ref", "2"}}));
  timers_->advance(210000ms);  // 240 s: the eighth heartbeat, then the new token
  // One join, eight heartbeats at 30 to 240 s and one access_token frame make ten.
  ASSERT_TRUE(wait_for([&] { return frames().size() == 10; }));
  const auto refreshed = frames()[9];
  EXPECT_EQ(refreshed["topic"], "realtime:member-ext-7");
  EXPECT_EQ(refreshed["event"], "access_token");
  EXPECT_EQ(refreshed["payload"], json({{"access_token", "rt/tok en+1"}}));
  EXPECT_EQ(refreshed["ref"], "10");
  // One token request for the join and one for the refresh; heartbeats need none.
  EXPECT_EQ(server_.requests("GET").size(), 2u);
  // Still the five from the join: a token refresh announces no tables.
  EXPECT_EQ(changes_.size(), 5u);
}

TEST_F(HostedRealtimeServiceTest, TheSupervisorGrantAddsTheWallboardTables) {
  start(json::object(), true);
  service_->start();
  ASSERT_TRUE(wait_for([&] { return joined_times(1); }));
  // Five basic tables plus three for the supervisor; index 7 is the last one added.
  EXPECT_EQ(frames()[0]["payload"]["config"]["postgres_changes"].size(), 8u);
  EXPECT_EQ(frames()[0]["payload"]["config"]["postgres_changes"][7]["table"], "wallboard_calls");
}

TEST_F(HostedRealtimeServiceTest, DebouncesEachTableOnItsOwn) {
  start();
  service_->start();
  ASSERT_TRUE(wait_for([&] { return joined_and_timed(1); }));
  // Lets the announcements made by the join fire and then discards them, so that what follows
  // counts the pushed changes alone.
  timers_->advance(500ms);
  changes_.clear();

  // Taking this push as time 0, call-log changes come at 0, 100 and 200 ms and the presence change
  // at 50 ms. Presence is therefore due at 550 ms and the call log at 700 ms.
  push("rt_call_log");
  timers_->advance(50ms);
  push("rt_presence");
  timers_->advance(50ms);
  push("rt_call_log");
  timers_->advance(100ms);
  push("rt_call_log");
  // Reaches 549 ms, one short of the presence deadline. The first call-log timer would have fired
  // at 500 ms had the later pushes not replaced it.
  timers_->advance(349ms);
  EXPECT_TRUE(changes_.empty());
  timers_->advance(1ms);  // 500 ms after the presence change
  EXPECT_EQ(changes_, std::vector<std::string>({"rt_presence"}));
  timers_->advance(149ms);
  EXPECT_EQ(changes_.size(), 1u);
  timers_->advance(1ms);  // 500 ms after the third call-log change
  EXPECT_EQ(changes_, std::vector<std::string>({"rt_presence", "rt_call_log"}));

  // The native program's message change goes through the same debounce.
  service_->messagesChanged();
  // Two calls in a row end in one signal, which brings the total from two to three.
  service_->messagesChanged();
  timers_->advance(500ms);
  EXPECT_EQ(changes_.back(), "rt_conversations");
  EXPECT_EQ(changes_.size(), 3u);
}

TEST_F(HostedRealtimeServiceTest, IgnoresFramesThatAreNoChangeOfANamedTable) {
  start();
  service_->start();
  ASSERT_TRUE(wait_for([&] { return joined_and_timed(1); }));
  timers_->advance(500ms);
  changes_.clear();
  const int before = timers_->started;
  // Each body fails at a different point: a binary message, text that is no JSON, a JSON array,
  // another event, an empty table name, a missing table and a payload that is no object.
  for (const json& body : {json{{"binary", R"({"event":"postgres_changes","payload":{"data":{"table":"rt_x"}}})"}},
                           json{{"frame", "not json"}}, json{{"frame", "[1]"}},
                           json{{"frame", R"({"event":"phx_reply","payload":{"data":{"table":"rt_x"}}})"}},
                           json{{"frame", R"({"event":"postgres_changes","payload":{"data":{"table":""}}})"}},
                           json{{"frame", R"({"event":"postgres_changes","payload":{"data":{}}})"}},
                           json{{"frame", R"({"event":"postgres_changes","payload":[]})"}}}) {
    post("/_realtime/push", body);
  }
  push("rt_voicemail");  // frames arrive in order: the ones before are handled
  // The clock stands still meanwhile, so the single new timer belongs to the valid push and the
  // ignored frames started none.
  EXPECT_EQ(timers_->started, before + 1);
  timers_->advance(500ms);
  EXPECT_EQ(changes_, std::vector<std::string>({"rt_voicemail"}));
}

TEST_F(HostedRealtimeServiceTest, ADroppedSocketComesBackAfterFiveSecondsCountingOn) {
  start();
  service_->start();
  ASSERT_TRUE(wait_for([&] { return joined_and_timed(1); }));
  // The clock has not moved since the join, so its five announcements are still pending when the
  // socket goes.
  post("/_realtime/drop", json::object());
  ASSERT_TRUE(wait_for([&] { return !service_->hasSocket(); }));
  EXPECT_EQ(timers_->live(), 1u);  // only the reconnect: the pending announcements are dropped
  timers_->advance(4999ms);
  EXPECT_EQ(server_.requests("GET").size(), 1u);
  timers_->advance(1ms);
  ASSERT_TRUE(wait_for([&] { return joined_times(2); }));
  EXPECT_EQ(server_.requests("WS").size(), 2u);
  // The second join carries on the numbering of the first socket.
  EXPECT_EQ(frames().back()["ref"], "2");
  timers_->advance(500ms);
  // Ten would mean that the announcements of the lost connection had survived.
  EXPECT_EQ(changes_.size(), 5u);  // once per table after the new join only
}

TEST_F(HostedRealtimeServiceTest, AnEmptyTokenRetriesEveryFiveSeconds) {
  start(json::object(), false, "");
  service_->start();
  for (size_t attempt = 1; attempt <= 3; ++attempt) {
    // An empty token counts as no grant, so each attempt leaves one live timer, the reconnect.
    // Waiting for it ensures that the step below has something to fire.
    ASSERT_TRUE(wait_for([&] { return server_.requests("GET").size() == attempt && timers_->live() == 1; }));
    timers_->advance(5000ms);
  }
  EXPECT_TRUE(server_.requests("WS").empty());
  service_->stop();
  // Stopping also cancels the retry that was waiting.
  EXPECT_EQ(timers_->live(), 0u);
}

TEST_F(HostedRealtimeServiceTest, StopDuringTheHandshakeLeavesNoSocketAndNoJoin) {
  // The delayed answer leaves time to stop while the socket is still opening.
  start({{"WS", {{"delay_ms", 1500}}}});
  service_->start();
  ASSERT_TRUE(wait_for([&] { return server_.requests("WS").size() == 1; }));
  ASSERT_TRUE(service_->hasSocket());
  service_->stop();
  EXPECT_FALSE(service_->hasSocket());
  EXPECT_EQ(timers_->live(), 0u);
  // Waits for the late answer to go out, so that the checks below would notice a join sent in
  // response.
  ASSERT_TRUE(wait_for([&] { return server_.requests("WS-ANSWERED").size() == 1; }));
  post("/_realtime/push", {{"table", "rt_presence"}});
  // Goes well past the 5 s reconnect and the 30 s heartbeat, either of which would leave a trace
  // if still set.
  timers_->advance(60000ms);
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(server_.requests("GET").size(), 1u);
}

TEST_F(HostedRealtimeServiceTest, APlainHttpAddressGetsNoFeed) {
  start();
  // Swapped in before the service starts, so the first attempt already sees the http address.
  profiles_[0].api_url = "http://127.0.0.1:" + std::to_string(server_.port());
  service_->start();
  ASSERT_TRUE(wait_for([&] { return timers_->live() == 1; }));  // waiting to retry
  // Not even a token request reached the fake.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quillon::ui
