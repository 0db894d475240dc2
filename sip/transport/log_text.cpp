#include "sip/transport/log_text.h"

#include "platform/net_socket.h"

namespace quillon::sip {

std::string quote_for_log(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr size_t kMax = 384;
  std::string out = "\"";
  size_t n = text.size() < kMax ? text.size() : kMax;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > kMax) out += "...";
  out += '"';
  return out;
}

std::string quote_uri_host_for_log(std::string_view text) {
  size_t cut = text.find_first_of(";?<>");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  size_t at = text.rfind('@');
  if (at != std::string_view::npos) text = text.substr(at + 1);
  return quote_for_log(text);
}

std::string system_error_text(int code) {
  return "code=" + std::to_string(code) + " message=" + quote_for_log(platform::socket_error_message(code));
}

std::string resolver_error_text(int code) {
  return "code=" + std::to_string(code) + " message=" + quote_for_log(platform::resolver_error_message(code));
}

std::string udp_error_text(std::string_view operation, std::string_view target, int code) {
  std::string out = "SIP UDP ";
  out += operation;
  out += " failed";
  if (!target.empty()) {
    out += " for ";
    out += target;
  }
  out += ": " + platform::socket_error_message(code) + " (socket error " + std::to_string(code) + ").";
  return out;
}

}  // namespace quillon::sip
