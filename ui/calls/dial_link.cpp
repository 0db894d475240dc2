#include "ui/calls/dial_link.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

AppError invalid(const char* message) { return AppError::of(AppError::Kind::kFormat, message); }

constexpr char kInvalidLink[] = "Invalid or unsupported telephone link.";
constexpr char kInvalidSipLink[] = "Invalid or unsupported SIP link.";

// Character-class checks by hand: std::regex recurses per character and
// overflows the stack on links near the length limit.
bool all_of(const std::string& text, const char* extra, bool alnum = false, bool digits = true) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
    return (alnum && std::isalnum(c)) || (digits && std::isdigit(c)) || (c && std::strchr(extra, c));
  });
}

bool phone_number(const std::string& number) { return all_of(number[0] == '+' ? number.substr(1) : number, "*#"); }

bool host_name(const std::string& host) {
  const std::string name = host.substr(0, host.find(':'));
  if (host.find(':') != std::string::npos && !all_of(host.substr(host.find(':') + 1), "")) return false;
  if (!all_of(name, ".-", true)) return false;
  if (!std::isalnum(static_cast<unsigned char>(name.front())) || !std::isalnum(static_cast<unsigned char>(name.back()))) {
    return false;
  }
  return true;
}

bool starts_with_icase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_brand(const std::string& scheme) { return scheme == kBrandCallScheme || scheme == kOwnCallScheme; }

// A malformed escape gives none; "+" stays "+".
std::optional<std::string> percent_decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const auto next = text.find(at, start);
    out.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) return out;
    start = next + 1;
  }
}

std::string without_separators(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '(' && c != ')' && c != '.' && c != '-') out += c;
  }
  return out;
}

// No path, user information, port or fragment.
bool bare_authority(const QUrl& url) {
  return url.path().isEmpty() && url.userInfo().isEmpty() && url.port() == -1 && !url.hasFragment();
}

// The query's pieces, decoded; none when a piece has no "=".
std::optional<std::vector<std::pair<std::string, std::string>>> query_pieces(const QUrl& url) {
  if (!url.hasQuery()) return std::vector<std::pair<std::string, std::string>>{};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& piece : split(url.query(QUrl::FullyEncoded).toStdString(), '&')) {
    const auto eq = piece.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const auto name = percent_decoded(piece.substr(0, eq));
    const auto value = percent_decoded(piece.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    out.emplace_back(*name, *value);
  }
  return out;
}

Result<std::string> sip_link_destination(const std::string& text, const std::string& scheme) {
  const std::string rest = text.substr(text.find(':') + 1);
  for (const unsigned char c : rest) {
    if (c <= 32 || c == 127 || std::strchr("<>\"\\?#", c)) return invalid(kInvalidSipLink);
  }
  const auto pieces = split(rest, ';');
  const std::string& address = pieces[0];
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) {
    return invalid(kInvalidSipLink);
  }
  const auto user = percent_decoded(address.substr(0, at));
  if (!user || !all_of(*user, "_.!~*'()+&=$-", true)) return invalid(kInvalidSipLink);
  const std::string host = address.substr(at + 1);
  const QUrl authority(QString::fromStdString("https://" + host), QUrl::StrictMode);
  if (!authority.isValid() || authority.host().isEmpty() || !authority.userInfo().isEmpty() ||
      !authority.path().isEmpty() || authority.hasQuery() || authority.hasFragment() || authority.port() == 0) {
    return invalid(kInvalidSipLink);
  }
  if (host.front() != '[') {
    if (!host_name(host)) return invalid(kInvalidSipLink);
    for (const auto& label : split(host.substr(0, host.find(':')), '.')) {
      if (label.empty() || label.front() == '-' || label.back() == '-') return invalid(kInvalidSipLink);
    }
  }
  std::string params;
  std::set<std::string> names;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string piece = lower(pieces[i]);
    if (!names.insert(piece.substr(0, piece.find('='))).second) return invalid(kInvalidSipLink);
    const bool known = piece == "transport=udp" || piece == "transport=tcp" || piece == "transport=tls" ||
                       piece == "user=phone";
    if (!known || (scheme == "sips" && piece == "transport=udp")) return invalid(kInvalidSipLink);
    params += ";" + piece;
  }
  return scheme + ":" + *user + "@" + lower(host) + params;
}

