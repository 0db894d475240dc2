// Calls through the engine's C interface on the wire, with call control and
// AudioCall media in every session: a dial to baresip through kamailio,
// callers played by sipp answered and rejected through the engine, and the
// history rows they leave.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>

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

std::string calls_text(qv_engine* engine) {
  const size_t size = qv_engine_copy_calls_json(engine, nullptr, 0);
  std::string text(size, '\0');
  qv_engine_copy_calls_json(engine, text.data(), text.size());
  text.resize(size - 1);
  return text;
}

// Every call state the engine has shown, taken from the calls snapshot on
// each engine event (the callback runs on the worker that made the change).
class CallWatch {
 public:
  explicit CallWatch(qv_engine* engine) : engine_(engine) {
    qv_engine_set_event_callback(engine, &CallWatch::on_event, reinterpret_cast<uintptr_t>(this));
  }

  struct Seen {
    std::vector<int> states;  // each change, in order
    bool incoming = false;
    std::string remote;
    bool statistics = false;  // an audio statistics object while active
    uint64_t received_packets = 0;  // while active or held
  };

  void sample() {
    const auto json = nlohmann::json::parse(calls_text(engine_), nullptr, false);
    std::lock_guard lock(mutex_);
    if (json.is_discarded()) {
      ++invalid_;
      return;
    }
    for (const auto& call : json["calls"]) {
      const std::string id = call["callId"];
      Seen& seen = calls_[id];
      if (seen.states.empty()) order_.push_back(id);
      const int state = call["state"];
      if (seen.states.empty() || seen.states.back() != state) seen.states.push_back(state);
      seen.incoming = call["incoming"];
      seen.remote = call["remote"];
      if ((state == 3 || state == 4) && call["statistics"].is_object()) {
        if (state == 3) seen.statistics = true;
        const auto& stats = call["statistics"];
        if (stats.contains("rxPackets") && stats["rxPackets"].is_number()) {
          seen.received_packets = std::max<uint64_t>(seen.received_packets, stats["rxPackets"]);
        }
      }
    }
  }

  // The id of the n-th call the engine showed (0 first), once it is there.
  std::string call(size_t n) {
    std::string id;
    eventually([&] {
      std::lock_guard lock(mutex_);
      if (order_.size() <= n) return false;
      id = order_[n];
      return true;
    });
    return id;
  }
  Seen seen(const std::string& id) {
    std::lock_guard lock(mutex_);
    return calls_[id];
  }
  bool reaches(const std::string& id, int state, std::chrono::milliseconds limit = 15s) {
    return eventually(
        [&] {
          sample();
          std::lock_guard lock(mutex_);
          const auto& states = calls_[id].states;
          return std::find(states.begin(), states.end(), state) != states.end();
        },
        limit);
  }
  bool gone(const std::string& id) {
    return eventually([&] { return calls_text(engine_).find(id) == std::string::npos; });
  }
  int invalid() {
    std::lock_guard lock(mutex_);
    return invalid_;
  }
  std::string describe() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& id : order_) {
      out += id + ":";
      for (int s : calls_[id].states) out += " " + std::to_string(s);
      out += "\n";
    }
    return out;
  }

 private:
  static int on_event(uintptr_t user) {
    reinterpret_cast<CallWatch*>(user)->sample();
    return 0;
  }

  qv_engine* engine_;
  std::mutex mutex_;
  std::map<std::string, Seen> calls_;
  std::vector<std::string> order_;
  int invalid_ = 0;
};

