#pragma once

// Reading the arguments of main-channel calls, turning engine JSON into
// channel values, and fetching texts from the engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/qv_engine.h"
#include "uikit/codec/value.h"

namespace quillon::host {

using uikit::Value;
using uikit::ValueMap;

// True when the method name is one of the names.
bool name_in(const std::string& method, std::initializer_list<const char*> names);

// Argument helpers: a wrong kind reads as missing.
const ValueMap* arg_map(const Value& argument);
bool arg_bool(const ValueMap* map, const char* key);
int64_t arg_int(const ValueMap* map, const char* key);
std::string arg_string(const ValueMap* map, const char* key);
std::optional<int64_t> arg_optional_int(const Value& argument);
std::string arg_plain_string(const Value& argument);

// JSON to channel values: numbers become 64-bit integers truncated toward
// zero and saturated at the int64 range; objects keep their member order.
Value json_to_channel_value(const nlohmann::ordered_json& json);

// A string member of a JSON object, empty when missing or of another kind.
std::string json_named_string(const nlohmann::ordered_json& object, const char* key);

// A size-query copy function of the engine, bound to its arguments.
using SizeQueryCopy = std::function<size_t(char* buffer, size_t capacity)>;

// One round: size query, then a copy into a buffer of that size. Empty when
// the first result is 0 or 1, or the second is 0 or larger than the buffer.
std::optional<std::string> copy_one_round(const SizeQueryCopy& copy);
// Repeats the whole round up to `rounds` times while the text grows.
std::optional<std::string> copy_with_rounds(const SizeQueryCopy& copy, int rounds);
// The UI snapshot's rule: the buffer grows to the last result, up to `fills`
// copies; results 0 and 1 mean no text.
std::optional<std::string> copy_growing(const SizeQueryCopy& copy, int fills);
// A zero-filled fixed buffer, one call, the text up to the first NUL.
std::string copy_fixed(const SizeQueryCopy& copy, size_t size);

// The device preferences as a JSON object (empty object when none).
nlohmann::ordered_json read_device_preferences(qv_engine* engine);

}  // namespace quillon::host
