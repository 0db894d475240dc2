/*
 * Checks the codec's wire format from both ends: values, calls and replies are encoded, decoded
 * and compared, and hand-written bytes are fed to the decoder. Round trips show that the two
 * directions agree, golden bytes pin the layout itself, and truncated or malformed messages show
 * what is refused and with which error text. Most tests go through encoded() or fails_to_decode(),
 * which add their own checks on the error string. The tests share no state, but the encoders
 * append to their output, so a buffer used twice within a test must be cleared first.
 */
#include "uikit/codec/method_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace quillon::uikit {
namespace {

using Bytes = std::vector<uint8_t>;

// A refused value fails the test without stopping it, so the caller still gets whatever bytes were
// written. The fresh vector matters because encode_value appends.
Bytes encoded(const Value& value) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(encode_value(value, out, error)) << error;
  return out;
}

// Wraps inner in depth one-element lists, so nested_lists(2) is [[1]] and nested_lists(0) is the
// bare 1. Only the lists count towards kMaxNesting; the scalar in the middle adds no level.
Value nested_lists(int depth, Value inner = Value(int32_t{1})) {
  Value v = std::move(inner);
  for (int i = 0; i < depth; ++i) v = Value(Value::List{std::move(v)});
  return v;
}

// Doubles are compared as integers because == on doubles calls -0.0 equal to 0.0 and a NaN unequal
// to itself.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// One value to send through the codec; the name goes into the failure trace, since many of these
// values would be unreadable there.
struct RoundTrip {
  const char* name;
  Value value;
};

// Picks the extremes of each kind: the integer limits, doubles that ordinary arithmetic would
// blur, empty and large contents, and nesting up to the exact limit. A new kind needs its edge
// values added here, as the round-trip test sees nothing else.
std::vector<RoundTrip> round_trip_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"null", Value()},
      {"false", Value(false)},
      {"true", Value(true)},
      {"int32 zero", Value(int32_t{0})},
      {"int32 min", Value(std::numeric_limits<int32_t>::min())},
      {"int32 max", Value(std::numeric_limits<int32_t>::max())},
      {"int64 min", Value(std::numeric_limits<int64_t>::min())},
      {"int64 max", Value(std::numeric_limits<int64_t>::max())},
      {"int64 -1", Value(int64_t{-1})},
      {"double", Value(0.1)},
      {"negative zero", Value(-0.0)},
      {"quiet NaN", Value(nan)},
      {"NaN with payload", Value(std::bit_cast<double>(uint64_t{0xfff4000000000abcull}))},
      {"infinity", Value(inf)},
      {"minus infinity", Value(-inf)},
      {"smallest subnormal", Value(std::numeric_limits<double>::denorm_min())},
      {"empty string", Value("")},
      {"1 MiB string", Value(std::string(1 << 20, 'x'))},
      {"embedded NUL", Value(std::string("a\0b", 3))},
      {"non-ASCII", Value("Grüße, 東京, \xF0\x9F\x93\x9E")},
      {"empty bytes", Value(Value::Bytes{})},
      {"bytes", Value(Value::Bytes{0, 1, 0x7f, 0x80, 0xff})},
      {"empty int32 list", Value(Value::Int32List{})},
      {"int32 list", Value(Value::Int32List{std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()})},
      {"empty int64 list", Value(Value::Int64List{})},
      {"int64 list", Value(Value::Int64List{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})},
      {"empty float64 list", Value(Value::Float64List{})},
      {"float64 list", Value(Value::Float64List{-0.0, nan, inf, -inf, 1.5})},
      {"empty list", Value(Value::List{})},
      {"empty map", Value(ValueMap{})},
      {"mixed list", Value(Value::List{Value(), Value(int32_t{5}), Value(int64_t{5}), Value(5.0), Value("5")})},
      {"map with integer and other keys",
       Value(ValueMap{{int32_t{1}, "one"}, {int64_t{1}, "one long"}, {1.0, "one double"}, {"1", true},
                      {Value(), "null key"}, {Value(Value::List{Value(true)}), "list key"}})},
      {"map keeps order", Value(ValueMap{{"z", int32_t{1}}, {"a", int32_t{2}}, {"m", int32_t{3}}})},
      {"100 deep", nested_lists(100)},
      {"128 deep", nested_lists(kMaxNesting)},
      {"maps in lists",
       Value(Value::List{Value(ValueMap{{"calls", Value(Value::List{Value(ValueMap{{"id", int32_t{3}}})})}})})},
  };
}