// sipp as a caller through kamailio, authenticating as carol.
struct SippCaller {
  TempDir dir{"quillon-engine-sipp"};
  PeerProcess process;
  bool start(const std::string& scenario, int proxy_port, std::string& error) {
    const std::string path = std::string(QUILLON_SOURCE_DIR) + "/engine/core/scenarios/" + scenario;
    // sipp binds its media port and the three after it (RTCP, video RTP and
    // RTCP): all four are claimed, or a peer's port can sit among them.
    const std::vector<int> ports = {quillon::testing::free_port(), quillon::testing::free_port_run(4)};
    return process.start({"sipp", "127.0.0.1:" + std::to_string(proxy_port), "-sf", path, "-s", "alice", "-au",
                          "carol", "-ap", "carolpw", "-i", "127.0.0.1", "-p", std::to_string(ports[0]), "-mp",
                          std::to_string(ports[1]), "-rtp_echo", "-m", "1", "-nostdin", "-timeout", "40s",
                          "-trace_err", "-error_file", (dir.path() / "errors.log").string()},
                         dir.path() / "sipp.log", error);
  }
  std::string logs() const {
    return quillon::testing::read_text(dir.path() / "sipp.log") +
           quillon::testing::read_text(dir.path() / "errors.log");
  }
};

class EngineCallsWire : public ::testing::Test {
 protected:
  // bob at kamailio, answering every call.
  quillon::testing::BaresipConfig bob_config() const {
    quillon::testing::BaresipConfig bob;
    bob.user = "bob";
    bob.password = "bobpw";
    bob.registrar_port = kamailio_->udp_port();
    bob.auto_answer = true;
    return bob;
  }

  void SetUp() override {
    std::string error;
    // The calls' sound card.
    ASSERT_TRUE(pulse_.start(error)) << error;
    KamailioConfig config;
    config.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
    config.tls = false;
    kamailio_ = std::make_unique<Kamailio>(config);
    ASSERT_TRUE(kamailio_->start(error)) << error;
    folder_.prepare(true);
    alice_ = folder_.add_account("alice", "alicepw", kamailio_->udp_port(), "UDP");
  }
  void TearDown() override {
    // The workers may report until the engine is gone; the watch goes last.
    engine_.reset();
    watch_.reset();
    if (kamailio_) kamailio_->stop();
    pulse_.stop();
  }

  void start_engine() {
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    watch_ = std::make_unique<CallWatch>(engine_.get());
    ASSERT_EQ(qv_engine_use_stored_accounts(engine_.get()), 0);
    ASSERT_EQ(qv_engine_start(engine_.get()), 0);
    ASSERT_TRUE(eventually([&] { return qv_engine_registration_state(engine_.get()) == 4; }))
        << detail(engine_.get()) << kamailio_->log_text();
  }

  // -4 is the engine's "try again": a session busy past the one-second
  // hand-over (closing the last call's audio, a loaded machine) never
  // places that dial later, so another attempt is what a user would do.
  int dial(const char* target) {
    int result = -4;
    for (int attempt = 0; attempt < 5 && result == -4; ++attempt) result = qv_engine_dial(engine_.get(), target);
    return result;
  }

  std::string history() {
    return query(folder_.db(), "SELECT Number,Type,SipAccountId,DurationSeconds FROM CallSummaries "
                               "ORDER BY Id");
  }

  quillon::testing::PulseDaemon pulse_;
  std::unique_ptr<Kamailio> kamailio_;
  EngineFolder folder_;
  int64_t alice_ = 0;
  EnginePtr engine_;
  std::unique_ptr<CallWatch> watch_;
};

