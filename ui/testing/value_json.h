/*
 * Converts a channel value to JSON by recursion over its lists and maps. Ordered JSON keeps map
 * entries in the order they were visited.
 */
#pragma once

// Channel values as JSON, for tests that compare what reached the native side.

#include <nlohmann/json.hpp>

#include "uikit/codec/value.h"

namespace quillon::ui::testing {

inline nlohmann::ordered_json value_json(const uikit::Value& value) {
  using K = uikit::Value::Kind;
  switch (value.kind()) {
    case K::kBool:
      return value.as_bool();
    case K::kInt32:
      return value.as_int32();
    case K::kInt64:
      return value.as_int64();
    case K::kDouble:
      return value.as_double();
    case K::kString:
      return value.as_string();
    case K::kList: {
      // Made an array up front, so an empty list gives [] and not null.
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& element : value.as_list()) out.push_back(value_json(element));
      return out;
    }
    case K::kMap: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      for (const auto& entry : value.as_map()) {
        const auto* key = entry.key.get_if<std::string>();
        // Keys that aren't strings share "?", so the last of them wins.
        out[key ? *key : "?"] = value_json(entry.value);
      }
      return out;
    }
    // Kinds without a case above compare as null.
    default:
      return nullptr;
  }
}

}  // namespace quillon::ui::testing
