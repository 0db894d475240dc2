/*
 * Tests the channel from the outside, with a fake HID backend and a real hub whose adapters write
 * to a journal. Calls, replies and messages to the UI are encoded and decoded on the way, so the
 * expectations also cover the value types that survive the codec. Tests look at three records:
 * `sent` for messages to the UI, `backend.writes` for LED reports and `journal` for what reached
 * the adapters. Before reading the journal, a test calls `drain` to let the hub catch up.
 */
#include "headsets/headset_channel.h"

#include <gtest/gtest.h>

#include <future>

#include "headsets/testing/fake_hid_backend.h"
#include "headsets/testing/hid_fixtures.h"
#include "headsets/testing/recording_adapter.h"

namespace headsets {
namespace {

using quillon::uikit::MethodCall;
using quillon::uikit::MethodReply;
using quillon::uikit::Value;
using testing::AdapterJournal;
using testing::FakeHidBackend;

// Every message crosses the real codec both ways, as on the channel.
MethodCall through_codec(const MethodCall& call) {
  // The codec checks are EXPECT, not ASSERT, since the function returns a value; a failure is
  // reported with the codec's error text and the test runs on.
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(quillon::uikit::encode_method_call(call, bytes, error)) << error;
  MethodCall decoded;
  EXPECT_TRUE(quillon::uikit::decode_method_call(bytes, decoded, error)) << error;
  return decoded;
}

MethodReply through_codec(const MethodReply& reply) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(quillon::uikit::encode_method_reply(reply, bytes, error)) << error;
  MethodReply decoded;
  EXPECT_TRUE(quillon::uikit::decode_method_reply(bytes, decoded, error)) << error;
  return decoded;
}

Value map(std::initializer_list<quillon::uikit::ValueMapEntry> entries) { return Value(Value::Map(entries)); }

// Builds a complete "state" argument. Tests of rejected states write their maps by hand to leave a
// flag out or give it the wrong type.
Value flags(bool ringing, bool off_hook, bool held, bool muted) {
  return map({{"ringing", ringing}, {"offHook", off_hook}, {"held", held}, {"muted", muted}});
}

// Gives each test its own journal, backend, hub and channel. Nothing is started, so a test that
// needs input or adapters calls "start" itself.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    HeadsetEventHub::Options options;
    // Ten minutes, far longer than a test takes, so the idle time does not run out in the middle
    // of one.
    options.idle = std::chrono::milliseconds(600'000);
    options.factory = testing::recording_adapters(journal);
    hub = std::make_unique<HeadsetEventHub>(options);
    channel = std::make_unique<HeadsetChannel>(
        backend, *hub, [this](const std::string& method, Value argument) {
          // Stores the decoded form, which is what the UI would receive.
          sent.push_back(through_codec(MethodCall{method, std::move(argument)}));
        },
        [this](std::string& path) {
          // An empty `executable` plays the part of a program path that can't be read.
          path = executable;
          return !executable.empty();
        });
  }
  ~ChannelTest() override {
    // The channel goes first because its destructor still calls the hub. The hub goes next, while
    // the journal that its adapters record into is still alive.
    channel.reset();
    hub.reset();
  }