TEST_F(EngineCallsWire, DialToBaresipRingsAnswersCarriesAudioAndEnds) {
  Baresip bob(bob_config());
  std::string error;
  ASSERT_TRUE(bob.start(error)) << error;
  start_engine();

  ASSERT_EQ(dial("bob"), 0) << engine_last_error(*engine_);
  const std::string call = watch_->call(0);
  ASSERT_FALSE(call.empty()) << calls_text(engine_.get());
  ASSERT_TRUE(watch_->reaches(call, 3)) << watch_->describe() << folder_.log_text() << bob.log_text();
  ASSERT_TRUE(eventually([&] {
    watch_->sample();
    return watch_->seen(call).received_packets > 0;
  })) << calls_text(engine_.get());
  const CallWatch::Seen seen = watch_->seen(call);
  EXPECT_EQ(seen.states.front(), 2) << watch_->describe();
  EXPECT_FALSE(seen.incoming);
  EXPECT_TRUE(seen.statistics);
  EXPECT_NE(folder_.log_text().find(" UTC SIP TX\nINVITE sip:bob@127.0.0.1"), std::string::npos);

  // The callee hangs up: its BYE ends the call and writes the history row.
  ASSERT_TRUE(bob.command("hangup", "", error)) << error;
  ASSERT_TRUE(watch_->gone(call)) << watch_->describe();
  ASSERT_TRUE(eventually([&] { return history() != ""; })) << folder_.log_text();
  EXPECT_EQ(history().substr(0, 6), "bob|0|") << history();

  // A second dial, ended from our side through the engine.
  ASSERT_EQ(dial("sip:bob@127.0.0.1"), 0) << engine_last_error(*engine_);
  const std::string second = watch_->call(1);
  ASSERT_TRUE(watch_->reaches(second, 3)) << watch_->describe() << bob.log_text();
  ASSERT_EQ(qv_engine_end_call(engine_.get(), second.c_str()), 0);
  ASSERT_TRUE(watch_->gone(second)) << watch_->describe();
  ASSERT_TRUE(eventually([&] { return query(folder_.db(), "SELECT count(*) FROM CallSummaries") == "2;"; }));
  const std::string rows = history();
  // The number is the target as dialled.
  EXPECT_NE(rows.find(";sip:bob@127.0.0.1|0|" + std::to_string(alice_) + "|"), std::string::npos) << rows;
  EXPECT_NE(folder_.log_text().find(" UTC SIP TX\nBYE "), std::string::npos);
  EXPECT_EQ(watch_->invalid(), 0);
}