bool is_incoming_ringing(const CallSession& call) {
  return call.direction == CallDirection::kIncoming && call.phase == CallPhase::kRinging;
}

}  // namespace

Result<std::string> dialLinkDestination(const std::string& link) {
  if (link.size() > kMaxDialLinkLength) return invalid(kInvalidLink);
  const auto colon = link.find(':');
  if (colon == std::string::npos) return invalid(kInvalidLink);
  const std::string scheme = lower(link.substr(0, colon));
  if (scheme == "sip" || scheme == "sips") return sip_link_destination(link, scheme);
  if (is_brand(scheme)) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid() || url.host() != "dial" || !bare_authority(url)) return invalid(kInvalidLink);
    const auto query = query_pieces(url);
    if (!query || query->size() != 1 || query->front().first != "uri") return invalid(kInvalidLink);
    const std::string raw = url.query(QUrl::FullyEncoded).toStdString();
    const auto value = percent_decoded(raw.substr(raw.find('=') + 1));
    if (!value || !(starts_with_icase(*value, "tel:") || starts_with_icase(*value, "callto:") ||
                    starts_with_icase(*value, "sip:") || starts_with_icase(*value, "sips:"))) {
      return invalid(kInvalidLink);
    }
    return dialLinkDestination(*value);
  }
  if (scheme != "tel" && scheme != "callto") return invalid(kInvalidLink);
  auto rest = percent_decoded(link.substr(colon + 1));
  if (!rest) return invalid(kInvalidLink);
  if (rest->rfind("//", 0) == 0) rest->erase(0, 2);
  if (std::any_of(rest->begin(), rest->end(), [](unsigned char c) { return c < 32 || c == 127; })) {
    return invalid(kInvalidLink);
  }
  const auto pieces = split(*rest, ';');
  const std::string number = without_separators(pieces[0]);
  if (number.empty() || !phone_number(number)) return invalid(kInvalidLink);
  std::optional<std::string> extension;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (extension || lower(pieces[i].substr(0, 4)) != "ext=") return invalid(kInvalidLink);
    extension = without_separators(pieces[i].substr(4));
    if (!all_of(*extension, "*#")) return invalid(kInvalidLink);
  }
  return extension ? number + "," + *extension : number;
}

Result<DialLinkRequest> DialLinkRequest::fromPlatform(const uikit::Value& value) {
  std::string uri;
  bool auto_dial = false;
  if (const auto* text = value.get_if<std::string>()) {
    uri = *text;
    auto_dial = true;
  } else if (const auto* map = value.get_if<uikit::ValueMap>()) {
    const uikit::Value* u = map->find("uri");
    const uikit::Value* a = map->find("autoDial");
    if (!u || !u->get_if<std::string>() || !a || !a->get_if<bool>()) return invalid("Invalid telephone link request.");
    uri = *u->get_if<std::string>();
    auto_dial = *a->get_if<bool>();
  } else {
    return invalid("Invalid telephone link request.");
  }
  return from_uri(uri, auto_dial);
}

Result<DialLinkRequest> DialLinkRequest::from_uri(const std::string& uri, bool auto_dial) {
  DialLinkRequest request;
  request.autoDial = auto_dial;
  const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
  const std::string host = url.host().toStdString();
  if (url.isValid() && is_brand(lower(url.scheme().toStdString())) && (host == "video" || host == "message")) {
    const auto query = query_pieces(url);
    if (!auto_dial || !bare_authority(url) || uri.size() > kMaxDialLinkLength || !query || query->size() != 2) {
      return invalid("Invalid Outlook action.");
    }
    std::map<std::string, std::string> values;
    for (const auto& [name, v] : *query) values[name] = v;
    if (values.size() != 2 || !values.count("uri") || !values.count("account")) return invalid("Invalid Outlook action.");
    const auto account = dialLinkDestination(values["account"]);
    if (!account.ok() || (account.value().rfind("sip:", 0) != 0 && account.value().rfind("sips:", 0) != 0)) {
      return invalid("Invalid Outlook account.");
    }
    if (host == "message") {
      const std::string& r = values["uri"];
      const bool contact = r.rfind("contact:", 0) == 0 && all_of(r.substr(8), "") && r.size() > 8 && r[8] != '0';
      const bool hosted = r.rfind("hosted:", 0) == 0 && all_of(r.substr(7), "_-", true);
      if (!contact && !hosted) return invalid("Invalid Outlook message recipient.");
      request.destination = values["uri"];
    } else {
      auto target = dialLinkDestination(values["uri"]);
      if (!target.ok()) return target.error();
      request.destination = target.value();
    }
    request.autoDial = true;
    request.video = host == "video";
    request.message = host == "message";
    request.account = account.value();
    return request;
  }
  auto target = dialLinkDestination(uri);
  if (!target.ok()) return target.error();
  request.destination = target.value();
  return request;
}