  // Takes the route of a real call: encode, decode, handle, then encode and decode the reply.
  MethodReply call(const std::string& method, Value arguments = {}) {
    MethodCall in = through_codec(MethodCall{method, std::move(arguments)});
    return through_codec(channel->handle_method_call(in.method, in.arguments));
  }
  // Posts a marker to the hub and waits until it has run. Work given to the hub earlier is then
  // done, provided the hub runs things in order. The captured reference to `done` stays good
  // because the wait ends before the function returns.
  void drain() {
    std::promise<void> done;
    hub->post([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::string executable = "/opt/pellidor/bin/Pellidor";
  AdapterJournal journal;
  FakeHidBackend backend;
  std::unique_ptr<HeadsetEventHub> hub;
  std::vector<MethodCall> sent;
  std::unique_ptr<HeadsetChannel> channel;
};

// The rows share one channel and run in order, so those ahead of the last one show that each of
// these methods answers before "start". The rows "Start" and "devicesChanged" show that case
// matters and that names sent to the UI are not methods.
TEST_F(ChannelTest, AnswersEachMethodWithItsResultOrError) {
  struct Case {
    const char* method;
    Value arguments;
    MethodReply reply;
  } cases[] = {
      {"stop", Value(), MethodReply::success()},
      {"state", Value("ringing"), MethodReply::error("invalid_state", "Invalid headset state.")},
      {"state", map({{"ringing", true}, {"offHook", false}, {"held", false}}),
       MethodReply::error("invalid_state", "Invalid headset state.")},
      {"state", map({{"ringing", true}, {"offHook", false}, {"held", false}, {"muted", int32_t{0}}}),
       MethodReply::error("invalid_state", "Invalid headset state.")},
      {"state", flags(false, false, false, false), MethodReply::success()},
      {"owners", map({{"a", "b"}}), MethodReply::error("invalid_owners", "Invalid device ownership.")},
      {"owners", Value(Value::List{}), MethodReply::success()},
      {"sdkPoll", Value(), MethodReply::success(Value(Value::List{}))},
      {"sdkRefresh", Value(), MethodReply::success()},
      {"sdkEnable", Value(int32_t{1}), MethodReply::success()},
      {"matchDevice", Value("x"), MethodReply::success(map({{"ids", Value(Value::List{})}, {"ambiguous", false}}))},
      {"Start", Value(), MethodReply::not_implemented()},
      {"devicesChanged", Value(), MethodReply::not_implemented()},
      {"start", map({{"jabraAppId", ""}, {"yealinkAppId", ""}}), MethodReply::success()},
  };
  for (const auto& c : cases) {
    MethodReply reply = call(c.method, c.arguments);
    EXPECT_EQ(reply, c.reply) << c.method << " " << quillon::uikit::to_debug_string(c.arguments);
    // An error reply carries a code and a message and leaves the details null.
    if (reply.kind == MethodReply::Kind::kError) {
      EXPECT_TRUE(reply.details.is_null());
    }
  }
}

// When HID input fails to open, "start" must return before it reaches the hub, and a later "stop"
// must still succeed.
TEST_F(ChannelTest, FailsToStartWithoutHidInputAndStillStops) {
  backend.start_result = false;
  EXPECT_EQ(call("start", map({{"jabraAppId", "J"}})),
            MethodReply::error("headset_unavailable", "Unable to open telephony HID input."));
  EXPECT_EQ(call("stop"), MethodReply::success());
  drain();
  EXPECT_EQ(journal.take(), std::vector<std::string>{});  // the hub was never started
}

TEST_F(ChannelTest, StartsTheHubWithTheFolderBesideTheProgramAndTheIdsAsSent) {
  EXPECT_EQ(call("start", map({{"jabraAppId", "jab id"}, {"yealinkAppId", int32_t{7}}})), MethodReply::success());
  drain();
  // The Yealink ID was sent as an int32, so it reads as an empty string; that is why the second
  // line ends in a space.
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"jabra start /opt/pellidor/bin/HeadsetSDKs jab id",
                                                      "yealink start /opt/pellidor/bin/HeadsetSDKs "}));
  // Without the program's path: input opens, the hub stays as it is.
  call("stop");
  // From here the path callback returns false.
  executable.clear();
  EXPECT_EQ(call("start", map({{"jabraAppId", "J"}})), MethodReply::success());
  drain();
  // The journal shows the two stops and no new start, although the second "start" succeeded and
  // HID input is open.
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"jabra stop", "yealink stop"}));
  EXPECT_TRUE(backend.started);
}

// The second case keeps its backslashes and gets a forward slash appended. The third has no
// separator, so the name itself is used as the folder.
TEST(HeadsetSdkFolder, SitsBesideTheProgram) {
  EXPECT_EQ(headset_sdk_folder("/usr/lib/pellidor/Pellidor"), "/usr/lib/pellidor/HeadsetSDKs");
  EXPECT_EQ(headset_sdk_folder("C:\\Quillon\\Pellidor.exe"), "C:\\Quillon/HeadsetSDKs");
  EXPECT_EQ(headset_sdk_folder("Pellidor"), "Pellidor/HeadsetSDKs");
}