TEST_F(EngineCallsWire, CallersFromSippAnsweredAndRejectedThroughTheEngine) {
  if (quillon::testing::find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  start_engine();
  SippCaller answered;
  std::string error;
  ASSERT_TRUE(answered.start("caller_answered.xml", kamailio_->udp_port(), error)) << error;
  const std::string first = watch_->call(0);
  ASSERT_FALSE(first.empty()) << answered.logs() << kamailio_->log_text();
  ASSERT_TRUE(watch_->reaches(first, 1)) << watch_->describe() << answered.logs();
  EXPECT_TRUE(watch_->seen(first).incoming);
  EXPECT_EQ(qv_engine_answer_call(engine_.get(), first.c_str()), 0);
  ASSERT_TRUE(watch_->reaches(first, 3)) << watch_->describe() << answered.logs() << folder_.log_text();
  ASSERT_TRUE(eventually([&] {
    watch_->sample();
    return watch_->seen(first).received_packets > 0;
  })) << calls_text(engine_.get());

  // A second caller while the first call is up, turned away with 486.
  SippCaller rejected;
  ASSERT_TRUE(rejected.start("caller_rejected.xml", kamailio_->udp_port(), error)) << error;
  const std::string second = watch_->call(1);
  ASSERT_FALSE(second.empty()) << rejected.logs();
  ASSERT_TRUE(watch_->reaches(second, 1)) << watch_->describe() << rejected.logs();
  EXPECT_EQ(qv_engine_reject_call(engine_.get(), second.c_str(), 486), 0);
  EXPECT_EQ(rejected.process.wait(10s), 0) << rejected.logs() << folder_.log_text();
  ASSERT_TRUE(watch_->gone(second)) << watch_->describe();
  EXPECT_EQ(watch_->seen(first).states.back(), 3) << watch_->describe();

  ASSERT_EQ(qv_engine_end_call(engine_.get(), first.c_str()), 0);
  EXPECT_EQ(answered.process.wait(10s), 0) << answered.logs() << folder_.log_text();
  ASSERT_TRUE(watch_->gone(first)) << watch_->describe();
  ASSERT_TRUE(eventually([&] { return query(folder_.db(), "SELECT count(*) FROM CallSummaries") == "2;"; }));
  const std::string id = std::to_string(alice_);
  const std::string rows = history();
  // The rejected caller is written first (it ended first), as missed.
  EXPECT_EQ(rows.substr(0, rows.find(';') + 1), "carol|2|" + id + "|NULL;") << rows;
  EXPECT_EQ(rows.find(";carol|1|" + id + "|"), rows.find(';')) << rows;
  EXPECT_EQ(watch_->invalid(), 0);
}

// A caller while a call with baresip is up: answering it through the
// engine first holds the call with baresip (our re-INVITE offers sendonly
// and baresip's answer is taken), then answers the caller; resumed once
// the caller is gone, baresip's audio flows again.
TEST_F(EngineCallsWire, AnsweringASecondCallerHoldsTheFirstCallFirst) {
  if (quillon::testing::find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Baresip bob(bob_config());
  std::string error;
  ASSERT_TRUE(bob.start(error)) << error;
  start_engine();
  ASSERT_EQ(dial("bob"), 0) << engine_last_error(*engine_);
  const std::string first = watch_->call(0);
  ASSERT_TRUE(watch_->reaches(first, 3)) << watch_->describe() << bob.log_text();

  SippCaller caller;
  ASSERT_TRUE(caller.start("caller_answered.xml", kamailio_->udp_port(), error)) << error;
  const std::string second = watch_->call(1);
  ASSERT_FALSE(second.empty()) << caller.logs();
  ASSERT_TRUE(watch_->reaches(second, 1)) << watch_->describe() << caller.logs();
  EXPECT_EQ(qv_engine_answer_call(engine_.get(), second.c_str()), 0);
  ASSERT_TRUE(watch_->reaches(first, 4)) << watch_->describe() << folder_.log_text();
  ASSERT_TRUE(watch_->reaches(second, 3)) << watch_->describe() << caller.logs() << folder_.log_text();
  // The hold went out before our 200 to the caller's INVITE.
  const std::string log = folder_.log_text();
  const auto sent = [&](const std::string& start, const std::string& part) {
    for (size_t at = log.find(" UTC SIP TX\n" + start); at != std::string::npos;
         at = log.find(" UTC SIP TX\n" + start, at + 1)) {
      const size_t end = log.find(" UTC SIP ", at + 1);
      if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find(part) != std::string::npos) {
        return at;
      }
    }
    return std::string::npos;
  };
  const size_t hold = sent("INVITE sip:", "a=sendonly");
  ASSERT_NE(hold, std::string::npos) << log;
  EXPECT_LT(hold, sent("SIP/2.0 200 OK", "CSeq: 2 INVITE")) << log;

  ASSERT_EQ(qv_engine_end_call(engine_.get(), second.c_str()), 0);
  EXPECT_EQ(caller.process.wait(10s), 0) << caller.logs() << folder_.log_text();
  ASSERT_TRUE(watch_->gone(second)) << watch_->describe();

  // Resumed, baresip's audio reaches us again.
  watch_->sample();
  const uint64_t before = watch_->seen(first).received_packets;
  ASSERT_EQ(qv_engine_hold_call(engine_.get(), first.c_str(), 0), 0);
  ASSERT_TRUE(eventually([&] {
    watch_->sample();
    const CallWatch::Seen seen = watch_->seen(first);
    return seen.states.back() == 3 && seen.received_packets > before;
  })) << watch_->describe() << calls_text(engine_.get());
  ASSERT_EQ(qv_engine_end_call(engine_.get(), first.c_str()), 0);
  ASSERT_TRUE(watch_->gone(first)) << watch_->describe();
  EXPECT_EQ(watch_->invalid(), 0);
}

}  // namespace
}  // namespace quillon::engine::testing
