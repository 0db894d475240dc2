#include "ui/platform/portal_branding.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

TEST(PortalBranding, TakesTheLogoUnlessGenericThenTheWindowsGraphics) {
  const Json wide = {{"logo92_36", {{"url", " https://p.example/wide.png "}}}};
  struct Case {
    Json result;
    const char* logo;
  } const kCases[] = {
      {{{"logo", {{"url", " https://p.example/l.png "}}}}, "https://p.example/l.png"},
      {{{"logo", {{"url", "https://p.example/l.png"}, {"type", "generic_teams"}}}, {"operatorwingraphics", wide}},
       "https://p.example/wide.png"},
      {{{"logo", {{"url", "  "}}}, {"whitelabelwingraphics", wide}}, "https://p.example/wide.png"},
      {{{"operatorwingraphics", Json::object()}, {"whitelabelwingraphics", wide}}, ""},
      {Json::object(), ""},
      {Json::array(), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(portalBranding(c.result).logo_url, c.logo) << c.result.dump();
}

TEST(PortalBranding, AManagedDirectoryIsAnHttpsAddressOfThePortalWithAToken) {
  const std::string path = "/api/v1/cloud-contacts/directory/";
  struct Case {
    Json value;
    bool accepted;
  } const kCases[] = {
      {"https://portal.example" + path + "7?token=t", true},
      {"https://PORTAL.example:443" + path + "7?token=t", true},
      {"https://portal.example" + path + "7?token=", false},
      {"https://portal.example" + path + "7", false},
      {"http://portal.example" + path + "7?token=t", false},
      {"https://other.example" + path + "7?token=t", false},
      {"https://portal.example:8443" + path + "7?token=t", false},
      {"https://u:p@portal.example" + path + "7?token=t", false},
      {"https://portal.example" + path + "7?token=t#x", false},
      {"https://portal.example/api/v1/other/7?token=t", false},
      {7, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(managedContactDirectory(c.value, "portal.example").has_value(), c.accepted) << c.value.dump();
  }
}

}  // namespace
}  // namespace quillon::ui