TEST_F(ChannelTest, SendsInputWithItsValueTypes) {
  auto id = backend.add(testing::kQualcommAdkHeadset, "/dev/hidraw1", "ADK", "S", 1, 2)[0];
  ASSERT_EQ(call("start", map({{"jabraAppId", ""}, {"yealinkAppId", ""}})), MethodReply::success());
  backend.input(id, {0x02, 0x01, 0x00});
  // A single report with several fields leads to several messages, one for each usage it reports.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (MethodCall{"input", map({{"device", std::to_string(id)},
                                               {"usage", int32_t{0x2F}},
                                               {"pressed", true},
                                               {"relative", true}})}));
  // The kind is checked apart from the equality below, so that a usage sent as a wider integer
  // can't slip through.
  EXPECT_EQ(sent[1].arguments.find("usage")->kind(), Value::Kind::kInt32);
  EXPECT_EQ(sent[1], (MethodCall{"input", map({{"device", std::to_string(id)},
                                               {"usage", int32_t{0x20}},
                                               {"pressed", false},
                                               {"relative", false}})}));
  sent.clear();
  // Enters through the channel's own method instead of the fake backend's callback, and must give
  // the same number of messages.
  channel->handle_input_report(id, {0x02, 0x00, 0x00});  // as the host hands it over
  EXPECT_EQ(sent.size(), 3u);
}

// The arrival before "start" sends nothing, while the removal is passed on even though device 9
// was never added. After "start" the arrival gets through, so exactly two messages are expected.
TEST_F(ChannelTest, ReportsArrivalsWhileStartedAndEveryRemoval) {
  channel->notify_devices_changed();
  channel->handle_device_removed(9);
  ASSERT_EQ(call("start", Value()), MethodReply::success());
  channel->notify_devices_changed();
  EXPECT_EQ(sent, (std::vector<MethodCall>{{"removed", Value("9")}, {"devicesChanged", Value()}}));
}

TEST_F(ChannelTest, OwnersClaimStringIdsOnly) {
  auto a = backend.add(testing::kNoLeds, "/dev/hidraw1", "A", "", 1, 1)[0];
  auto b = backend.add(testing::kNoLeds, "/dev/hidraw2", "B", "", 1, 1)[0];
  ASSERT_EQ(call("start"), MethodReply::success());
  std::string claimed = std::to_string(a);
  // The claim is given twice and next to an int32: the duplicate must do no harm and the number
  // must be skipped without failing the call.
  ASSERT_EQ(call("owners", Value(Value::List{Value(claimed), Value(claimed), Value(int32_t{5})})),
            MethodReply::success());
  backend.input(a, {0x00, 0x01});
  // Input from the claimed device stays silent, while the same report from the unclaimed one below
  // gives two messages.
  EXPECT_TRUE(sent.empty());
  backend.input(b, {0x00, 0x01});
  EXPECT_EQ(sent.size(), 2u);
  // Removal unclaims, so the id reported again later would count.
  sent.clear();
  channel->handle_device_removed(a);
  // The removal of a claimed device is still reported, though its input was not.
  EXPECT_EQ(sent, (std::vector<MethodCall>{{"removed", Value(claimed)}}));
}

