#include "ui/platform/hosted_directory_repository.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui/domain/json_fields.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/hosted_api_client.h"
#include "ui/platform/portal_branding.h"
#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
namespace jf = json_fields;

constexpr char kDirectoryInvalid[] = "Hosted directory response is invalid.";
constexpr char kBrandingInvalid[] = "Hosted branding response is invalid.";
constexpr char kPortalMismatch[] = "Portal branding provider mismatch.";

AppError http_error(const std::string& message, const std::string& url) {
  AppError error = AppError::of(AppError::Kind::kHttp, message);
  error.url = url;
  return error;
}

bool success(int status) { return status >= 200 && status <= 299; }

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::optional<Json> decode_object(const std::string& body) {
  if (!uikit::is_valid_utf8(body)) return std::nullopt;
  Json decoded = Json::parse(body, nullptr, false);
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  return decoded;
}

bool read_member(const Json& o, TeamMember& m) {
  std::string error;
  m = TeamMember{};
  m.availability = "available";
  return jf::read_string(o, "extensionId", m.extension_id, error) && jf::read_string(o, "extension", m.extension, error) &&
         jf::read_string(o, "displayName", m.display_name, error) && jf::read_string(o, "email", m.email, error) &&
         jf::read_bool(o, "connected", m.connected, error) &&
         jf::read_string(o, "availability", m.availability, error) &&
         jf::read_string(o, "avatarUrl", m.avatar_url, error);
}

// The text at a path of objects; empty when a level is missing, a failure
// when the last value is there and not text.
bool text_at(const Json& root, std::initializer_list<const char*> path, std::string& out) {
  const Json* at = &root;
  const char* last = nullptr;
  for (const char* key : path) {
    if (last) {
      const Json* next = jf::find(*at, last);
      if (!next || !next->is_object()) return true;
      at = next;
    }
    last = key;
  }
  std::string error;
  return jf::read_string(*at, last, out, error);
}

}  // namespace

bool hosted_profile_usable(const HostedProfileSummary& profile) {
  return !profile.extension_id.empty() && is_token_safe_api_url(profile.api_url);
}

Result<std::vector<TeamMember>> parseTeamDirectory(const std::string& body) {
  const std::optional<Json> reply = decode_object(body);
  if (!reply) return format_error(kDirectoryInvalid);
  const Json* list = jf::find(*reply, "items");
  if (!list) list = jf::find(*reply, "members");
  std::vector<TeamMember> members;
  if (!list || !list->is_array()) return members;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    TeamMember m;
    if (!read_member(element, m)) return format_error(kDirectoryInvalid);
    if (!m.extension_id.empty()) members.push_back(std::move(m));
  }
  auto key = [](const TeamMember& m) {
    return QString::fromStdString(m.display_name.empty() ? m.extension : m.display_name).toLower();
  };
  std::stable_sort(members.begin(), members.end(),
                   [&](const TeamMember& a, const TeamMember& b) { return key(a) < key(b); });
  return members;
}

Result<AppBranding> parseHostedBranding(const std::string& body) {
  const std::optional<Json> reply = decode_object(body);
  if (!reply) return format_error(kBrandingInvalid);
  AppBranding b;
  std::string error;
  if (!text_at(*reply, {"branding", "mobile", "logo900_576", "url"}, b.logo_url) ||
      !text_at(*reply, {"branding", "mobile", "logoDark", "url"}, b.dark_logo_url) ||
      !jf::read_string(*reply, "name", b.name, error) || !jf::read_string(*reply, "themeColor", b.theme_color, error) ||
      !jf::read_string(*reply, "buttonColor", b.button_color, error)) {
    return format_error(kBrandingInvalid);
  }
  return b;
}

AppHostedDirectoryRepository::AppHostedDirectoryRepository(HostedProfilesSource profiles, uikit::UiChannel& channel,
                                                           Options options, QObject* parent)
    : QObject(parent),
      profiles_(std::move(profiles)),
      channel_(channel),
      options_(std::move(options)),
      network_(new QNetworkAccessManager(this)) {}

AppHostedDirectoryRepository::~AppHostedDirectoryRepository() = default;

void AppHostedDirectoryRepository::active_profile(ResultCallback<std::optional<HostedProfileSummary>> done) {
  profiles_([done = std::move(done)](Result<std::vector<HostedProfileSummary>> profiles) {
    if (!profiles.ok()) return done(profiles.error());
    const auto& list = profiles.value();
    if (list.empty()) return done(std::optional<HostedProfileSummary>());
    auto it = std::find_if(list.begin(), list.end(), [](const HostedProfileSummary& p) { return p.active; });
    done(std::optional<HostedProfileSummary>(it != list.end() ? *it : list.front()));
  });
}

void AppHostedDirectoryRepository::member_token(const HostedProfileSummary& profile,
                                                ResultCallback<std::optional<std::string>> done) {
  call_method(channel_, "hostedMemberToken", uikit::Value(profile.extension_id),
              [done = std::move(done)](Result<uikit::Value> reply) {
                if (!reply.ok()) return done(reply.error());
                const auto* text = reply.value().get_if<std::string>();
                if (!text || text->empty()) return done(std::optional<std::string>());
                done(std::optional<std::string>(*text));
              });
}

