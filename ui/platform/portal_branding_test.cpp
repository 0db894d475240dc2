/*
 * Feeds small hand-written replies and addresses to the branding functions and compares the
 * results. Most tests walk a table of cases and print the JSON of a failing one, so a new rule
 * usually needs just another row. Together they pin down the order in which logo sources are
 * tried, what makes a link or address acceptable, and which wrongly typed values read as empty.
 */
#include "ui/platform/portal_branding.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

// The rows follow the lookup order: a plain logo is trimmed and taken, while a generic or blank
// one gives way to the graphics. An operator object that is present but empty yields no logo,
// although the white label has one. A reply that is an array rather than an object gives no logo
// either.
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

// The first row is the accepted form, and each rejected address changes one thing about it: token,
// scheme, host, port, user information, fragment or path. The second row passes because host case
// is ignored and 443 is the https default. The number 7 stands for values that are not strings.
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


// Links one and five survive, the first after trimming. Two fails on its scheme, three has no host
// and four has a blank title. Six is valid when asked for directly but lies beyond the range that
// the branding reads.
TEST(PortalBranding, KeepsTitledWebHelpLinksOneToFive) {
  const Json misc = {{"title1", " Guide "},  {"link1", " https://op.example/guide "},
                     {"title2", "Files"},    {"link2", "ftp://op.example/files"},
                     {"title3", "Local"},    {"link3", "https:///nohost"},
                     {"title4", "  "},       {"link4", "https://op.example/blank"},
                     {"title5", "Status"},   {"link5", "http://status.op.example/"},
                     {"title6", "Too far"},  {"link6", "https://op.example/six"}};
  const Json result = {{"settings", {{"miscellaneous", misc}}}};
  EXPECT_EQ(portalBranding(result).help_links,
            (std::vector<PortalHelpLink>{{"Guide", "https://op.example/guide"}, {"Status", "http://status.op.example/"}}));
  EXPECT_FALSE(portalHelpLink(nullptr, 1));
  EXPECT_TRUE(portalHelpLink(&misc, 6));  // the brand itself stops at five
}

// An unresolved reference or a string in the operator's place lets the white label answer. A
// resolved operator object whose url is a number ends the search with an empty result.
TEST(PortalBranding, ReadsColoursAndTheDarkLogoOfTheWindowsGraphics) {
  const Json dark = {{"logoDark", {{"url", " https://p.example/dark.png "}}}};
  const Json other_dark = {{"logoDark", {{"url", "https://p.example/white.png"}}}};
  struct Case {
    Json result;
    const char* dark;
  } const kCases[] = {
      {{{"operatorwingraphics", dark}, {"whitelabelwingraphics", other_dark}}, "https://p.example/dark.png"},
      {{{"operatorwingraphics", {{"__type", "Pointer"}, {"objectId", "x"}}}, {"whitelabelwingraphics", other_dark}},
       "https://p.example/white.png"},
      {{{"operatorwingraphics", "none"}, {"whitelabelwingraphics", other_dark}}, "https://p.example/white.png"},
      {{{"type", "generic_teams"}, {"operatorwingraphics", dark}}, ""},
      {{{"operatorwingraphics", {{"logoDark", {{"url", 7}}}}}}, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(portalDarkLogoUrl(c.result), c.dark) << c.result.dump();

  // The marker at the top of the reply suppresses both the light and the dark logo, though each
  // has a usable address.
  const Json generic = {{"type", "generic_teams"},
                        {"logo", {{"url", "https://p.example/l.png"}}},
                        {"operatorwingraphics", {{"logo92_36", {{"url", "https://p.example/w.png"}}}, {"logoDark", dark["logoDark"]}}}};
  EXPECT_EQ(portalBranding(generic).logo_url, "");
  EXPECT_EQ(portalBranding(generic).dark_logo_url, "");

  // Both spellings of the theme colour are present, so the camel-case one wins; the button colour
  // exists only in lower case and comes from the fallback.
  const Json upper = {{"settings", {{"miscellaneous", {{"themeColor", "#111"}, {"themecolor", "#222"}, {"callbtncolor", "#333"},
                                                       {"contactemail", " s@p.example "}}}}}};
  const AppBranding b = portalBranding(upper);
  EXPECT_EQ(b.theme_color, "#111");
  EXPECT_EQ(b.button_color, "#333");
  EXPECT_EQ(b.contact_email, "s@p.example");
  EXPECT_EQ(b.name, "");
}

}  // namespace
}  // namespace quillon::ui