// Equality alone would not notice two encodings of one value, so the decoded value is encoded
// again and must give the same bytes. NaN cases can use == because Value compares doubles by their
// bits.
TEST(MethodCodecTest, EveryKindRoundTripsAtItsEdges) {
  for (const auto& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = encoded(c.value);
    Value back;
    std::string error;
    // A failed decode leaves nothing worth comparing, so the assertion ends the whole test and the
    // remaining cases do not run.
    ASSERT_TRUE(decode_value(bytes, back, error)) << error;
    EXPECT_TRUE(back == c.value) << to_debug_string(back);
    EXPECT_EQ(back.kind(), c.value.kind());
    EXPECT_EQ(encoded(back), bytes);
  }
}

// Compares raw bits rather than relying on Value's operator==, so the test stands on its own. The
// patterns are negative zero, a NaN with payload 1, both infinities and a NaN with every bit set.
TEST(MethodCodecTest, SpecialDoublesKeepTheirBits) {
  for (uint64_t pattern : {bits(-0.0), uint64_t{0x7ff8000000000001ull}, uint64_t{0xfff0000000000000ull},
                           uint64_t{0x7ff0000000000000ull}, uint64_t{0xffffffffffffffffull}}) {
    SCOPED_TRACE(pattern);
    Value back;
    std::string error;
    ASSERT_TRUE(decode_value(encoded(Value(std::bit_cast<double>(pattern))), back, error)) << error;
    EXPECT_EQ(bits(back.as_double()), pattern);
    // The same pattern is sent once more inside a typed list, which has its own tag (0x0a instead
    // of 0x05) and so its own layout to keep intact.
    ASSERT_TRUE(decode_value(encoded(Value(Value::Float64List{std::bit_cast<double>(pattern)})), back, error));
    EXPECT_EQ(bits(back.get_if<Value::Float64List>()->at(0)), pattern);
  }
}

// A decoder that narrowed int64 5 to int32, or turned 5.0 into an integer, would still give
// something that looks like 5. Checking the kinds before the numbers catches that.
TEST(MethodCodecTest, TheThreeFivesStayThreeKinds) {
  const Value list(Value::List{Value(int32_t{5}), Value(int64_t{5}), Value(5.0)});
  Value back;
  std::string error;
  ASSERT_TRUE(decode_value(encoded(list), back, error)) << error;
  // The size must hold before the elements are indexed, since operator[] on a vector checks no
  // bounds.
  ASSERT_EQ(back.as_list().size(), 3u);
  EXPECT_TRUE(back.as_list()[0].is_int32());
  EXPECT_TRUE(back.as_list()[1].is_int64());
  EXPECT_TRUE(back.as_list()[2].is_double());
  EXPECT_EQ(back.as_list()[0].as_int32(), 5);
  EXPECT_EQ(back.as_list()[1].as_int64(), 5);
  EXPECT_EQ(back.as_list()[2].as_double(), 5.0);
}