void AppHostedDirectoryRepository::hosted_exchange(const char* method, const std::string& url,
                                                   const std::string& token, std::optional<std::string> body,
                                                   std::function<void(Result<PortalAnswer>)> done) {
  PortalExchange exchange;
  exchange.method = method;
  exchange.url = url;
  if (!token.empty()) exchange.headers.emplace_back(kMemberTokenHeader, token);
  if (!body) exchange.headers.emplace_back("accept", "application/json");
  exchange.body = std::move(body);
  exchange.tls = options_.tls;
  exchange.total_limit = options_.time_limit;
  portal_exchange(*network_, this, std::move(exchange), std::move(done));
}

void AppHostedDirectoryRepository::members(bool refresh, ResultCallback<std::vector<TeamMember>> done) {
  if (refresh) members_.reset();
  if (members_) return members_->then(std::move(done));
  auto pending = Members::create();
  members_ = pending;
  pending->then(std::move(done));
  active_profile([this, guard = QPointer(this), pending](Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return pending->complete(profile.error());
    if (!profile.value() || !hosted_profile_usable(*profile.value())) {
      return pending->complete(std::vector<TeamMember>());
    }
    load_members(*profile.value(), pending);
  });
}

void AppHostedDirectoryRepository::load_members(const HostedProfileSummary& profile, std::shared_ptr<Members> into) {
  member_token(profile, [this, guard = QPointer(this), url = join_api_url(profile.api_url, "/directory"),
                         into](Result<std::optional<std::string>> token) {
    if (!guard) return;
    if (!token.ok()) return into->complete(token.error());
    if (!token.value()) return into->complete(format_error(kHostedTokenUnavailable));
    hosted_exchange("GET", url, *token.value(), std::nullopt, [url, into](Result<PortalAnswer> answer) {
      if (!answer.ok()) return into->complete(answer.error());
      if (!uikit::is_valid_utf8(answer.value().body)) return into->complete(format_error(kDirectoryInvalid));
      if (!success(answer.value().status)) {
        return into->complete(
            http_error("Hosted directory returned " + std::to_string(answer.value().status) + ".", url));
      }
      into->complete(parseTeamDirectory(answer.value().body));
    });
  });
}

void AppHostedDirectoryRepository::directory(bool refresh, ResultCallback<std::vector<TeamMember>> done) {
  if (refresh) members_.reset();
  active_profile([this, guard = QPointer(this), done = std::move(done)](
                     Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return done(profile.error());
    if (!profile.value()) return done(std::vector<TeamMember>());
    members(false, [done, own = profile.value()->extension_id](Result<std::vector<TeamMember>> all) {
      if (!all.ok()) return done(all.error());
      std::vector<TeamMember> others;
      for (const auto& m : all.value()) {
        if (m.extension_id != own) others.push_back(m);
      }
      done(std::move(others));
    });
  });
}

void AppHostedDirectoryRepository::self(ResultCallback<std::optional<TeamMember>> done) {
  active_profile([this, guard = QPointer(this), done = std::move(done)](
                     Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return done(profile.error());
    if (!profile.value()) return done(std::optional<TeamMember>());
    // Unlisted or unreadable is no member: a made-up one would carry a
    // presence nobody set (the header's badge would show it offline).
    members(false, [done, own = profile.value()->extension_id](Result<std::vector<TeamMember>> all) {
      if (all.ok()) {
        for (const auto& m : all.value()) {
          if (m.extension_id == own) return done(std::optional<TeamMember>(m));
        }
      }
      done(std::optional<TeamMember>());
    });
  });
}

void AppHostedDirectoryRepository::heartbeat(ResultCallback<Ok> done) {
  active_profile([this, guard = QPointer(this), done = std::move(done)](
                     Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return done(profile.error());
    if (!profile.value() || !hosted_profile_usable(*profile.value())) return done(Ok{});
    const std::string url = join_api_url(profile.value()->api_url, "/presence/heartbeat");
    member_token(*profile.value(), [this, guard, url, done](Result<std::optional<std::string>> token) {
      if (!guard) return;
      if (!token.ok()) return done(token.error());
      if (!token.value()) return done(Ok{});
      hosted_exchange("POST", url, *token.value(), std::string("{}"), [url, done](Result<PortalAnswer> answer) {
        if (!answer.ok()) return done(answer.error());
        if (!success(answer.value().status)) {
          return done(http_error("Hosted heartbeat returned " + std::to_string(answer.value().status) + ".", url));
        }
        done(Ok{});
      });
    });
  });
}