Status DialLinkRequest::validateAccount(const std::string& user, const std::string& domain) const {
  if (account.empty()) return Ok{};
  const auto current = dialLinkDestination("sip:" + user + "@" + domain);
  if (!current.ok() || current.value() != account) {
    return AppError::of(AppError::Kind::kArgument, "The Outlook account has changed. Reopen the contact card.");
  }
  return Ok{};
}

std::string callDestinationAction(const std::optional<CallSession>& call) {
  if (!call) return "Voice call";
  return is_incoming_ringing(*call) ? "Forward call" : "Transfer call";
}

std::string callDestinationIcon(const std::optional<CallSession>& call) {
  if (!call) return "call";
  return is_incoming_ringing(*call) ? "phone_forwarded" : "phone_callback";
}

std::string callDestinationError(const CallSession& call) {
  return is_incoming_ringing(call) ? "Unable to forward: {arg0}" : "Unable to transfer: {arg0}";
}

std::string call_end_reason(int64_t status) {
  if (status < 400 || status > 699 || status == 487) return {};
  const char* phrase = "Call failed";
  switch (status) {
    case 403: phrase = "Not allowed"; break;
    case 404: case 604: phrase = "Number not found"; break;
    case 408: phrase = "No answer"; break;
    case 480: phrase = "Not available"; break;
    case 484: phrase = "Incomplete number"; break;
    case 486: case 600: phrase = "Busy"; break;
    case 488: case 606: phrase = "Not acceptable"; break;
    case 503: phrase = "Service unavailable"; break;
    case 603: phrase = "Declined"; break;
    default: break;
  }
  return std::string(phrase) + " (SIP " + std::to_string(status) + ")";
}

CallErrorPresentation callErrorPresentation(const AppError& error, const std::string& title) {
  using Kind = CallErrorPresentation::Kind;
  if (error.kind == AppError::Kind::kPlatform) {
    const std::string& code = error.code;
    // A call that did not start opens no screen, so its reason goes to a
    // message bar; an ended or failed dial is already shown by its screen.
    // A call the network refused before any screen opened says why.
    if (code == "call_ended") {
      const auto* details = error.details.get_if<uikit::ValueMap>();
      const uikit::Value* status = details ? details->find("statusCode") : nullptr;
      const int64_t* code_value = status ? status->get_if<int64_t>() : nullptr;
      const std::string reason = call_end_reason(code_value ? *code_value : 0);
      if (reason.empty()) return {Kind::kSilent, {}, {}};
      return {Kind::kSnackBar, title, reason};
    }
    if (code == "dial_failed") return {Kind::kSilent, {}, {}};
    if (code == "microphone_missing") {
      return {Kind::kDialog, "Microphone required",
              userFacingError(error, "Connect a microphone or headset, then try the call again.")};
    }
    if (code == "microphone_denied") {
      return {Kind::kDialog, "Microphone access blocked",
              userFacingError(error, "Connect a microphone or headset, then try the call again.")};
    }
    if (code == "camera_missing") {
      return {Kind::kDialog, "Camera not found", userFacingError(error, "Connect a camera, then try video again.")};
    }
  }
  return {Kind::kSnackBar, title, userFacingError(error)};
}

}  // namespace quillon::ui
