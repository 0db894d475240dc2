/*
 * Builds the event texts by joining fixed JSON fragments with values. Every string argument passes
 * through json_quote, which adds the surrounding quotes itself, so the fragments must not contain
 * them; numbers are appended bare.
 */
#include "headsets/sdk_events.h"

namespace headsets {

std::string json_quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the control test
    // below. The cast makes it 195.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      // The backslash goes in front and the character itself still follows.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string device_event(std::string_view provider, std::string_view device, std::string_view name,
                         std::string_view path, std::string_view serial, uint32_t vendor_id, uint32_t product_id) {
  return R"({"type":"device","provider":)" + json_quote(provider) + R"(,"device":)" + json_quote(device) +
         R"(,"name":)" + json_quote(name) + R"(,"path":)" + json_quote(path) + R"(,"serial":)" + json_quote(serial) +
         R"(,"vendorId":)" + std::to_string(vendor_id) + R"(,"productId":)" + std::to_string(product_id) + "}";
}

std::string removed_event(std::string_view device) {
  return R"({"type":"removed","device":)" + json_quote(device) + "}";
}

std::string status_event(std::string_view provider, std::string_view status) {
  return R"({"type":"status","provider":)" + json_quote(provider) + R"(,"status":)" + json_quote(status) + "}";
}

std::string action_event(std::string_view provider, std::string_view device, std::string_view action,
                         std::string_view call_id) {
  return R"({"type":"action","provider":)" + json_quote(provider) + R"(,"device":)" + json_quote(device) +
         R"(,"action":)" + json_quote(action) + R"(,"callId":)" + json_quote(call_id) + "}";
}

}  // namespace headsets