TEST_F(ChannelTest, WritesLedsWhenACallIsOrWasShown) {
  auto id = backend.add(testing::kLedsInOneReport, "/dev/hidraw1", "A", "", 1, 1)[0];
  // The state is off hook, so a write is asked for, but with input not yet open nothing goes out.
  ASSERT_EQ(call("state", flags(false, true, false, false)), MethodReply::success());  // before start: stored
  EXPECT_TRUE(backend.writes.empty());
  ASSERT_EQ(call("start"), MethodReply::success());
  ASSERT_EQ(call("state", flags(false, true, false, true)), MethodReply::success());
  // A rejected state must leave off hook stored; otherwise the next call would see no change from
  // a shown call and skip the write that turns the LEDs off.
  ASSERT_EQ(call("state", map({{"ringing", true}})), MethodReply::error("invalid_state", "Invalid headset state."));
  ASSERT_EQ(call("state", flags(false, false, false, false)), MethodReply::success());  // all off, once
  ASSERT_EQ(call("state", flags(false, false, false, false)), MethodReply::success());  // nothing
  // Only two of the calls wrote: the one with off hook and muted, and the first one with all flags
  // off. "start" and the rejected state wrote nothing.
  ASSERT_EQ(backend.writes.size(), 2u);
  EXPECT_EQ(backend.writes[0].device, id);
  // The first byte is the report ID. In the second, 0x05 sets bits 0 and 2, the LEDs for off hook
  // and muted on this device.
  EXPECT_EQ(backend.writes[0].report, (std::vector<uint8_t>{0x03, 0x05}));
  EXPECT_EQ(backend.writes[1].report, (std::vector<uint8_t>{0x03, 0x00}));

  ASSERT_EQ(call("state", flags(true, false, false, false)), MethodReply::success());
  ASSERT_EQ(call("owners", Value(Value::List{})), MethodReply::success());  // while ringing: written again
  // Two more writes: one for ringing and one for the owners call, although no flag changed in
  // between.
  ASSERT_EQ(backend.writes.size(), 4u);
  ASSERT_EQ(call("stop"), MethodReply::success());  // ringing: everything off before input closes
  ASSERT_EQ(backend.writes.size(), 5u);
  EXPECT_EQ(backend.writes[4].report, (std::vector<uint8_t>{0x03, 0x00}));
}

// Covers a list at the limit, a list one over it, and a list with entries that don't fit.
TEST_F(ChannelTest, PassesTheCallsListOnlyUpTo256Calls) {
  ASSERT_EQ(call("start", map({{"jabraAppId", "J"}, {"yealinkAppId", "Y"}})), MethodReply::success());
  auto calls = [](size_t n) {
    Value::List list;
    for (size_t i = 0; i < n; ++i)
      list.push_back(map({{"id", "c" + std::to_string(i)}, {"phase", int32_t{2}}, {"incoming", int32_t{1}},
                          {"muted", int32_t{0}}}));
    return list;
  };
  Value::List mixed = calls(2);
  // The list becomes c0, the string, c1, c9. If skipping the string shifted IDs against records,
  // `calls[1]` below would show it.
  mixed.insert(mixed.begin() + 1, Value("not a call"));
  // An int64 phase and a bool for incoming are both the wrong type, while muted is a proper int32.
  mixed.push_back(map({{"id", "c9"}, {"phase", int64_t{2}}, {"incoming", true}, {"muted", int32_t{1}}}));
  for (Value::List list : {calls(256), calls(257), mixed}) {
    Value::Map m = flags(false, true, false, true).as_map();
    m.set("focusCall", "c0");
    // The wrong type on purpose: it has to arrive as an empty ringing call ID.
    m.set("ringingCall", int32_t{3});
    m.set("calls", Value(std::move(list)));
    ASSERT_EQ(call("state", Value(std::move(m))), MethodReply::success());
  }
  drain();
  auto states = journal.take_states();
  // Each state reaches both adapters, so the pairs begin at indexes 0, 2 and 4, in the order of
  // the loop above.
  ASSERT_EQ(states.size(), 6u);  // three states, two adapters
  EXPECT_TRUE(states[0].has_calls);
  EXPECT_EQ(states[0].calls.size(), 256u);
  EXPECT_TRUE(states[0].off_hook && states[0].muted && !states[0].ringing && !states[0].held);
  EXPECT_EQ(states[0].focus_call, "c0");
  EXPECT_EQ(states[0].ringing_call, "");
  // With 257 calls the list is left out altogether, but the state itself is still delivered.
  EXPECT_FALSE(states[2].has_calls);
  EXPECT_TRUE(states[2].calls.empty());
  // The string is skipped; wrongly typed members read as 0.
  ASSERT_EQ(states[4].calls.size(), 3u);
  EXPECT_EQ(states[4].calls[1].id, "c1");
  EXPECT_EQ(states[4].calls[2].id, "c9");
  EXPECT_EQ(states[4].calls[2].phase, 0);
  EXPECT_FALSE(states[4].calls[2].incoming);
  EXPECT_TRUE(states[4].calls[2].muted);
}

