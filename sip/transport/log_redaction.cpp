#include "sip/transport/log_redaction.h"

#include "sip/core/text.h"
#include "sip/transport/sip_flow.h"

namespace quillon::sip {
namespace {

constexpr std::string_view kRedacted = "<redacted>";

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

// One SDP line without its ending.
std::string redact_line(std::string_view line) {
  if (starts_with_ignore_case(line, "a=ice-pwd:")) return std::string(line.substr(0, 10)) + std::string(kRedacted);
  if (starts_with_ignore_case(line, "a=crypto:")) {
    // a=crypto:<tag> <suite> <key-params> [<session-params>]
    size_t tag_end = line.find(' ', 9);
    size_t suite_end = tag_end == std::string_view::npos ? tag_end : line.find(' ', tag_end + 1);
    if (suite_end == std::string_view::npos) return std::string(line.substr(0, 9)) + std::string(kRedacted);
    return std::string(line.substr(0, suite_end + 1)) + std::string(kRedacted);
  }
  if (starts_with_ignore_case(line, "k=")) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) return std::string(line.substr(0, colon + 1)) + std::string(kRedacted);
  }
  return std::string(line);
}

bool carries_sdp(const Message& message) {
  const Header* type = message.find_header("Content-Type");
  if (type == nullptr) return true;
  return starts_with_ignore_case(type->value, "application/sdp") || starts_with_ignore_case(type->value, "multipart/");
}

}  // namespace

std::string redact_sdp_secrets(std::string_view sdp) {
  std::string out;
  out.reserve(sdp.size());
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    size_t next = end == std::string_view::npos ? sdp.size() : end + 1;
    size_t content_end = end == std::string_view::npos ? sdp.size() : end;
    if (content_end > start && sdp[content_end - 1] == '\r') --content_end;
    out += redact_line(sdp.substr(start, content_end - start));
    out.append(sdp.substr(content_end, next - content_end));
    start = next;
  }
  return out;
}

Message redact_for_log(const Message& message) {
  Message copy = redact_credentials(message);
  for (Header& h : copy.headers) {
    if (equals_ignore_ascii_case(h.name, "X-Push-Token") || equals_ignore_ascii_case(h.name, "X-Push-Resume-Token")) {
      h.value = std::string(kRedacted);
    }
  }
  if (!copy.body.empty() && carries_sdp(copy)) {
    std::string body = redact_sdp_secrets(
        std::string_view(reinterpret_cast<const char*>(copy.body.data()), copy.body.size()));
    copy.body.assign(body.begin(), body.end());
  }
  return copy;
}

}  // namespace quillon::sip
