// The texts the transport writes to its logs and traces from what it
// received: quoted log fields, trace fields and the redacted copies of
// messages handed to observers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sip/core/headers.h"
#include "sip/core/message_parser.h"
#include "sip/core/text.h"
#include "sip/transport/log_text.h"
#include "sip/transport/sip_flow.h"

using namespace quillon::sip;

namespace {

// A quoted field holds no control byte and unquotes to the first 384 bytes.
void check_quoted(std::string_view text, const std::string& quoted) {
  constexpr size_t kMax = 384;
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') abort();
  std::string inner = quoted.substr(1, quoted.size() - 2);
  const bool cut = text.size() > kMax;
  if (cut) {
    if (inner.size() < 3 || inner.compare(inner.size() - 3, 3, "...") != 0) abort();
    inner.resize(inner.size() - 3);
  }
  std::string back;
  for (size_t i = 0; i < inner.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(inner[i]);
    if (c < 0x20 || c == 0x7f || c == '"') abort();
    if (c != '\\') {
      back += inner[i];
      continue;
    }
    if (++i >= inner.size()) abort();
    if (inner[i] == '\\' || inner[i] == '"') {
      back += inner[i];
    } else if (inner[i] == 'x' && i + 2 < inner.size()) {
      back += static_cast<char>(std::stoi(inner.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      abort();
    }
  }
  if (back != text.substr(0, kMax)) abort();
}

void check_trace_field(std::string_view text) {
  const std::string field = sanitize_trace_field(text);
  if (field.size() != (text.size() < 160 ? text.size() : 160)) abort();
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == ':' || c == '@' || c == '_';
    if (!safe || (c != '_' && c != text[i])) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_quoted(text, quote_for_log(text));
  check_trace_field(text);
  const std::string host = quote_uri_host_for_log(text);
  if (host.size() < 2 || host.front() != '"' || host.back() != '"') abort();

  Message message;
  std::string error;
  if (!parse_single_datagram(data, size, message, error)) return 0;
  if (message.is_request) {
    check_quoted(message.request_uri, quote_for_log(message.request_uri));
    check_trace_field(message.method);
  } else {
    check_trace_field(message.reason);
  }
  uint32_t cseq = 0;
  std::string method;
  if (parse_cseq(message, cseq, method)) check_trace_field(method);

  const Message redacted = redact_credentials(message);
  if (redacted.headers.size() != message.headers.size() || redacted.body != message.body) abort();
  for (size_t i = 0; i < message.headers.size(); ++i) {
    const Header& before = message.headers[i];
    const Header& after = redacted.headers[i];
    check_trace_field(before.value);
    check_quoted(before.value, quote_for_log(before.value));
    if (after.name != before.name) abort();
    const bool credentials = equals_ignore_ascii_case(before.name, "Authorization") ||
                             equals_ignore_ascii_case(before.name, "Proxy-Authorization");
    if (!credentials) {
      if (after.value != before.value) abort();
      continue;
    }
    // Only the scheme is left of a credential.
    const size_t blank = before.value.find_first_of(" \t");
    const std::string scheme = before.value.substr(0, blank);
    if (after.value != scheme + " <redacted>") abort();
  }
  std::string bytes;
  if (!redacted.serialize(bytes, error)) abort();
  return 0;
}