// Events queue up although the hub was never started. Checking the first and last text of each
// batch shows that order holds and that nothing is lost between calls.
TEST_F(ChannelTest, PollsAtMost64EventsACall) {
  for (int i = 0; i < 70; ++i) hub->push_event("{\"n\":" + std::to_string(i) + "}");
  MethodReply first = call("sdkPoll");
  ASSERT_EQ(first.result.as_list().size(), 64u);
  EXPECT_EQ(first.result.as_list()[0], Value("{\"n\":0}"));
  EXPECT_EQ(first.result.as_list()[63], Value("{\"n\":63}"));
  MethodReply second = call("sdkPoll");
  ASSERT_EQ(second.result.as_list().size(), 6u);
  EXPECT_EQ(second.result.as_list()[5], Value("{\"n\":69}"));
}

TEST_F(ChannelTest, ToldArrivalsReachTheUiThroughTheHostThread) {
  std::vector<std::function<void()>> posted;
  channel->push_event_arrivals([&](std::function<void()> fn) { posted.push_back(std::move(fn)); });
  // The listener was set before "start", so the reply has to carry "eventsPushed".
  EXPECT_EQ(call("start"), MethodReply::success(map({{"eventsPushed", true}})));
  sent.clear();
  hub->push_event("{\"n\":1}");
  hub->push_event("{\"n\":2}");
  // The second event found the queue occupied, so it caused no further post.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(sent.empty());  // not before the host thread runs it
  // Plays the host thread: only now is the message sent.
  posted[0]();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "sdkEvents");
  // This also empties the queue. Without it the last push would find events waiting, and would
  // post nothing even with the listener still in place.
  EXPECT_EQ(call("sdkPoll").result.as_list().size(), 2u);
  // Gone, the channel tells no more.
  channel.reset();
  hub->push_event("{\"n\":3}");
  EXPECT_EQ(posted.size(), 1u);
}

// Sends the same device three values that all look like "on". Only the int32 counts; the bool and
// the int64 read as 0 and switch it off.
TEST_F(ChannelTest, ReadsEnabledAsAnInt32Only) {
  ASSERT_EQ(call("start", map({{"jabraAppId", "J"}, {"yealinkAppId", "Y"}})), MethodReply::success());
  call("sdkEnable", map({{"device", "jabra:1"}, {"enabled", true}}));
  call("sdkEnable", map({{"device", "jabra:1"}, {"enabled", int32_t{1}}}));
  call("sdkEnable", map({{"device", "jabra:1"}, {"enabled", int64_t{1}}}));
  drain();
  auto calls = journal.take();
  // The first two entries are the adapters' start lines, so the comparison begins after them.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
            (std::vector<std::string>{"jabra enable jabra:1 off", "yealink enable jabra:1 off",
                                      "jabra enable jabra:1 on", "yealink enable jabra:1 on",
                                      "jabra enable jabra:1 off", "yealink enable jabra:1 off"}));
}

TEST_F(ChannelTest, MatchesDevicesFromTheArgumentMap) {
  auto ids = backend.add(testing::kTwoCollectionHeadset, "/dev/hidraw1", "Evolve", "ABC", 0x0B0E, 0x0300);
  // The serial differs from the device's in case only, and the path and name are empty; the device
  // must still match.
  MethodReply reply = call("matchDevice", map({{"vendorId", int32_t{0x0B0E}}, {"productId", int32_t{0x0300}},
                                              {"provider", "jabra"}, {"path", ""}, {"serial", "abc"}, {"name", ""}}));
  // One device with two collections gives two IDs. That is one match, not an ambiguous one.
  EXPECT_EQ(reply, MethodReply::success(map({{"ids", Value(Value::List{Value(std::to_string(ids[0])),
                                                                      Value(std::to_string(ids[1]))})},
                                             {"ambiguous", false}})));
}

}  // namespace
}  // namespace headsets
