// Do Not Disturb on the wire: callers through kamailio turned away by the
// rules on arrival (sipp) and, while ringing, by the call-handling poll
// (baresip).

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "engine/core/engine_test_util.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;
using quillon::testing::Baresip;
using quillon::testing::Kamailio;
using quillon::testing::KamailioConfig;
using quillon::testing::PeerProcess;
using quillon::testing::TempDir;

// Fixture that places an engine behind a local kamailio: the sound daemon comes up first, then the
// proxy, then an engine whose stored account alice registers over UDP. The account is written with
// the proxy's port and the engine takes it from the folder, so the order of the steps in SetUp
// matters. bob and carol exist on the proxy only as callers.
class DoNotDisturbWire : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pulse_.start(error)) << error;
    KamailioConfig config;
    config.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
    config.tls = false;
    kamailio_ = std::make_unique<Kamailio>(config);
    ASSERT_TRUE(kamailio_->start(error)) << error;
    folder_.prepare(true);
    alice_ = folder_.add_account("alice", "alicepw", kamailio_->udp_port(), "UDP");
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    ASSERT_EQ(qv_engine_use_stored_accounts(engine_.get()), 0);
    ASSERT_EQ(qv_engine_start(engine_.get()), 0);
    // A call sent to alice before the proxy knows her contact could not reach the engine, so no
    // test body runs until this state is seen.
    ASSERT_TRUE(eventually([&] { return qv_engine_registration_state(engine_.get()) == 4; }))
        << detail(engine_.get()) << kamailio_->log_text();
  }
  void TearDown() override {
    engine_.reset();
    // TearDown also runs after a fatal failure in SetUp; if the sound daemon did not start,
    // kamailio_ is still null here.
    if (kamailio_) kamailio_->stop();
    pulse_.stop();
  }

  std::string command(const std::string& request) {
    return take(qv_engine_call_handling_command(engine_.get(), request.c_str()));
  }
  // Saving takes two commands: the get supplies the account's current revision, and the save sends
  // it back as a quoted string beside the new setting. A failed assertion here leaves only this
  // helper; the calling test goes on and fails at its own checks.
  void switch_dnd_on() {
    const std::string id = std::to_string(alice_);
    const std::string revision = nlohmann::json::parse(command("{\"action\":\"get\",\"accountId\":" + id + "}"))["revision"];
    const std::string saved = command("{\"action\":\"save\",\"accountId\":" + id +
                                      ",\"feature\":\"dnd\",\"settings\":{\"dnd\":true,\"revision\":\"" + revision +
                                      "\"}}");
    ASSERT_NE(saved.find("\"dnd\":true"), std::string::npos) << saved;
  }
  // The id of the first ringing incoming call in the calls snapshot.
  std::string ringing_call() {
    // Stays empty when no call rings before the wait runs out, so callers must check it. If one
    // snapshot held several matches, the last would be returned; the test here places a single
    // call.
    std::string id;
    eventually([&] {
      // The first call asks only for the size, which counts the closing NUL: the 12 characters of
      // {"calls":[]} need 13 bytes, and the resize below drops the last one.
      const size_t size = qv_engine_copy_calls_json(engine_.get(), nullptr, 0);
      std::string text(size, '\0');
      qv_engine_copy_calls_json(engine_.get(), text.data(), text.size());
      text.resize(size - 1);
      // The list can change between the size call and the copy. With exceptions off, a cut text
      // parses to a discarded value and the next round tries again.
      const auto json = nlohmann::json::parse(text, nullptr, false);
      if (json.is_discarded()) return false;
      for (const auto& call : json["calls"]) {
        if (call["incoming"] == true && call["state"] == 1) id = call["callId"];
      }
      return !id.empty();
    });
    return id;
  }

  quillon::testing::PulseDaemon pulse_;
  std::unique_ptr<Kamailio> kamailio_;
  EngineFolder folder_;
  int64_t alice_ = 0;
  EnginePtr engine_;
};

