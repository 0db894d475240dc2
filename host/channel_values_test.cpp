/*
 * Pins down the conversions at their edges: number ranges, repeated keys and arguments of the
 * wrong kind. The first test parses real JSON text, so the parser's choice of number type is
 * covered along with the conversion.
 */
#include "host/channel_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillon::host {
namespace {

TEST(ChannelValues, JsonNumbersBecomeSaturatedInt64) {
  // The numbers reach different branches: 1e300 is parsed as a float, 18446744073709551615 (2^64 -
  // 1) as unsigned, and -9223372036854775808 as a signed integer that already is the int64
  // minimum.
  const auto json = nlohmann::ordered_json::parse(
      R"({"a":3.9,"b":-3.9,"c":1e300,"d":-1e300,"e":18446744073709551615,"f":-9223372036854775808,"g":7,
          "h":[true,null,"x"],"a":5})");
  const Value v = json_to_channel_value(json);
  const ValueMap& m = v.as_map();
  EXPECT_EQ(*m.find("b"), Value(int64_t{-3}));
  EXPECT_EQ(*m.find("c"), Value(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(*m.find("d"), Value(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(*m.find("e"), Value(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(*m.find("f"), Value(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(*m.find("g"), Value(int64_t{7}));
  EXPECT_EQ(*m.find("h"), Value(Value::List{Value(true), Value(), Value("x")}));
  // A repeated key keeps its first place and its later value.
  EXPECT_EQ(m.at(0).key, Value("a"));
  EXPECT_EQ(*m.find("a"), Value(int64_t{5}));
  const auto fraction = nlohmann::ordered_json::parse("3.9");
  EXPECT_EQ(json_to_channel_value(fraction), Value(int64_t{3}));
}

TEST(ChannelValues, ArgumentHelpersTreatOtherKindsAsMissing) {
  // One key for each kind, so that each helper can be pointed at a value it must refuse.
  const ValueMap m{{"i32", int32_t{5}}, {"i64", int64_t{5}}, {"d", 5.0}, {"b", true}, {"s", "x"}, {"bi", int32_t{1}}};
  EXPECT_EQ(arg_int(&m, "i32"), 5);
  EXPECT_EQ(arg_int(&m, "i64"), 5);
  EXPECT_EQ(arg_int(&m, "d"), 0);
  EXPECT_EQ(arg_int(&m, "missing"), 0);
  EXPECT_TRUE(arg_bool(&m, "b"));
  // An integer 1 is not taken for true.
  EXPECT_FALSE(arg_bool(&m, "bi"));
  EXPECT_EQ(arg_string(&m, "s"), "x");
  EXPECT_EQ(arg_string(&m, "i32"), "");
  EXPECT_EQ(arg_string(nullptr, "s"), "");
  // Even a whole-numbered double is refused; nothing is converted.
  EXPECT_EQ(arg_optional_int(Value(2.0)), std::nullopt);
  EXPECT_EQ(arg_optional_int(Value(int32_t{-2})), -2);
  EXPECT_EQ(arg_plain_string(Value(ValueMap{})), "");
}

}  // namespace
}  // namespace quillon::host
