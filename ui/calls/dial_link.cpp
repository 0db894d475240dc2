#include "ui/calls/dial_link.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>

#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

AppError invalid(const char* message) { return AppError::of(AppError::Kind::kFormat, message); }

bool is_incoming_ringing(const CallSession& call) {
  return call.direction == CallDirection::kIncoming && call.phase == CallPhase::kRinging;
}

}  // namespace

std::string dialLinkDestination(const std::string& link) {
  std::string text = link;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  const auto colon = text.find(':');
  std::string scheme = colon == std::string::npos ? "" : lower(text.substr(0, colon));
  if (scheme == "sip" || scheme == "sips") {
    // A SIP address is dialled as it is, without its parameters or headers.
    const std::string rest = text.substr(colon + 1);
    return scheme + ":" + rest.substr(0, rest.find_first_of(";?"));
  }
  std::string target = text;
  if (scheme == "tel" || scheme == "callto" || scheme == kBrandCallScheme) {
    target = text.substr(colon + 1);
    while (!target.empty() && target.front() == '/') target.erase(target.begin());
    target = target.substr(0, target.find_first_of(";?"));
    target = QUrl::fromPercentEncoding(QByteArray::fromStdString(target)).toStdString();
  }
  // A number keeps its digits, a leading "+", "*" and "#"; visual separators go.
  const bool number_like = std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isdigit(c) || c == '+' || c == '*' || c == '#' || c == ' ' || c == '-' || c == '.' || c == '(' ||
           c == ')';
  });
  if (!number_like) return target;
  std::string out;
  for (const char c : target) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || (c == '+' && out.empty())) out += c;
  }
  return out;
}

Result<DialLinkRequest> DialLinkRequest::fromPlatform(const uikit::Value& value) {
  DialLinkRequest request;
  std::string uri;
  if (const auto* text = value.get_if<std::string>()) {
    uri = *text;
    request.autoDial = true;
  } else if (const auto* map = value.get_if<uikit::ValueMap>()) {
    const uikit::Value* u = map->find("uri");
    const uikit::Value* a = map->find("autoDial");
    if (!u || !u->get_if<std::string>() || !a || !a->get_if<bool>()) return invalid("Invalid telephone link request.");
    uri = *u->get_if<std::string>();
    request.autoDial = *a->get_if<bool>();
  } else {
    return invalid("Invalid telephone link request.");
  }
  const QUrl url(QString::fromStdString(uri));
  const std::string host = lower(url.host().toStdString());
  if (lower(url.scheme().toStdString()) == kBrandCallScheme && (host == "video" || host == "message")) {
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    int uris = 0, accounts = 0;
    for (const auto& [key, val] : items) {
      if (key == "uri") {
        ++uris;
        request.destination = dialLinkDestination(val.toStdString());
      } else if (key == "account") {
        ++accounts;
        request.account = dialLinkDestination(val.toStdString());
      } else {
        return invalid("Invalid Outlook action.");
      }
    }
    if (accounts != 1 || request.account.empty()) return invalid("Invalid Outlook account.");
    if (uris != 1 || request.destination.empty()) return invalid("Invalid Outlook message recipient.");
    request.video = host == "video";
    request.message = host == "message";
    return request;
  }
  request.destination = dialLinkDestination(uri);
  return request;
}

Status DialLinkRequest::validateAccount(const std::string& user, const std::string& domain) const {
  if (lower(account) != lower("sip:" + user + "@" + domain)) {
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

CallErrorPresentation callErrorPresentation(const AppError& error, const std::string& title) {
  using Kind = CallErrorPresentation::Kind;
  if (error.kind == AppError::Kind::kPlatform) {
    const std::string& code = error.code;
    if (code == "call_ended" || code == "call_start_timeout" || code == "dial_failed") return {Kind::kSilent, {}, {}};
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