TEST_F(DoNotDisturbWire, SippCallerGetsBusyHereOnArrival) {
  if (quillon::testing::find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  switch_dnd_on();
  TempDir dir{"quillon-dnd-sipp"};
  PeerProcess sipp;
  std::string error;
  // sipp binds its media port and the three after it (RTCP, video RTP and
  // RTCP): all four are claimed, or a peer's port can sit among them.
  const std::vector<int> ports = {quillon::testing::free_port(), quillon::testing::free_port_run(4)};
  // One call (-m 1) from carol to alice, with carol's credentials for the proxy's challenge. Error
  // output goes to a separate file so that a failure can show it next to the sipp log.
  ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf",
                          std::string(QUILLON_SOURCE_DIR) + "/engine/core/scenarios/caller_rejected.xml", "-s",
                          "alice", "-au", "carol", "-ap", "carolpw", "-i", "127.0.0.1", "-p", std::to_string(ports[0]),
                          "-mp", std::to_string(ports[1]), "-m", "1", "-nostdin", "-timeout", "40s", "-trace_err",
                          "-error_file", (dir.path() / "errors.log").string()},
                         dir.path() / "sipp.log", error))
      << error;
  // sipp exits with 0 only when its call ran through the scenario as written. The wait of 30
  // seconds ends before sipp's own limit of 40, so a stuck call is reported from here.
  EXPECT_EQ(sipp.wait(30s), 0) << quillon::testing::read_text(dir.path() / "sipp.log")
                               << quillon::testing::read_text(dir.path() / "errors.log") << folder_.log_text();
  // query() renders columns split by | and ends each row with a semicolon, so a count of one reads
  // "1;". The row may come after sipp has left, hence the polling.
  ASSERT_TRUE(eventually([&] {
    return query(folder_.db(), "SELECT count(*) FROM CallSummaries WHERE EndReason='dnd'") == "1;";
  })) << query(folder_.db(), "SELECT * FROM CallSummaries");
  // Type 2 is an incoming call that was not answered, and the duration is NULL, not 0, because the
  // call never connected.
  EXPECT_EQ(query(folder_.db(), "SELECT Name,Number,Type,SipAccountId,DurationSeconds FROM CallSummaries"),
            "carol|carol|2|" + std::to_string(alice_) + "|NULL;");
  // Turned away before any call was set up: no 100 Trying, no ringing.
  const std::string log = folder_.log_text();
  EXPECT_NE(log.find("SIP TX\nSIP/2.0 486 Busy Here"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIP TX\nSIP/2.0 100"), std::string::npos) << log;
  EXPECT_EQ(log.find("SIP TX\nSIP/2.0 180"), std::string::npos) << log;
  // The history row is written before the rejection is queued for the poll,
  // and each poll hands out what it holds once.
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  eventually([&] {
    const auto poll = nlohmann::ordered_json::parse(command(R"({"action":"poll"})"));
    for (const auto& r : poll["rejected"]) rejected.push_back(r);
    return !rejected.empty();
  });
  ASSERT_EQ(rejected.size(), 1u) << rejected.dump();
  // The query result carries its closing semicolon, so one is added to the number: profile 7 is
  // compared as "7;".
  EXPECT_EQ(std::to_string(rejected[0]["profileId"].get<int64_t>()) + ";",
            query(folder_.db(), "SELECT ProfileId FROM SIPAccounts WHERE Id=" + std::to_string(alice_)));
}

// Here the setting changes while the call is already ringing, so the check on arrival has passed
// and only a poll can end the call. The first poll shows that ringing alone is no reason to
// refuse.
TEST_F(DoNotDisturbWire, RingingBaresipCallRefusedByTheNextPoll) {
  quillon::testing::BaresipConfig config;
  config.registrar_port = kamailio_->udp_port();
  config.auto_answer = false;  // it calls us and waits
  Baresip bob(config);
  std::string error;
  ASSERT_TRUE(bob.start(error)) << error;
  ASSERT_TRUE(bob.command("dial", "sip:alice@127.0.0.1", error)) << error;
  const std::string call = ringing_call();
  ASSERT_FALSE(call.empty()) << folder_.log_text() << bob.log_text();
  // Ringing and not yet refused: a poll leaves it alone.
  EXPECT_EQ(command(R"({"action":"poll"})"), R"({"rejected":[]})");
  switch_dnd_on();
  // The reply stays empty even for the poll that refuses the call: a ringing call is not listed
  // under "rejected" as one turned away on arrival is. The refusal shows in the history row and on
  // the wire.
  EXPECT_EQ(command(R"({"action":"poll"})"), R"({"rejected":[]})");
  ASSERT_TRUE(eventually([&] {
    return query(folder_.db(), "SELECT Type,EndReason FROM CallSummaries") == "2|dnd;";
  })) << query(folder_.db(), "SELECT * FROM CallSummaries") << folder_.log_text();
  EXPECT_NE(folder_.log_text().find("SIP TX\nSIP/2.0 486 Busy Here"), std::string::npos);
  // The 486 has to travel back through the proxy, so the caller's log is polled, not read once.
  EXPECT_TRUE(eventually([&] { return bob.log_text().find("486") != std::string::npos; })) << bob.log_text();
}

}  // namespace
}  // namespace quillon::engine::testing