void AppHostedDirectoryRepository::setAvailability(const std::string& status, ResultCallback<Ok> done) {
  active_profile([this, guard = QPointer(this), status, done = std::move(done)](
                     Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return done(profile.error());
    if (!profile.value() || !hosted_profile_usable(*profile.value())) {
      return done(format_error(kHostedProfileUnavailable));
    }
    const std::string url = join_api_url(profile.value()->api_url, "/presence/availability");
    member_token(*profile.value(), [this, guard, url, status, done](Result<std::optional<std::string>> token) {
      if (!guard) return;
      if (!token.ok()) return done(token.error());
      if (!token.value()) return done(format_error(kHostedTokenUnavailable));
      Json body = Json::object();
      body["status"] = status;
      body["statusMessage"] = "";
      const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
      hosted_exchange("PUT", url, *token.value(), text, [this, guard, url, done](Result<PortalAnswer> answer) {
        if (!guard) return;
        if (!answer.ok()) return done(answer.error());
        const PortalAnswer& a = answer.value();
        if (!uikit::is_valid_utf8(a.body)) return done(format_error("The hosted service answered with malformed UTF-8."));
        if (!success(a.status)) {
          return done(http_error("Hosted availability returned " + std::to_string(a.status) + ": " + a.body, url));
        }
        members_.reset();
        done(Ok{});
      });
    });
  });
}

void AppHostedDirectoryRepository::branding(bool refresh, ResultCallback<std::optional<AppBranding>> done) {
  if (refresh) brand_.reset();
  if (brand_) return brand_->then(std::move(done));
  auto pending = Brand::create();
  brand_ = pending;
  pending->then(std::move(done));
  load_branding(pending);
}

void AppHostedDirectoryRepository::load_branding(std::shared_ptr<Brand> into) {
  active_profile([this, guard = QPointer(this), into](Result<std::optional<HostedProfileSummary>> profile) {
    if (!guard) return;
    if (!profile.ok()) return into->complete(profile.error());
    if (!profile.value()) return load_portal_branding(into);
    // An address that may not carry the token is not trusted with the brand either.
    if (!is_token_safe_api_url(profile.value()->api_url)) return into->complete(std::optional<AppBranding>());
    const std::string url = join_api_url(profile.value()->api_url, "/branding");
    hosted_exchange("GET", url, "", std::nullopt, [url, into](Result<PortalAnswer> answer) {
      if (!answer.ok()) return into->complete(answer.error());
      if (!uikit::is_valid_utf8(answer.value().body)) return into->complete(format_error(kBrandingInvalid));
      if (!success(answer.value().status)) {
        return into->complete(
            http_error("Hosted branding returned " + std::to_string(answer.value().status) + ".", url));
      }
      Result<AppBranding> brand = parseHostedBranding(answer.value().body);
      if (!brand.ok()) return into->complete(brand.error());
      into->complete(std::optional<AppBranding>(brand.value()));
    });
  });
}

void AppHostedDirectoryRepository::load_portal_branding(std::shared_ptr<Brand> into) {
  call_method(channel_, "provisioningRefreshContext", {}, [this, guard = QPointer(this), into](Result<uikit::Value> reply) {
    if (!guard) return;
    if (!reply.ok()) return into->complete(reply.error());
    const auto* text = reply.value().get_if<std::string>();
    if (!text || !uikit::is_valid_utf8(*text)) return into->complete(std::optional<AppBranding>());
    const Json context = Json::parse(*text, nullptr, false);
    if (!context.is_object()) return into->complete(std::optional<AppBranding>());
    const Json* code_value = jf::find(context, "operatorCode");
    const std::string code = code_value && code_value->is_string() ? code_value->get<std::string>() : std::string();
    if (code.empty() || jf::exactly_true(context, "hosted") || options_.portal.host.empty()) {
      return into->complete(std::optional<AppBranding>());
    }
    Json body = Json::object();
    body["username"] = code;
    body["password"] = "";
    body["accountName"] = code;
    body["classtype"] = "Brevant";
    body["device"] = "windows";
    body["settingsOnly"] = true;
    body["reprovision"] = true;
    const Json* version = jf::find(context, "version");
    body["version"] = version ? *version : Json(0);
    PortalExchange exchange;
    exchange.method = "POST";
    exchange.url = "https://" + options_.portal.host + "/parse/functions/autoProvisioning";
    exchange.headers = {{"X-Parse-Application-Id", options_.portal.application_id}};
    exchange.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    exchange.tls = options_.portal.tls;
    exchange.open_limit = options_.portal_open_limit;
    exchange.answer_limit = options_.portal_answer_limit;
    portal_exchange(*network_, this, std::move(exchange), [code, into](Result<PortalAnswer> answer) {
      if (!answer.ok()) return into->complete(answer.error());
      if (answer.value().status != 200 || !uikit::is_valid_utf8(answer.value().body)) {
        return into->complete(AppError::of(AppError::Kind::kHttp, "Portal branding unavailable."));
      }
      const std::optional<Json> decoded = decode_object(answer.value().body);
      const Json* result = decoded ? jf::find(*decoded, "result") : nullptr;
      const Json* operator_code = result && result->is_object() ? jf::find(*result, "operatorcode") : nullptr;
      if (!operator_code || !operator_code->is_string() || lower(operator_code->get<std::string>()) != lower(code)) {
        return into->complete(format_error(kPortalMismatch));
      }
      into->complete(std::optional<AppBranding>(portalBranding(*result)));
    });
  });
}

}  // namespace quillon::ui
