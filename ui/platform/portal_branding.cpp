#include "ui/platform/portal_branding.h"

#include <QUrl>
#include <QUrlQuery>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

const Json* object_at(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it != map.end() && it->is_object() ? &*it : nullptr;
}

std::string trimmed_text(const Json* map, const char* key) {
  if (!map) return {};
  const auto it = map->find(key);
  if (it == map->end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>()).trimmed().toStdString();
}

}  // namespace

AppBranding portalBranding(const Json& result) {
  AppBranding branding;
  const Json* logo = object_at(result, "logo");
  if (logo && trimmed_text(logo, "type") != "generic_teams") branding.logo_url = trimmed_text(logo, "url");
  if (branding.logo_url.empty()) {
    const Json* graphics = object_at(result, "operatorwingraphics");
    if (!graphics) graphics = object_at(result, "whitelabelwingraphics");
    if (graphics) branding.logo_url = trimmed_text(object_at(*graphics, "logo92_36"), "url");
  }
  return branding;
}

std::optional<std::string> managedContactDirectory(const Json& value, const std::string& portal_host) {
  if (!value.is_string() || portal_host.empty()) return std::nullopt;
  const std::string text = value.get<std::string>();
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.hasFragment()) {
    return std::nullopt;
  }
  const QUrl portal(QStringLiteral("https://") + QString::fromStdString(portal_host));
  if (!portal.isValid() || url.host().compare(portal.host(), Qt::CaseInsensitive) != 0 ||
      url.port(443) != portal.port(443)) {
    return std::nullopt;
  }
  if (!url.path().startsWith(QStringLiteral("/api/v1/cloud-contacts/directory/"))) return std::nullopt;
  if (QUrlQuery(url).queryItemValue(QStringLiteral("token")).isEmpty()) return std::nullopt;
  return text;
}

}  // namespace quillon::ui