// The bytes are written by hand because a ValueMap cannot hold the same key twice, so the encoder
// could not produce this message. The third entry replaces the value at position 0, giving {"a":
// 3, "b": 2}: three entries on the wire, two in the map.
TEST(MethodCodecTest, RepeatedKeyOnTheWireKeepsTheLaterValue) {
  // {"a": 1, "b": 2, "a": 3} as int32 values.
  const Bytes bytes = {0x0c, 0x03, 0x06, 0x01, 'a', 0x03, 1, 0, 0, 0, 0x06, 0x01, 'b', 0x03, 2, 0, 0, 0,
                       0x06, 0x01, 'a', 0x03, 3, 0, 0, 0};
  Value back;
  std::string error;
  ASSERT_TRUE(decode_value(bytes, back, error)) << error;
  ASSERT_EQ(back.as_map().size(), 2u);
  EXPECT_EQ(back.as_map().at(0).key, Value("a"));
  EXPECT_EQ(back.as_map().at(0).value, Value(int32_t{3}));
  EXPECT_EQ(back.as_map().at(1).key, Value("b"));
}

// A value with the exact bytes it must encode to.
struct Golden {
  const char* name;
  Value value;
  Bytes bytes;
};

// Round trips would still pass if encoder and decoder changed together; these literal bytes would
// not. They show a tag byte, then little-endian numbers: 1.0 is 0x3ff0000000000000, so its bytes
// end in 0xf0, 0x3f. Sizes of strings count bytes, not characters, which is why "hé" has size 3.
TEST(MethodCodecTest, GoldenBytesFixTheLayout) {
  const Golden cases[] = {
      {"null", Value(), {0x00}},
      {"false", Value(false), {0x01}},
      {"true", Value(true), {0x02}},
      {"int32 -2", Value(int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64 5", Value(int64_t{5}), {0x04, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"double 1.0", Value(1.0), {0x05, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"string", Value("hé"), {0x06, 0x03, 'h', 0xc3, 0xa9}},
      {"bytes", Value(Value::Bytes{9, 8}), {0x07, 0x02, 9, 8}},
      {"int32 list", Value(Value::Int32List{1}), {0x08, 0x01, 1, 0, 0, 0}},
      {"int64 list", Value(Value::Int64List{-1}), {0x09, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"float64 list", Value(Value::Float64List{-0.0}), {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"list", Value(Value::List{Value(), Value(true)}), {0x0b, 0x02, 0x00, 0x02}},
      {"map", Value(ValueMap{{int32_t{1}, "a"}}), {0x0c, 0x01, 0x03, 1, 0, 0, 0, 0x06, 0x01, 'a'}},
      {"200-byte string size", Value(std::string(200, 'x')), [] {
         // Sizes go out seven bits at a time, lowest first, with the high bit set while more
         // follow. 200 has low bits 0x48, sent as 0xc8, and 200 >> 7 leaves 0x01.
         Bytes b = {0x06, 0xc8, 0x01};
         b.insert(b.end(), 200, 'x');
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.value), c.bytes);
  }

  Bytes call;
  std::string error;
  // The method name follows the 0x10 byte as a bare size and text, without the string tag 0x06;
  // the argument after it is a full tagged value.
  ASSERT_TRUE(encode_method_call({"setVolume", Value(0.5)}, call, error));
  EXPECT_EQ(call, (Bytes{0x10, 0x09, 's', 'e', 't', 'V', 'o', 'l', 'u', 'm', 'e', 0x05, 0, 0, 0, 0, 0, 0, 0xe0,
                         0x3f}));
  Bytes reply;
  ASSERT_TRUE(encode_method_reply(MethodReply::error("E", "m"), reply, error));
  // The code "E" is bare like a method name, but the message carries the string tag 0x06, because
  // null may stand in its place. The last 0x00 is the null details.
  EXPECT_EQ(reply, (Bytes{0x21, 0x01, 'E', 0x06, 0x01, 'm', 0x00}));
  // The encoders append, so without this the next comparison would see the error reply's bytes in
  // front.
  reply.clear();
  ASSERT_TRUE(encode_method_reply(MethodReply::not_implemented(), reply, error));
  EXPECT_EQ(reply, Bytes{0x22});
  reply.clear();
  ASSERT_TRUE(encode_method_reply(MethodReply::success(), reply, error));
  EXPECT_EQ(reply, (Bytes{0x20, 0x00}));
}

// Covers envelopes with empty names and codes, non-ASCII names and every reply kind. The
// comparison uses the defaulted operator==, so a field added to either struct is compared as well.
TEST(MethodCodecTest, EveryEnvelopeFormRoundTrips) {
  const MethodCall calls[] = {
      {"callsChanged", Value()},
      {"", Value()},
      {"makeCall", Value(ValueMap{{"number", "tel:1"}, {"video", false}})},
      {"Méthode", Value(int64_t{-7})},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.method);
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(encode_method_call(call, bytes, error)) << error;
    MethodCall back;
    ASSERT_TRUE(decode_method_call(bytes, back, error)) << error;
    EXPECT_EQ(back, call);
  }
  // The second and third errors differ from each other only in having a message or not: one is
  // absent, the other is an empty string. The round trip must not merge the two.
  const MethodReply replies[] = {
      MethodReply::success(),
      MethodReply::success(Value(ValueMap{{"ok", true}})),
      MethodReply::error("UNAVAILABLE"),
      MethodReply::error("UNAVAILABLE", ""),
      MethodReply::error("UNAVAILABLE", "No device.", Value(Value::List{Value(int32_t{3})})),
      MethodReply::error("", std::nullopt, Value("details only")),
      MethodReply::not_implemented(),
  };
  for (const auto& reply : replies) {
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(encode_method_reply(reply, bytes, error)) << error;
    MethodReply back;
    ASSERT_TRUE(decode_method_reply(bytes, back, error)) << error;
    EXPECT_EQ(back, reply) << to_debug_string(reply.result) << " " << reply.code;
  }
  // An error without a message keeps it absent, not empty.
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(encode_method_reply(MethodReply::error("X"), bytes, error));
  MethodReply back;
  ASSERT_TRUE(decode_method_reply(bytes, back, error));
  // Spelled out apart from the loop, because a reply that lost this distinction on both sides of
  // the comparison would not stand out there.
  EXPECT_FALSE(back.message.has_value());
  EXPECT_TRUE(back.details.is_null());
}

// Whatever the encoder accepts must be readable at the other end, so each place that can hold text
// is tried: a plain string, a method name, an error message and a map key.
TEST(MethodCodecTest, EncoderRefusesWhatTheDecoderWould) {
  Bytes out;
  std::string error;
  EXPECT_FALSE(encode_value(Value(std::string("\xff")), out, error));
  EXPECT_EQ(error, "A string is not valid UTF-8.");
  // 129 lists is the first depth past the limit; the round-trip cases show that 128 still passes.
  EXPECT_FALSE(encode_value(nested_lists(kMaxNesting + 1), out, error));
  EXPECT_NE(error.find("nested deeper than 128"), std::string::npos) << error;
  // 0xc0 0x80 is an overlong NUL. The message in the next check, 0xed 0xa0 0x80, is the surrogate
  // U+D800. Both look well formed to a check that only counts continuation bytes.
  EXPECT_FALSE(encode_method_call({"bad\xc0\x80", Value()}, out, error));
  EXPECT_FALSE(encode_method_reply(MethodReply::error("E", std::string("\xed\xa0\x80")), out, error));
  EXPECT_FALSE(encode_value(Value(ValueMap{{std::string("\x80"), true}}), out, error));
}

// Returns true when decoding fails, and also demands that a failure explains itself. The error is
// cleared first so that text left by an earlier call cannot satisfy that check or the caller's
// search.
bool fails_to_decode(const Bytes& bytes, std::string& error) {
  Value value;
  error.clear();
  const bool ok = decode_value(bytes, value, error);
  EXPECT_TRUE(ok || !error.empty());
  return !ok;
}

// Sizes at the front promise everything that follows, so no proper prefix can be a whole message.
// The value mixes fixed-width, sized and nested kinds, so that cuts fall inside each sort of
// field. The 300-byte string has a two-byte size (0xac, 0x02), which lets one cut fall between the
// two.
TEST(MethodCodecTest, AMessageCutAtEveryByteFails) {
  const Value value(Value::List{
      Value(ValueMap{{"number", "tel:1"}, {int32_t{2}, Value(Value::Float64List{1.0, 2.0})}}),
      Value(int64_t{1} << 40), Value(Value::Bytes{1, 2, 3}), Value(Value::Int32List{7}), Value(Value::Int64List{8}),
      Value(-0.0), Value(std::string(300, 'y')), Value(true), Value()});
  const Bytes full = encoded(value);
  // Stops before full.size(), since the uncut message is valid and would decode.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string error;
    EXPECT_TRUE(fails_to_decode(Bytes(full.begin(), full.begin() + cut), error));
  }

  Bytes call;
  std::string error;
  ASSERT_TRUE(encode_method_call({"reportFirstFrame", value}, call, error));
  for (size_t cut = 0; cut < call.size(); ++cut) {
    MethodCall back;
    // The span ends at the cut while the rest of the message still lies behind it in memory. A
    // decoder that read past the span would find valid bytes and succeed, which fails here.
    EXPECT_FALSE(decode_method_call(std::span(call.data(), cut), back, error)) << cut;
  }
  Bytes reply;
  ASSERT_TRUE(encode_method_reply(MethodReply::error("E", "m", value), reply, error));
  for (size_t cut = 0; cut < reply.size(); ++cut) {
    MethodReply back;
    EXPECT_FALSE(decode_method_reply(std::span(reply.data(), cut), back, error)) << cut;
  }
}

// Each case holds one fault and a fragment of the error it must give, so that a message refused
// for the wrong reason still fails the test.
TEST(MethodCodecTest, BadInputIsADecodeError) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error_has;
  };
  // The size bytes 0x80 four times and then 0x10 mean 0x10 << 28, which is 4294967296. In the case
  // past 64 bits, nine 0xff bytes fill 63 bits and the 0x02 in the tenth would land on bit 64.
  // 0x81, 0x00 spells 1 in two bytes where 0x01 would do. A map entry needs at least a key tag and
  // a value tag, so one byte is too few.
  const Case cases[] = {
      {"empty", {}, "ends inside"},
      {"unknown tag", {0x0d}, "Unknown value tag 0x0d at byte 0"},
      {"unknown tag inside a list", {0x0b, 0x01, 0xee}, "Unknown value tag 0xee at byte 2"},
      // A 4 GiB string, list and typed list claimed in 10 bytes: refused
      // before anything is allocated.
      {"4 GiB string", {0x06, 0x80, 0x80, 0x80, 0x80, 0x10, 'a', 'b', 'c', 'd'}, "size of 4294967296"},
      {"4 GiB list", {0x0b, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0, 0}, "size of 4294967296"},
      {"4 GiB map", {0x0c, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0, 0}, "size of 4294967296"},
      {"4 GiB int64 list", {0x09, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0, 0}, "size of 4294967296"},
      {"list size one past the bytes", {0x0b, 0x03, 0x00, 0x00}, "needs more than the 2 bytes left"},
      {"float64 list of 2 in 15 bytes", {0x0a, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "needs more than"},
      {"map of 1 in 1 byte", {0x0c, 0x01, 0x00}, "needs more than"},
      {"size past 64 bits", {0x06, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, "overflows 64 bits"},
      {"size not in its shortest form", {0x06, 0x81, 0x00, 'a'}, "shortest form"},
      {"trailing byte", {0x00, 0x00}, "1 bytes follow the end"},
      {"trailing byte after a list", {0x0b, 0x01, 0x02, 0x02}, "1 bytes follow the end"},
      {"lone continuation byte", {0x06, 0x01, 0x80}, "not valid UTF-8"},
      {"overlong slash", {0x06, 0x02, 0xc0, 0xaf}, "not valid UTF-8"},
      {"overlong three bytes", {0x06, 0x03, 0xe0, 0x80, 0xaf}, "not valid UTF-8"},
      {"surrogate", {0x06, 0x03, 0xed, 0xa0, 0x80}, "not valid UTF-8"},
      {"past U+10FFFF", {0x06, 0x04, 0xf4, 0x90, 0x80, 0x80}, "not valid UTF-8"},
      {"cut sequence", {0x06, 0x02, 0xe2, 0x82}, "not valid UTF-8"},
      {"0xff", {0x06, 0x01, 0xff}, "not valid UTF-8"},
      {"invalid map key", {0x0c, 0x01, 0x06, 0x01, 0xfe, 0x00}, "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_TRUE(fails_to_decode(c.bytes, error));
    EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
  }
}

// Builds the bytes directly, as the encoder refuses such depth. Depth 10000 must fail at the same
// place as 129, which shows that the decoder stops at the limit instead of descending to the end
// first.
TEST(MethodCodecTest, NestingStopsAt128) {
  for (int depth : {kMaxNesting + 1, 10000}) {
    SCOPED_TRACE(depth);
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
      bytes.push_back(0x0b);
      bytes.push_back(0x01);
    }
    bytes.push_back(0x00);
    std::string error;
    EXPECT_TRUE(fails_to_decode(bytes, error));
    // Each list header is two bytes, a tag and a size of 1. The 128 allowed levels fill bytes 0 to
    // 255, so the first refused one starts at byte 256 whatever the total depth.
    EXPECT_NE(error.find("nested deeper than 128 at byte 256"), std::string::npos) << error;
    // Maps count as well.
    Bytes maps;
    for (int i = 0; i < depth; ++i) {
      // A map of one entry with a null key; the next header, or the final null, becomes its value.
      // These levels take three bytes each, so the position in the error differs from the lists'
      // and is not checked.
      maps.insert(maps.end(), {0x0c, 0x01, 0x00});
    }
    maps.push_back(0x00);
    EXPECT_TRUE(fails_to_decode(maps, error));
    EXPECT_NE(error.find("nested deeper than 128"), std::string::npos) << error;
  }
}

// The first byte tells calls and replies apart, so each decoder must turn away the other's
// messages. The rest are faults inside an envelope whose first byte is right.
TEST(MethodCodecTest, BadEnvelopesAreDecodeErrors) {
  std::string error;
  MethodCall call;
  EXPECT_FALSE(decode_method_call(Bytes{0x20, 0x00}, call, error));
  EXPECT_EQ(error, "Byte 0x20 does not start a method call.");
  EXPECT_FALSE(decode_method_call(Bytes{0x10, 0x01, 0xff, 0x00}, call, error));
  EXPECT_NE(error.find("not valid UTF-8"), std::string::npos);
  // An empty name and a null argument already complete the call, which leaves the last byte over.
  EXPECT_FALSE(decode_method_call(Bytes{0x10, 0x00, 0x00, 0x00}, call, error));
  EXPECT_NE(error.find("follow the end"), std::string::npos);
  MethodReply reply;
  EXPECT_FALSE(decode_method_reply(Bytes{0x10, 0x00, 0x00}, reply, error));
  EXPECT_EQ(error, "Byte 0x10 does not start a method reply.");
  EXPECT_FALSE(decode_method_reply(Bytes{0x22, 0x00}, reply, error));
  // The code is empty and the message is the int32 1. The error names the kind that was found.
  EXPECT_FALSE(decode_method_reply(Bytes{0x21, 0x00, 0x03, 1, 0, 0, 0, 0x00}, reply, error));
  EXPECT_EQ(error, "An error reply's message is a int32, not a string or null.");
  // A failed decode leaves the output as it was.
  call.method = "kept";
  // The four-byte name is complete and only the argument is missing, so the failure comes after
  // the name was read. A decoder that stored the name in call straight away would lose "kept".
  EXPECT_FALSE(decode_method_call(Bytes{0x10, 0x04, 'a', 'b', 'c', 'd'}, call, error));
  EXPECT_EQ(call.method, "kept");
}

}  // namespace
}  // namespace quillon::uikit
