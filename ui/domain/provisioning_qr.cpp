/*
 * Sorts a scanned or pasted setup text into a token link, provider credentials or a local payload,
 * and extracts the server and token from a link. The classifier looks at the scheme first, then at
 * whether a JSON object follows, and at query parameters last, because a password or a JSON text
 * may itself contain something like a query. Both entry points read parameters through query_of,
 * which relies on percent_decode to refuse broken escapes and invalid UTF-8. The classifier
 * doesn't check the host of a link; provisioning_link_target does that.
 */
#include "ui/domain/provisioning_qr.h"

#include <cctype>
#include <map>
#include <vector>

#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using namespace provisioning_text;

// Returns -1 for anything but a hex digit, which percent_decode turns into a refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast matters: std::isspace is undefined for negative values, which plain char can give for
// non-ASCII bytes.
std::string ltrim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return std::string(text);
}

bool starts_with_brace(std::string_view text) {
  const std::string t = ltrim(text);
  return !t.empty() && t.front() == '{';
}

// The scheme of a URI reference (lower case), or empty.
std::string scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(text.substr(0, colon));
}

// Query parameters, the first of each name; empty when the query is broken.
std::map<std::string, std::string> query_of(std::string_view text) {
  // Without a '?' the map stays empty, which callers see as missing parameters.
  std::map<std::string, std::string> out;
  const auto question = text.find('?');
  if (question == std::string_view::npos) return out;
  std::string_view query = text.substr(question + 1);
  // A fragment isn't part of the query. Without '#', find returns npos and substr keeps
  // everything.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    const auto name = percent_decode(pair.substr(0, eq), true);
    const auto value = percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    // One undecodable name or value discards the parameters already read too, so no caller acts on
    // half a query.
    if (!name || !value) return {};
    // emplace leaves an existing key alone, which is what makes the first of two equal names win.
    out.emplace(*name, *value);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

Parsed<ProvisioningQrPayload> invalid() {
  Parsed<ProvisioningQrPayload> out;
  out.error = {PayloadError::Kind::kProvisioning, kInvalidSetupCodeMessage};
  return out;
}

Parsed<ProvisioningQrPayload> valid(ProvisioningQrPayload payload) {
  Parsed<ProvisioningQrPayload> out;
  out.value = std::move(payload);
  return out;
}

// Empty parts are kept: "acme::" gives "acme", "" and "", and an empty text gives one empty part.
// Callers rely on this to count fields and to spot empty ones.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool valid_port(std::string_view port) {
  // Five digits at most keep std::stoi below from overflowing.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

// A DNS name or IPv4 address, or an IPv6 literal in brackets, then ":port".
bool valid_authority(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    // A closing bracket before index 3 would leave fewer than two characters inside; "[::]" is the
    // shortest literal that passes.
    if (close == std::string_view::npos || close < 3) return false;
    for (char c : host.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    if (host.substr(1, close - 1).find(':') == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (after.empty()) return true;
    return after.front() == ':' && valid_port(after.substr(1));
  }
  // An IPv6 address without brackets fails here: "fd00::1" is cut at its first colon and leaves
  // ":1", which is no port.
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (!valid_port(port)) return false;
  }
  // 253 characters for a name and 63 for a label are the limits of DNS.
  if (name.empty() || name.size() > 253) return false;
  for (const std::string& label : split(name, '.')) {
    // Doubled, leading or trailing dots show up as empty labels and are refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must exist: in "%C3" the last index is 2 and passes, in "%C" it is past the
      // end.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
  }
  // Strict: no overlong forms, surrogates or code points past U+10FFFF,
  // which a JSON writer refuses.
  if (!uikit::is_valid_utf8(out)) return std::nullopt;
  return out;
}

Parsed<ProvisioningQrPayload> parseProvisioningQrCode(std::string_view input) {
  const std::string text = trim(input);
  if (text.empty()) return invalid();
  const std::string scheme = scheme_of(text);
  const auto colon = text.find(':');
  const std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
  const auto bar = rest.find('|');
  // Recognizes an object directly after the scheme or after "provider|", so a "?token=" inside or
  // behind the JSON can't turn it into a link.
  const bool setup_object =
      scheme == "bvloc" && (starts_with_brace(rest) || starts_with_brace(bar == std::string::npos ? rest : rest.substr(bar + 1)));
  bool token = false;
  if (!setup_object && scheme != "bvsc") {
    const auto query = query_of(text);
    const auto t = query.find("token");
    const auto h = query.find("host");
    token = t != query.end() && !t->second.empty() && h != query.end() && !h->second.empty();
  }
  ProvisioningQrPayload out;
  // Other schemes with a token and host, such as ftp, fall through to the refusal at the end.
  if (token && (scheme == "bvteams" || scheme == "bvloc" || scheme == "https" || scheme == "http")) {
    out.kind = ProvisioningQrKind::kTokenLink;
    out.link = text;
    return valid(std::move(out));
  }
  if (scheme == "bvsc") {
    const auto parts = split(rest, ':');
    out.kind = ProvisioningQrKind::kProviderCredentials;
    if (parts.size() == 1 && !parts[0].empty()) {
      out.provider_id = parts[0];
    } else if (parts.size() == 2 && !parts[0].empty()) {
      out.provider_id = parts[0];
      out.password = parts[1];
    } else if (parts.size() == 3 && !parts[0].empty() && !parts[2].empty()) {
      // The user in the third part joins the provider id: "acme:pw:alice" becomes "acme:alice"
      // with password "pw". Nothing is percent-decoded here.
      out.provider_id = parts[0] + ":" + parts[2];
      out.password = parts[1];
    } else {
      return invalid();
    }
    return valid(std::move(out));
  }
  if (scheme == "bvloc") {
    std::string object = rest;
    // The brace is tested first because a '|' inside a JSON text is not a separator.
    if (!starts_with_brace(rest) && bar != std::string::npos) {
      const auto provider = percent_decode(rest.substr(0, bar));
      if (!provider) return invalid();
      out.provider_id = *provider;
      object = rest.substr(bar + 1);
    }
    // An object that already starts with a brace is taken literally, so percent signs in its
    // strings survive. Other text is decoded once.
    if (!starts_with_brace(object)) {
      const auto decoded = percent_decode(object);
      if (!decoded) return invalid();
      object = *decoded;
    }
    if (object.empty()) return invalid();
    out.kind = ProvisioningQrKind::kLocalPayload;
    out.payload = std::move(object);
    return valid(std::move(out));
  }
  return invalid();
}

std::optional<ProvisioningLinkTarget> provisioning_link_target(std::string_view link) {
  const auto query = query_of(trim(link));
  const auto t = query.find("token");
  const auto h = query.find("host");
  if (t == query.end() || t->second.empty() || h == query.end() || h->second.empty()) return std::nullopt;
  // The host was decoded by query_of, so this sees the characters that would really be used.
  if (!valid_authority(h->second)) return std::nullopt;
  return ProvisioningLinkTarget{t->second, h->second};
}

}  // namespace quillon::ui
