/*
 * Turns loosely typed channel arguments, engine JSON and engine texts into plain C++ values
 * without throwing on a wrong kind. The argument helpers fall back to false, 0 or an empty string;
 * json_to_channel_value walks a JSON tree recursively. The copy helpers all drive the same kind of
 * size-query function and differ in what they do when the text grows between two calls. No state
 * is kept between calls.
 */
#include "host/channel_values.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quillon::host {

bool name_in(const std::string& method, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (method == n) return true;
  }
  return false;
}

const ValueMap* arg_map(const Value& argument) { return argument.get_if<ValueMap>(); }

bool arg_bool(const ValueMap* map, const char* key) {
  if (map == nullptr) return false;
  const Value* v = map->find(key);
  // Only a real bool counts: an int 1 reads as false.
  return v != nullptr && v->is_bool() && v->as_bool();
}

int64_t arg_int(const ValueMap* map, const char* key) {
  if (map == nullptr) return 0;
  const Value* v = map->find(key);
  if (v == nullptr) return 0;
  // A missing key, a wrong kind and a stored 0 all give 0, so a caller that must tell them apart
  // needs arg_optional_int.
  return arg_optional_int(*v).value_or(0);
}

std::string arg_string(const ValueMap* map, const char* key) {
  if (map == nullptr) return {};
  const Value* v = map->find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

std::optional<int64_t> arg_optional_int(const Value& argument) {
  if (argument.is_int32()) return argument.as_int32();
  if (argument.is_int64()) return argument.as_int64();
  return std::nullopt;
}

std::string arg_plain_string(const Value& argument) {
  return argument.is_string() ? argument.as_string() : std::string();
}

namespace {

// The range is checked before the cast, because casting an out-of-range double to int64_t is
// undefined. So -3.9 becomes -3, 1e300 becomes the largest int64, and NaN, which fails every
// comparison, is handled first as 0.
int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  const double t = std::trunc(d);
  // 2^63 is exactly representable; anything at or above it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

}  // namespace

Value json_to_channel_value(const nlohmann::ordered_json& json) {
  using nlohmann::ordered_json;
  switch (json.type()) {
    case ordered_json::value_t::boolean:
      return Value(json.get<bool>());
    case ordered_json::value_t::number_integer:
      return Value(json.get<int64_t>());
    // The parser stores non-negative integers as unsigned, so a plain 7 comes through here too.
    // Only values above the int64 maximum are clamped.
    case ordered_json::value_t::number_unsigned: {
      const uint64_t u = json.get<uint64_t>();
      return Value(u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(u));
    }
    case ordered_json::value_t::number_float:
      return Value(saturate(json.get<double>()));
    case ordered_json::value_t::string:
      return Value(json.get_ref<const std::string&>());
    case ordered_json::value_t::array: {
      Value::List list;
      list.reserve(json.size());
      for (const auto& element : json) list.push_back(json_to_channel_value(element));
      return Value(std::move(list));
    }
    case ordered_json::value_t::object: {
      ValueMap map;
      for (auto it = json.begin(); it != json.end(); ++it) map.set(Value(it.key()), json_to_channel_value(it.value()));
      return Value(std::move(map));
    }
    default:
      // JSON null and a discarded parse result both end here as an empty value.
      return Value();
  }
}

std::string json_named_string(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::string> copy_one_round(const SizeQueryCopy& copy) {
  const size_t size = copy(nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::vector<char> buffer(size, '\0');
  const size_t second = copy(buffer.data(), buffer.size());
  // If the query said 6 and the copy now says 7, the text no longer fits and is dropped rather
  // than cut. A second result of 1 is accepted here, unlike in the two functions below.
  if (second == 0 || second > buffer.size()) return std::nullopt;
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::optional<std::string> copy_with_rounds(const SizeQueryCopy& copy, int rounds) {
  // Each round asks for the size afresh, so a round costs two calls. With 3 rounds, the text may
  // outgrow its buffer twice and still be fetched on the third.
  for (int i = 0; i < rounds; ++i) {
    const size_t size = copy(nullptr, 0);
    if (size <= 1) return std::nullopt;
    std::vector<char> buffer(size, '\0');
    const size_t second = copy(buffer.data(), buffer.size());
    if (second <= 1) return std::nullopt;
    if (second <= buffer.size()) return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
  return std::nullopt;
}

std::optional<std::string> copy_growing(const SizeQueryCopy& copy, int fills) {
  size_t size = copy(nullptr, 0);
  if (size <= 1) return std::nullopt;
  for (int i = 0; i < fills; ++i) {
    std::vector<char> buffer(size, '\0');
    const size_t result = copy(buffer.data(), buffer.size());
    if (result <= 1) return std::nullopt;
    if (result <= buffer.size()) return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
    // The result that did not fit is the next size, so no new query is needed: a query of 10 and a
    // copy answering 14 lead to a second fill with 14 bytes.
    size = result;
  }
  return std::nullopt;
}

std::string copy_fixed(const SizeQueryCopy& copy, size_t size) {
  std::vector<char> buffer(size, '\0');
  copy(buffer.data(), buffer.size());
  // Ends the string even if the copy filled the whole buffer, so at most size - 1 characters come
  // back. The size must be at least 1, or there is no last byte.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

nlohmann::ordered_json read_device_preferences(qv_engine* engine) {
  auto text = copy_one_round(
      [engine](char* b, size_t c) { return qv_engine_copy_device_preferences(engine, b, c); });
  if (!text) return nlohmann::ordered_json::object();
  // With exceptions turned off, broken text gives a discarded value, which is not an object and so
  // ends as the empty object below.
  auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::ordered_json::object();
}

}  // namespace quillon::host
