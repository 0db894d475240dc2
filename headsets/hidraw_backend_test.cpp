/*
 * Exercises the backend against the real system, and its two free functions with fixed data. The
 * lifecycle test makes no assumption about which devices are present and queues posted work
 * instead of running it. The routing test uses the fake backend just to obtain parsed collections
 * with IDs.
 */
#include "headsets/hidraw_backend.h"

#include <gtest/gtest.h>

#include "headsets/testing/fake_hid_backend.h"
#include "headsets/testing/hid_fixtures.h"

namespace headsets {
namespace {

TEST(HidrawBackend, StartsAndStopsOnAMachineWithoutTelephonyDevices) {
  std::vector<std::function<void()>> posted;
  {
    // The queue is declared outside this block so that the work outlives the backend and can be
    // run after its destruction.
    HidrawBackend backend([&](std::function<void()> work) { posted.push_back(std::move(work)); });
    TelephonyHidBackend::Sink sink;
    sink.input = [](uint64_t, std::vector<uint8_t>) {};
    sink.arrived = [] {};
    sink.removed = [](uint64_t) {};
    ASSERT_TRUE(backend.start(sink));
    EXPECT_TRUE(backend.start(sink));  // already running
    std::vector<TelephonyHidDevice> devices;
    EXPECT_TRUE(backend.devices(devices));
    for (const auto& d : devices) EXPECT_EQ(d.collection.usage_page, 0x0B);
    // IDs count up from 1, so this one matches no collection and nothing is written to a real
    // device.
    EXPECT_FALSE(backend.write_report(987654321, {0x00, 0x01}));
    backend.stop();
    EXPECT_FALSE(backend.devices(devices));
    // No stop follows, which leaves ending this second run to the destructor.
    ASSERT_TRUE(backend.start(sink));  // and again
  }
  for (auto& work : posted) work();  // after the backend is gone: nothing delivered, nothing touched
}

TEST(HidrawBackend, RoutesReadsByReportIdAndPrefixesAZeroWithoutIds) {
  testing::FakeHidBackend parsed;
  std::vector<TelephonyHidDevice> two, plain;
  parsed.add(testing::kTwoCollectionHeadset, "/dev/hidraw1", "", "", 1, 1);
  ASSERT_TRUE(parsed.devices(two));
  const uint8_t phone[] = {0x02, 0x04};
  auto routed = route_hidraw_read(two, true, phone, sizeof phone);
  // Only the second collection has input report 2, so the first gets nothing.
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].first, two[1].id);
  EXPECT_EQ(routed[0].second, (std::vector<uint8_t>{0x02, 0x04}));
  const uint8_t unknown[] = {0x07, 0x01};
  EXPECT_TRUE(route_hidraw_read(two, true, unknown, sizeof unknown).empty());

  testing::FakeHidBackend other;
  other.add(testing::kNoLeds, "/dev/hidraw2", "", "", 1, 1);
  ASSERT_TRUE(other.devices(plain));
  const uint8_t bits[] = {0x01};
  routed = route_hidraw_read(plain, false, bits, sizeof bits);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].second, (std::vector<uint8_t>{0x00, 0x01}));
}

TEST(HidrawBackend, ConvertsWideStringsToUtf8) {
  EXPECT_EQ(utf8_from_wide(nullptr), "");
  EXPECT_EQ(utf8_from_wide(L""), "");
  EXPECT_EQ(utf8_from_wide(L"Evolve 75"), "Evolve 75");
  // Covers the two-, three- and four-byte forms in one text.
  EXPECT_EQ(utf8_from_wide(L"Gr\u00fc\u00df \u20ac \U0001F3A7"), "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xa7");
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
  // The valid 'a' before the lone surrogate is discarded as well.
  EXPECT_EQ(utf8_from_wide(bad), "");
  EXPECT_EQ(utf8_from_wide(L"abcdef", 3), "abc");
}

}  // namespace
}  // namespace headsets
