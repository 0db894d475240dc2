// The update check and the install job against the fake engine.

#include "host/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/channel_fixture_test.h"

namespace quillon::host {
namespace {

namespace fake = fake_engine;

// Puts a gate in front of the real install_update: the service waits on cv_ while hold_ is true.
// hold_ starts false, so a job runs straight through unless the test closes the gate first.
class UpdateInstallTest : public testing::ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    start([this](HostServices& s) {
      s.close_window = [this] { ++closes_; };
      // The real job, held until the test lets it go.
      s.install_update = [this](const std::string& path, const std::string& sha256, const std::string& version,
                                qv_engine* engine, std::string& error) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !hold_; });
        // Unlocked before the install, so that let_go never has to wait for the job itself.
        lock.unlock();
        install_update(path, sha256, version, engine, error);
        return error.empty();
      };
    });
  }
  void TearDown() override {
    // The gate opens before the base class takes the channel down: a job still held would never
    // come back from cv_.wait.
    let_go();
    ChannelFixture::TearDown();
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    cv_.notify_all();
  }
  std::atomic<int> closes_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_.
  bool hold_ = false;
};

// The 64 letters have the length of a SHA-256 in hex. start_update_installer reads none of the
// three values.
Value install_request() {
  return Value(ValueMap{{"path", "/tmp/Pellidor.msi"}, {"sha256", std::string(64, 'a')}, {"version", "1.0.0.1"}});
}

TEST_F(UpdateInstallTest, InfoGivesTheVersionAndThePortableKind) {
  const std::string v = program_version();
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 3) << v;
  EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos) << v;
  EXPECT_EQ(call("windowsUpdateInfo"),
            "ok {\"version\": \"" + program_version() + "\", \"packageType\": \"portable\"}");
}

TEST_F(UpdateInstallTest, JobRefusesAndRestartsSip) {
  // With -1 the job ends at the failed stop; with 0 it goes on to start_update_installer, which
  // refuses the install kind. Both ways have to start the engine again.
  struct Case {
    int64_t stop_result;
    const char* answer;
  } cases[] = {
      {-1, "error account_change_failed: Finish all calls and wait for registration cleanup before installing. "
           "Please try again."},
      {0, "error account_change_failed: Install the packaged app to receive updates."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_result);
    // Emptied for each case, so that sip below holds the calls of this case alone.
    fake::clear_log();
    fake::set_result("qv_engine_stop_registrations", c.stop_result);
    EXPECT_EQ(call("installWindowsUpdate", install_request()), c.answer);
    std::vector<std::string> sip;
    for (const auto& line : fake::log()) {
      if (line.rfind("qv_engine_stop_registrations", 0) == 0 || line.rfind("qv_engine_start", 0) == 0) {
        // Keeps the function name in front of the first space; a line without a space stays whole.
        sip.push_back(line.substr(0, line.find(' ')));
      }
    }
    EXPECT_EQ(sip, (std::vector<std::string>{"qv_engine_stop_registrations", "qv_engine_start"}));
    // The close flag is cleared: requests pass again, and the window stays.
    bool closing = true;
    // closing starts out true, so the check below passes only if the lambda ran and got false.
    host_.run([&] { closing = channel_->close_after_job(); });
    EXPECT_FALSE(closing);
    EXPECT_EQ(call("windowsUpdateInfo").substr(0, 2), "ok");
  }
  EXPECT_EQ(closes_.load(), 0);
}

TEST_F(UpdateInstallTest, InfoIsRefusedWhileTheJobRuns) {
  {
    // Closed before the request goes out, or the job could finish before the calls below are made.
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Sent without waiting for the reply, which cannot come until let_go opens the gate.
  const int install = send("installWindowsUpdate", install_request());
  EXPECT_EQ(call("windowsUpdateInfo"), "error update_in_progress: An application update is being prepared.");
  EXPECT_EQ(call("dial", Value("tel:1")), "error update_in_progress: An application update is being prepared.");
  let_go();
  ASSERT_TRUE(ui_->wait_reply(install));
  EXPECT_EQ(describe(install), "error account_change_failed: Install the packaged app to receive updates.");
}

}  // namespace
}  // namespace quillon::host
