/*
 * Picks branding out of a portal reply and decides whether an address belongs to the portal. Small
 * JSON helpers turn absent or wrongly typed members into null pointers or empty strings, so
 * lookups can be chained without failing on odd replies. A generic type marker suppresses logos,
 * and operator graphics come before white-label ones. The address checks build on each other: the
 * directory check adds its own conditions to the general comparison of scheme, host, port and
 * path.
 */
#include "ui/platform/portal_branding.h"

#include <QUrl>
#include <QUrlQuery>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The result points into the given JSON, so it is valid only while that value lives unchanged.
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

// The fallback is used only when the first key is absent. With themeColor set to 7 and themecolor
// to "#222" the result is empty, because the first key exists but is no string.
std::string text_or(const Json* map, const char* key, const char* fallback) {
  if (!map) return {};
  const auto it = map->find(key);
  if (it != map->end()) return it->is_string() ? it->get<std::string>() : std::string();
  const auto other = map->find(fallback);
  return other != map->end() && other->is_string() ? other->get<std::string>() : std::string();
}

bool generic(const Json* map) { return trimmed_text(map, "type") == "generic_teams"; }

}  // namespace

AppBranding portalBranding(const Json& result) {
  AppBranding branding;
  const Json* settings = object_at(result, "settings");
  const Json* misc = settings ? object_at(*settings, "miscellaneous") : nullptr;
  const Json* top = result.is_object() ? &result : nullptr;
  const Json* logo = object_at(result, "logo");
  // A generic reply rules out every logo, while a generic logo rules out only itself and leaves
  // the graphics below to supply one.
  if (logo && !generic(top) && !generic(logo)) branding.logo_url = trimmed_text(logo, "url");
  if (branding.logo_url.empty() && !generic(top)) {
    const Json* graphics = object_at(result, "operatorwingraphics");
    // The choice depends on the object being there, not on its content: an empty operator object
    // still keeps the white label from being used.
    if (!graphics) graphics = object_at(result, "whitelabelwingraphics");
    if (graphics) branding.logo_url = trimmed_text(object_at(*graphics, "logo92_36"), "url");
  }
  branding.theme_color = text_or(misc, "themeColor", "themecolor");
  branding.button_color = text_or(misc, "callBtnColor", "callbtncolor");
  branding.contact_email = QString::fromStdString(text_or(misc, "contactEmail", "contactemail")).trimmed().toStdString();
  branding.dark_logo_url = portalDarkLogoUrl(result);
  for (int n = 1; n <= 5; ++n) {
    // Unusable entries are skipped, so the list keeps the numbering's order but not the numbers.
    if (auto link = portalHelpLink(misc, n)) branding.help_links.push_back(std::move(*link));
  }
  return branding;
}

std::string portalDarkLogoUrl(const Json& result, const std::string& platform) {
  if (!result.is_object() || generic(&result)) return {};
  // "windows" becomes "win", giving the keys operatorwingraphics and whitelabelwingraphics.
  const std::string prefix = platform == "windows" ? "win" : platform;
  for (const std::string owner : {"operator", "whitelabel"}) {
    const Json* graphics = object_at(result, (owner + prefix + "graphics").c_str());
    if (!graphics || trimmed_text(graphics, "__type") == "Pointer") continue;
    // The first resolved graphics object ends the search, even when it holds no dark logo.
    return trimmed_text(object_at(*graphics, "logoDark"), "url");
  }
  return {};
}

std::optional<PortalHelpLink> portalHelpLink(const Json* miscellaneous, int n) {
  const std::string title = trimmed_text(miscellaneous, ("title" + std::to_string(n)).c_str());
  const std::string link = trimmed_text(miscellaneous, ("link" + std::to_string(n)).c_str());
  if (title.empty()) return std::nullopt;
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty()) {
    return std::nullopt;
  }
  // The link is Qt's rendering of the parsed address, not the original text.
  return PortalHelpLink{title, url.toString().toStdString()};
}

bool is_portal_address(const std::string& text, const std::string& portal_host, const std::string& path_prefix) {
  if (portal_host.empty()) return false;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  // Parsed as an address so that an optional port is split off the same way on both sides. With
  // 443 as the default, "portal.example" and "portal.example:443" match, and port 8443 does not.
  const QUrl portal(QStringLiteral("https://") + QString::fromStdString(portal_host));
  if (!portal.isValid() || url.host().compare(portal.host(), Qt::CaseInsensitive) != 0 ||
      url.port(443) != portal.port(443)) {
    return false;
  }
  return url.path().startsWith(QString::fromStdString(path_prefix));
}

std::optional<std::string> managedContactDirectory(const Json& value, const std::string& portal_host) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (!is_portal_address(text, portal_host, "/api/v1/cloud-contacts/directory/")) return std::nullopt;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.userInfo().isEmpty() || url.hasFragment()) return std::nullopt;
  // A missing token and an empty one both read as empty here.
  if (QUrlQuery(url).queryItemValue(QStringLiteral("token")).isEmpty()) return std::nullopt;
  return text;
}

}  // namespace quillon::ui
