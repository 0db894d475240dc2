#include "sip/core/message.h"

#include <charconv>

#include "sip/core/text.h"

namespace quillon::sip {
namespace {

bool valid_header_value(std::string_view value) { return !has_control_chars(value, true); }

template <typename Out>
void append(Out& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

template <typename Out>
void append_number(Out& out, uint64_t value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof(digits), value);
  out.insert(out.end(), digits, r.ptr);
}

template <typename Out>
bool write_message(const Message& m, Out& out, std::string& error) {
  out.clear();
  size_t estimate = 64 + m.method.size() + m.request_uri.size() + m.reason.size() + m.body.size();
  for (const Header& h : m.headers) estimate += h.name.size() + h.value.size() + 4;
  out.reserve(estimate);

  if (m.is_request) {
    if (!is_token(m.method) || !is_visible_ascii(m.request_uri)) {
      error = "Invalid SIP request start line.";
      out.clear();
      return false;
    }
    append(out, m.method);
    out.push_back(' ');
    append(out, m.request_uri);
    append(out, " SIP/2.0\r\n");
  } else {
    if (m.status < 100 || m.status > 699 || has_control_chars(m.reason, false)) {
      error = "Invalid SIP response status line.";
      out.clear();
      return false;
    }
    append(out, "SIP/2.0 ");
    append_number(out, static_cast<uint64_t>(m.status));
    out.push_back(' ');
    append(out, m.reason);
    append(out, "\r\n");
  }
  for (const Header& h : m.headers) {
    if (is_content_length_name(h.name)) continue;
    const std::string_view value = h.value;
    if (!is_token(h.name) || !valid_header_value(value)) {
      error = "Invalid SIP header.";
      out.clear();
      return false;
    }
    append(out, h.name);
    append(out, ": ");
    append(out, value);
    append(out, "\r\n");
  }
  append(out, "Content-Length: ");
  append_number(out, m.body.size());
  append(out, "\r\n\r\n");
  out.insert(out.end(), m.body.begin(), m.body.end());
  error.clear();
  return true;
}

}  // namespace

bool Message::serialize(std::vector<uint8_t>& out, std::string& error) const {
  return write_message(*this, out, error);
}

bool Message::serialize(std::string& out, std::string& error) const {
  return write_message(*this, out, error);
}

}  // namespace quillon::sip
