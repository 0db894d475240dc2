/*
 * Checks the rules of Value and ValueMap that the codec builds on: kinds stay apart, doubles
 * compare by bits, and maps keep their order. Each test builds its values in place and needs
 * nothing from the others. Several expectations are deliberately negative, since the likely
 * mistake is treating two similar values as equal.
 */
#include "uikit/codec/value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quillon::uikit {
namespace {

TEST(ValueTest, KindsAreNeverConverted) {
  const Value a(int32_t{5});
  const Value b(int64_t{5});
  const Value c(5.0);
  EXPECT_EQ(a.kind(), Value::Kind::kInt32);
  EXPECT_EQ(b.kind(), Value::Kind::kInt64);
  EXPECT_EQ(c.kind(), Value::Kind::kDouble);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(b == c);
  EXPECT_FALSE(a == c);
  // Asking for another kind gives null instead of a converted number.
  EXPECT_EQ(a.get_if<int64_t>(), nullptr);
  EXPECT_EQ(c.get_if<int32_t>(), nullptr);
  // 1 is no bool and "1" no number.
  EXPECT_FALSE(Value(int32_t{1}) == Value(true));
  EXPECT_FALSE(Value("1") == Value(int32_t{1}));
  // A kind must be named: these would pick one by accident.
  static_assert(!std::is_constructible_v<Value, unsigned>);
  // Holds where int64_t is long, which makes long long a separate type that falls to the deleted
  // constructor.
  static_assert(!std::is_constructible_v<Value, long long>);
  static_assert(!std::is_constructible_v<Value, float>);
  static_assert(!std::is_constructible_v<Value, char>);
  EXPECT_TRUE(Value(nullptr).is_null());
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value("text").is_string());
}

// Ordinary double comparison would give the opposite answer for the first and third checks.
TEST(ValueTest, DoublesCompareBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(Value(nan) == Value(nan));
  // Negation flips only the sign bit, which is enough to make it another value.
  EXPECT_FALSE(Value(nan) == Value(-nan));
  EXPECT_FALSE(Value(0.0) == Value(-0.0));
  EXPECT_TRUE(Value(Value::Float64List{nan, -0.0}) == Value(Value::Float64List{nan, -0.0}));
  EXPECT_FALSE(Value(Value::Float64List{0.0}) == Value(Value::Float64List{-0.0}));
  EXPECT_EQ(hash_value(Value(nan)), hash_value(Value(nan)));
}

// Runs the same rule through both ways of building a map: set, which scans the entries, and
// from_entries, which looks keys up by hash. The second "b" must change position 0 and not add a
// fourth entry.
TEST(ValueTest, MapKeepsInsertionOrderAndTheLaterValueOfARepeatedKey) {
  ValueMap map;
  map.set("b", int32_t{1});
  map.set(int32_t{7}, "seven");
  map.set("a", int32_t{2});
  map.set("b", int32_t{3});
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(0).key, Value("b"));
  EXPECT_EQ(map.at(0).value, Value(int32_t{3}));
  EXPECT_EQ(map.at(1).key, Value(int32_t{7}));
  EXPECT_EQ(map.at(2).key, Value("a"));
  ASSERT_NE(map.find(Value(int32_t{7})), nullptr);
  EXPECT_EQ(*map.find(Value(int32_t{7})), Value("seven"));
  // Integer key 7 of another kind is another key.
  EXPECT_EQ(map.find(Value(int64_t{7})), nullptr);
  EXPECT_EQ(map.find("missing"), nullptr);
  EXPECT_TRUE(map.erase(Value("a")));
  // The second erase finds nothing and says so.
  EXPECT_FALSE(map.erase(Value("a")));
  EXPECT_EQ(map.size(), 2u);

  const ValueMap built = ValueMap::from_entries({{"x", int32_t{1}}, {"y", int32_t{2}}, {"x", int32_t{3}}});
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built.at(0).key, Value("x"));
  EXPECT_EQ(built.at(0).value, Value(int32_t{3}));
  EXPECT_EQ(built.at(1).key, Value("y"));

  // Maps with the same entries in another order are different values: the
  // order is part of what crosses the channel.
  EXPECT_FALSE(Value(ValueMap{{"a", true}, {"b", false}}) == Value(ValueMap{{"b", false}, {"a", true}}));
  const Value nested(ValueMap{{"volume", 0.5}});
  ASSERT_NE(nested.find("volume"), nullptr);
  EXPECT_EQ(nested.find("volume")->as_double(), 0.5);
  // A lookup in something that is no map gives null, so callers need not check the kind first.
  EXPECT_EQ(Value("no map").find("volume"), nullptr);
}

// The three fives must read differently: 5 is int32, 5L is int64 and 5.0 is a double.
TEST(ValueTest, DebugStringShowsKinds) {
  const Value value(Value::List{Value(int32_t{5}), Value(int64_t{5}), Value(5.0), Value(nullptr),
                                Value(ValueMap{{"k", "v"}}), Value(Value::Bytes{1, 2})});
  EXPECT_EQ(to_debug_string(value), R"([5, 5L, 5.0, null, {"k": "v"}, bytes[2]])");
}

}  // namespace
}  // namespace quillon::uikit
