#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace headsets {

// The event texts that the hub queues for the UI, one compact JSON object
// each, with the keys in a fixed order.

// A JSON string literal: control bytes as \u00xx, quote and backslash
// escaped, every other byte (UTF-8 included) as it is.
std::string json_quote(std::string_view text);

std::string device_event(std::string_view provider, std::string_view device, std::string_view name,
                         std::string_view path, std::string_view serial, uint32_t vendor_id, uint32_t product_id);
std::string removed_event(std::string_view device);
std::string status_event(std::string_view provider, std::string_view status);
std::string action_event(std::string_view provider, std::string_view device, std::string_view action,
                         std::string_view call_id);

inline constexpr std::string_view kOverflowEvent = R"({"type":"overflow"})";
inline constexpr std::string_view kResetEvent = R"({"type":"reset"})";
inline constexpr std::string_view kNativeErrorEvent = R"({"type":"status","provider":"native","status":"error"})";

}  // namespace headsets
