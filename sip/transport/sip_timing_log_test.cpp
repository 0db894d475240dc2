#include "sip/transport/sip_timing_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/peers/peer_process.h"

namespace quillon::sip {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TimingLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("LOCALAPPDATA"); }
  std::filesystem::path log_file() const { return dir_.path() / "quillon" / "windows-sip-timing.log"; }
  std::filesystem::path previous_file() const { return dir_.path() / "quillon" / "windows-sip-timing.previous.log"; }
  testing::TempDir dir_{"quillon-timing"};
};

TEST_F(TimingLogTest, WritesPrefixedLines) {
  sip_timing_log("hello %s %d", "world", -1);
  std::string text = read_file(log_file());
  // 2026-01-02T03:04:05.678Z tick_ms=N pid=N tid=N hello world -1
  ASSERT_GT(text.size(), 25u);
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
    else EXPECT_EQ(text[i], shape[i]) << text;
  }
  std::istringstream rest(text.substr(shape.size()));
  std::string tick, pid, tid;
  rest >> tick >> pid >> tid;
  EXPECT_EQ(tick.rfind("tick_ms=", 0), 0u);
  EXPECT_EQ(pid, "pid=" + std::to_string(::getpid()));
  EXPECT_EQ(tid.rfind("tid=", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 16), " hello world -1\n") << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(TimingLogTest, RotatesOnlyAboveTwoMebibytes) {
  std::filesystem::create_directories(log_file().parent_path());
  {
    std::ofstream out(log_file(), std::ios::binary);
    out << std::string(2097152, 'a');
  }
  sip_timing_log("first");
  EXPECT_FALSE(std::filesystem::exists(previous_file()));
  EXPECT_GT(std::filesystem::file_size(log_file()), 2097152u);
  {
    std::ofstream out(previous_file(), std::ios::binary);
    out << "older";
  }
  sip_timing_log("second");
  EXPECT_GT(std::filesystem::file_size(previous_file()), 2097152u);
  std::string fresh = read_file(log_file());
  EXPECT_NE(fresh.find(" second\n"), std::string::npos);
  EXPECT_EQ(fresh.find("first"), std::string::npos);
  // A deleted file is simply made again.
  std::filesystem::remove(log_file());
  sip_timing_log("third");
  EXPECT_NE(read_file(log_file()).find(" third\n"), std::string::npos);
}

TEST_F(TimingLogTest, PhaseTimers) {
  {
    SipPhaseTimer full("incoming-request", -1, false);
  }
  {
    SipPhaseTimer quick("socket-read", -1, true);
  }
  try {
    SipPhaseTimer thrown("publish-video-state", 7, false);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  {
    SipPhaseTimer slow("socket-write", -1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
  }
  std::string text = read_file(log_file());
  EXPECT_NE(text.find("phase-begin name=incoming-request media=-1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("phase-end name=incoming-request media=-1 elapsed_ms="), std::string::npos) << text;
  EXPECT_EQ(text.find("socket-read"), std::string::npos) << text;
  EXPECT_NE(text.find("phase-end name=publish-video-state media=7 elapsed_ms="), std::string::npos) << text;
  EXPECT_EQ(text.find("phase-begin name=socket-write"), std::string::npos) << text;
  const std::string key = "phase-end name=socket-write media=-1 elapsed_ms=";
  size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GE(std::stoi(text.substr(at + key.size())), 500);
}

TEST(TimingLogFolder, UnwritableFolderDropsLines) {
  testing::TempDir dir("quillon-timing-bad");
  // The data folder is a plain file: nothing can be made below it.
  auto file = dir.write("not-a-folder", "x");
  ::setenv("LOCALAPPDATA", file.c_str(), 1);
  EXPECT_EQ(sip_timing_log_folder(), file / "quillon");
  sip_timing_log("dropped");  // must not fail
  EXPECT_EQ(read_file(file), "x");
  ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace quillon::sip
