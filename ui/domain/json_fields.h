#pragma once

// Strict readers of one key of a JSON object: a missing or null key keeps the
// default, a value of another JSON type fails with a sentence naming the key.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/domain/date_time.h"

namespace quillon::ui::json_fields {

using Json = nlohmann::ordered_json;

inline const Json* find(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

inline bool type_error(const char* key, const char* wanted, std::string& error) {
  error = std::string("The snapshot key \"") + key + "\" does not hold " + wanted + ".";
  return false;
}

inline bool read_int(const Json& o, const char* key, int64_t& out, std::string& error) {
  const Json* v = find(o, key);
  if (!v) return true;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return type_error(key, "a 64-bit integer", error);
    out = static_cast<int64_t>(u);
    return true;
  }
  if (!v->is_number_integer()) return type_error(key, "an integer", error);
  out = v->get<int64_t>();
  return true;
}

inline bool read_string(const Json& o, const char* key, std::string& out, std::string& error) {
  const Json* v = find(o, key);
  if (!v) return true;
  if (!v->is_string()) return type_error(key, "a string", error);
  out = v->get<std::string>();
  return true;
}

// Strict boolean: another type fails.
inline bool read_bool(const Json& o, const char* key, bool& out, std::string& error) {
  const Json* v = find(o, key);
  if (!v) return true;
  if (!v->is_boolean()) return type_error(key, "a boolean", error);
  out = v->get<bool>();
  return true;
}

// True only for the literal true; never fails.
inline bool exactly_true(const Json& o, const char* key) {
  const Json* v = find(o, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A number of any kind, fraction dropped. `present` tells whether it was there.
inline bool read_number_truncated(const Json& o, const char* key, int64_t& out, bool& present, std::string& error) {
  present = false;
  const Json* v = find(o, key);
  if (!v) return true;
  if (v->is_number_integer() || v->is_number_unsigned()) return read_int(o, key, out, error) && (present = true);
  if (!v->is_number_float()) return type_error(key, "a number", error);
  const double d = v->get<double>();
  if (!(d > -9.2e18 && d < 9.2e18)) return type_error(key, "a finite number", error);
  out = static_cast<int64_t>(d);
  present = true;
  return true;
}

// A date-time text; a text that does not parse leaves the date unset.
inline bool read_date(const Json& o, const char* key, std::optional<DateTime>& out, std::string& error) {
  std::string text;
  const Json* v = find(o, key);
  if (!v) return true;
  if (!v->is_string()) return type_error(key, "a date-time string", error);
  out = parse_iso_date_time(v->get_ref<const std::string&>());
  return true;
}

// An array (missing or null: empty). Elements are given to the caller as they are.
inline bool read_array(const Json& o, const char* key, const Json*& out, std::string& error) {
  out = nullptr;
  const Json* v = find(o, key);
  if (!v) return true;
  if (!v->is_array()) return type_error(key, "an array", error);
  out = v;
  return true;
}

}  // namespace quillon::ui::json_fields
