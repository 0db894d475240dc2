/*
 * Tests the decoding, LED encoding, matching and life cycle of the telephony HID code with
 * descriptor fixtures and a fake backend. The fixture connects a TelephonyHid to a Recorder, so a
 * test feeds report bytes into the backend and compares what the callbacks stored or which writes
 * the backend collected. The indicator and selection tests call the free functions directly.
 * Expected event lists are compared in order, which fixes the order of emission too.
 */
#include "headsets/telephony_hid.h"

#include <gtest/gtest.h>

#include "headsets/testing/fake_hid_backend.h"
#include "headsets/testing/hid_fixtures.h"

namespace headsets {
namespace {

using testing::FakeHidBackend;

// The callbacks capture this, so a recorder must stay in place for as long as the TelephonyHid
// that uses it.
struct Recorder {
  std::vector<TelephonyInput> inputs;
  std::vector<std::string> removed;
  int devices_changed = 0;
  TelephonyHid::Calls calls() {
    return {[this](const TelephonyInput& i) { inputs.push_back(i); },
            [this](const std::string& id) { removed.push_back(id); }, [this] { ++devices_changed; }};
  }
};

struct Seen {
  int32_t usage;
  bool pressed;
  bool relative;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Drops the device id, so tests that care about the source check it separately.
std::vector<Seen> seen(const Recorder& r) {
  std::vector<Seen> out;
  for (const auto& i : r.inputs) out.push_back({i.usage, i.pressed, i.relative});
  return out;
}

class TelephonyHidTest : public ::testing::Test {
 protected:
  // Declaration order matters: hid refers to the backend and the recorder, so both must be built
  // before it and destroyed after it.
  FakeHidBackend backend;
  Recorder recorder;
  TelephonyHid hid{backend, recorder.calls()};
};

TEST_F(TelephonyHidTest, DecodesEveryTelephonyUsageOfEachReport) {
  auto ids = backend.add(testing::kQualcommAdkHeadset, "/dev/hidraw3", "ADK", "S1", 0x0A12, 0x4007);
  ASSERT_EQ(ids.size(), 1u);  // the consumer collection is no telephony device
  ASSERT_TRUE(hid.start());
  backend.input(ids[0], {0x02, 0x03, 0x00});  // mute and hook down
  // Mute, 0x2F, comes first although the usage table lists it last: events follow the order of the
  // capabilities, and the table order applies only within one. The third field differs because
  // mute is a relative field here and the hook is absolute.
  EXPECT_EQ(seen(recorder), (std::vector<Seen>{{0x2F, true, true}, {0x20, true, false}, {0x21, false, false}}));
  recorder.inputs.clear();
  backend.input(ids[0], {0x02, 0x00, 0x00});  // every report is sent, pressed or not
  EXPECT_EQ(seen(recorder), (std::vector<Seen>{{0x2F, false, true}, {0x20, false, false}, {0x21, false, false}}));
  EXPECT_EQ(recorder.inputs[0].device, std::to_string(ids[0]));
  recorder.inputs.clear();
  backend.input(ids[0], {0x01, 0xFF, 0xFF});  // the consumer report
  backend.input(ids[0], {0x02});              // too short
  EXPECT_TRUE(recorder.inputs.empty());
}

TEST_F(TelephonyHidTest, DecodesThePublishedHeadsetWithConstantAndRelativeFields) {
  auto ids = backend.add(testing::kRealtekHeadset, "/dev/hidraw2", "RTL", "S", 0x0BDA, 0x4BB0);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(hid.start());
  backend.input(ids[0], {0x0B, 0x09, 0x00});  // hook and mute down
  // Here 0x21 is the relative usage and mute is absolute, the reverse of the previous headset, so
  // the flag must come from the descriptor and not from the usage.
  EXPECT_EQ(seen(recorder), (std::vector<Seen>{{0x20, true, false}, {0x2F, true, false}, {0x21, false, true}}));
  // Its LED report carries more than the four indicators: never written.
  TelephonyHidDevice device;
  ASSERT_TRUE(backend.device(ids[0], device));
  // A valid length shows that the empty result below comes from the contents of the report and not
  // from the length limit in indicator_reports.
  EXPECT_EQ(device.collection.output_report_length, 3u);
  EXPECT_TRUE(indicator_reports(device.collection, {true, true, true, true}).empty());
}

// The first report reads 1 and gives a press. The second leaves the hook bit at 0, so it gives a
// release, and its other field adds no event.
TEST_F(TelephonyHidTest, ReadsOneBitValuesButNotWiderRanges) {
  auto ids = backend.add(testing::kValueHookSwitch, "/dev/hidraw4", "V", "", 1, 2);
  ASSERT_TRUE(hid.start());
  backend.input(ids[0], {0x00, 0x01});
  backend.input(ids[0], {0x00, 0x04});  // Phone Mute 2 is in a field with maximum 2: never read
  EXPECT_EQ(seen(recorder), (std::vector<Seen>{{0x20, true, false}, {0x20, false, false}}));
}

// Both collections share one device node but have their own ids. In 0x04 the third bit is set,
// which is the third usage, 0x26; the first two are emitted as released.
TEST_F(TelephonyHidTest, RoutesReportsOfATwoCollectionHeadsetToTheirCollection) {
  auto ids = backend.add(testing::kTwoCollectionHeadset, "/dev/hidraw5", "Two", "S2", 3, 4);
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_TRUE(hid.start());
  backend.input(ids[1], {0x02, 0x04});  // Drop on the phone collection
  EXPECT_EQ(seen(recorder), (std::vector<Seen>{{0x20, false, false}, {0x21, false, false}, {0x26, true, false}}));
  recorder.inputs.clear();
  backend.input(ids[0], {0x02, 0x04});  // report 2 belongs to the other collection
  EXPECT_TRUE(recorder.inputs.empty());
}

TEST_F(TelephonyHidTest, SkipsClaimedDevicesAndUnclaimsBeforeRemoval) {
  auto a = backend.add(testing::kNoLeds, "/dev/hidraw6", "A", "", 1, 1)[0];
  auto b = backend.add(testing::kNoLeds, "/dev/hidraw7", "B", "", 1, 1)[0];
  // The claim is made before start and must still hold afterwards.
  hid.set_claimed({std::to_string(a)});
  ASSERT_TRUE(hid.start());
  backend.input(a, {0x00, 0x01});
  EXPECT_TRUE(recorder.inputs.empty());
  backend.input(b, {0x00, 0x01});
  // One report gives two events, as this descriptor has two telephony usages and released ones are
  // sent too.
  EXPECT_EQ(recorder.inputs.size(), 2u);

  std::set<std::string> claimed_when_removed;
  // The callback refers to watched inside its own initializer. That works because it runs only
  // later, when the object is complete.
  TelephonyHid watched(backend, {[](const TelephonyInput&) {},
                                 [&](const std::string&) { claimed_when_removed = watched.claimed(); }, [] {}});
  watched.set_claimed({std::to_string(a), std::to_string(b)});
  // This instance was never started, which also shows that removals do not depend on registration.
  // The callback must find only b in the set.
  watched.handle_device_removed(a);
  EXPECT_EQ(claimed_when_removed, std::set<std::string>{std::to_string(b)});
}

TEST_F(TelephonyHidTest, ReportsArrivalsOnlyWhileStarted) {
  hid.notify_devices_changed();
  EXPECT_EQ(recorder.devices_changed, 0);
  ASSERT_TRUE(hid.start());
  backend.arrive();
  EXPECT_EQ(recorder.devices_changed, 1);
  // No device has the id 42 here; a removal is forwarded without looking the device up.
  backend.removal(42);
  EXPECT_EQ(recorder.removed, std::vector<std::string>{"42"});
}

// Compares whole reports, once for a headset with all LEDs in one report and once for one with a
// report per LED.
TEST(TelephonyIndicators, WritesTheExactLedBytesForEachSetOfFlags) {
  std::vector<HidCollection> one, adk;
  std::string error;
  ASSERT_TRUE(parse_hid_descriptor(testing::kLedsInOneReport.data(), testing::kLedsInOneReport.size(), one, error));
  ASSERT_TRUE(parse_hid_descriptor(testing::kQualcommAdkHeadset.data(), testing::kQualcommAdkHeadset.size(), adk,
                                   error));
  struct Case {
    // The flags are given in the order ringing, off-hook, held, muted.
    IndicatorFlags flags;
    // After the report ID, off-hook is bit 0x01, ring 0x02, mute 0x04 and hold 0x08. Off-hook with
    // hold is therefore 0x09, and all four give 0x0F.
    std::vector<uint8_t> one_report;
    // All four reports are expected each time, in ascending ID order, with a zero byte for an LED
    // that is off.
    std::vector<std::vector<uint8_t>> adk_reports;  // 0x09 Mute, 0x17 Off-Hook, 0x18 Ring, 0x20 Hold
  } cases[] = {
      {{false, false, false, false}, {0x03, 0x00}, {{0x09, 0}, {0x17, 0}, {0x18, 0}, {0x20, 0}}},
      {{true, false, false, false}, {0x03, 0x02}, {{0x09, 0}, {0x17, 0}, {0x18, 1}, {0x20, 0}}},
      {{false, true, false, false}, {0x03, 0x01}, {{0x09, 0}, {0x17, 1}, {0x18, 0}, {0x20, 0}}},
      {{false, true, true, false}, {0x03, 0x09}, {{0x09, 0}, {0x17, 1}, {0x18, 0}, {0x20, 1}}},
      {{false, true, false, true}, {0x03, 0x05}, {{0x09, 1}, {0x17, 1}, {0x18, 0}, {0x20, 0}}},
      {{true, true, true, true}, {0x03, 0x0F}, {{0x09, 1}, {0x17, 1}, {0x18, 1}, {0x20, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indicator_reports(one[0], c.flags), std::vector<std::vector<uint8_t>>{c.one_report});
    // Index 1 is the telephony collection of this descriptor; the consumer one comes before it.
    EXPECT_EQ(indicator_reports(adk[1], c.flags), c.adk_reports);
  }
}

// One unusable report ID must not keep the others from being written. All flags are on, so each
// LED that could be written would show.
TEST(TelephonyIndicators, LeavesOutReportsItCannotSetWhole) {
  std::vector<HidCollection> c;
  std::string error;
  ASSERT_TRUE(parse_hid_descriptor(testing::kLedsNotWritable.data(), testing::kLedsNotWritable.size(), c, error));
  // Ring beside Message Waiting (4) and Off-Hook beside a value (5) are never
  // written; Mute alone (6) is.
  EXPECT_EQ(indicator_reports(c[0], {true, true, true, true}),
            (std::vector<std::vector<uint8_t>>{{0x06, 0x01, 0x00}}));
  // The vector is used again and relies on the parser replacing its contents; otherwise the first
  // collection would still yield report 6.
  ASSERT_TRUE(parse_hid_descriptor(testing::kNoLeds.data(), testing::kNoLeds.size(), c, error));
  EXPECT_TRUE(indicator_reports(c[0], {true, true, true, true}).empty());
}

// Walks through the conditions for a write one at a time: no start and no state, a state without a
// start, then both.
TEST_F(TelephonyHidTest, WritesLedsOnlyToUnclaimedDevicesAfterAState) {
  auto a = backend.add(testing::kLedsInOneReport, "/dev/hidraw8", "A", "", 1, 1)[0];
  auto b = backend.add(testing::kLedsInOneReport, "/dev/hidraw9", "B", "", 1, 1)[0];
  hid.send_indicators();  // neither started nor a state
  hid.set_indicators({false, true, false, false});
  hid.send_indicators();
  EXPECT_TRUE(backend.writes.empty());
  ASSERT_TRUE(hid.start());
  hid.set_claimed({std::to_string(a)});
  hid.send_indicators();
  // Two equal devices are present, but the first is claimed, so a single write to the second is
  // expected.
  ASSERT_EQ(backend.writes.size(), 1u);
  EXPECT_EQ(backend.writes[0].device, b);
  EXPECT_EQ(backend.writes[0].report, (std::vector<uint8_t>{0x03, 0x01}));
  // Stopping while off-hook switches the LEDs off once, then forgets claims.
  backend.writes.clear();
  hid.stop();
  // Still one write, because the claim on the first device holds until the LEDs are off. Had the
  // claims been cleared earlier, both devices would have been written to.
  ASSERT_EQ(backend.writes.size(), 1u);
  EXPECT_EQ(backend.writes[0].report, (std::vector<uint8_t>{0x03, 0x00}));
  EXPECT_TRUE(hid.claimed().empty());
  EXPECT_FALSE(backend.started);
}

// Without a start, stop returns at once and must leave the claims alone.
TEST_F(TelephonyHidTest, ClaimsSurviveAStopWithoutStart) {
  hid.set_claimed({"7"});
  hid.stop();
  EXPECT_EQ(hid.claimed(), std::set<std::string>{"7"});
}

// Runs the selection over a table of cases without a backend.
TEST(MatchTelephonyDevice, SelectsByTheRules) {
  using C = TelephonyDeviceCandidate;
  const C jabra1{"11", "/dev/hidraw1", "ABC123", "Evolve", 0x0B0E, 0x0300};
  // Same path and serial under another id, so both must be returned together when the serial
  // matches.
  const C jabra1b{"12", "/dev/hidraw1", "ABC123", "Evolve", 0x0B0E, 0x0300};  // second collection
  const C jabra2{"13", "/dev/hidraw2", "XYZ", "Evolve", 0x0B0E, 0x0300};
  const C epos{"21", "/dev/hidraw3", "", "EPOS Adapt 660", 0x1395, 0x0001};
  // The name differs from the previous one only in case, so the two must count as the same name.
  const C epos2{"22", "/dev/hidraw4", "", "epos adapt 660", 0x1395, 0x0002};
  // A missing model gives no ids and no ambiguity, but a missing name in the name-only mode is
  // ambiguous, since that mode asks for exactly one hit. An unmatched serial is ambiguous too,
  // even with a single candidate of the model.
  struct Case {
    const char* name;
    std::vector<C> candidates;
    // Filled in the order path, serial, name, vendor, product; the name-only cases leave the last
    // two at 0, as they are not compared.
    WantedDevice wanted;
    bool epos;
    bool failed;
    std::vector<std::string> ids;
    bool ambiguous;
  } cases[] = {
      {"serial, case-insensitive", {jabra1, jabra1b, jabra2}, {"", "abc123", "", 0x0B0E, 0x0300}, false, false,
       {"11", "12"}, false},
      {"path, case-insensitive", {jabra1, jabra2}, {"/DEV/HIDRAW2", "", "", 0x0B0E, 0x0300}, false, false, {"13"},
       false},
      {"single candidate, empty serial", {jabra1}, {"/dev/other", "", "", 0x0B0E, 0x0300}, false, false, {"11"},
       false},
      {"two candidates, empty serial", {jabra1, jabra2}, {"/dev/other", "", "", 0x0B0E, 0x0300}, false, false, {},
       true},
      {"serial that matches nothing", {jabra1}, {"", "nope", "", 0x0B0E, 0x0300}, false, false, {}, true},
      {"model not present", {jabra1}, {"", "", "", 0x0B0E, 0x9999}, false, false, {}, false},
      {"epos by name", {epos, jabra1}, {"", "", "EPOS ADAPT 660", 0, 0}, true, false, {"21"}, false},
      {"epos, two of that name", {epos, epos2}, {"", "", "EPOS Adapt 660", 0, 0}, true, false, {}, true},
      {"epos, none of that name", {jabra1}, {"", "", "EPOS Adapt 660", 0, 0}, true, false, {}, true},
      {"enumeration failed", {}, {"", "ABC123", "", 0x0B0E, 0x0300}, false, true, {}, true},
  };
  for (const auto& c : cases) {
    MatchResult r = select_matching_devices(c.candidates, c.wanted, c.epos, c.failed);
    // The case name is printed on failure, as the loop hides which row was running.
    EXPECT_EQ(r.ids, c.ids) << c.name;
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.name;
  }
}

// Covers the copying of backend devices into candidates. hid is never started here, since match
// does not need it.
TEST_F(TelephonyHidTest, MatchesPresentDevicesThroughTheBackend) {
  auto ids = backend.add(testing::kTwoCollectionHeadset, "/dev/hidraw1", "Evolve", "ABC", 0x0B0E, 0x0300);
  backend.add(testing::kNoLeds, "/dev/hidraw2", "Other", "DEF", 0x0B0E, 0x0301);
  MatchResult r = hid.match({"", "abc", "", 0x0B0E, 0x0300}, false);
  // Both collections carry the serial ABC, so both ids come back, in the order in which they were
  // added.
  EXPECT_EQ(r.ids, (std::vector<std::string>{std::to_string(ids[0]), std::to_string(ids[1])}));
  r = hid.match({"", "", "evolve", 0, 0}, true);  // two collections of one name: ambiguous
  EXPECT_TRUE(r.ambiguous);
  // The same request that found two ids above must now return none, as a failed enumeration clears
  // the result.
  backend.enumeration_fails = true;
  r = hid.match({"", "abc", "", 0x0B0E, 0x0300}, false);
  EXPECT_TRUE(r.ambiguous);
  EXPECT_TRUE(r.ids.empty());
}

}  // namespace
}  // namespace headsets
