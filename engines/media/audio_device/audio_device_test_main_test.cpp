#include <gtest/gtest.h>

#include "engines/media/audio_device/audio_device_test_support.h"

namespace quillon::media::testing {
namespace {

class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pulse().start(error)) << error;
  }
  void TearDown() override { pulse().stop(); }
};

const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

}  // namespace

quillon::testing::PulseDaemon& pulse() {
  static quillon::testing::PulseDaemon daemon;
  return daemon;
}

}  // namespace quillon::media::testing
