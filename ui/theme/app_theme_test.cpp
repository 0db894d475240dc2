/*
 * Checks the theme from text to screen: colours parsed from strings, brand colours kept in
 * AppThemeColors, tokens derived from them, and the values QML bindings see through theme_qml().
 * AppThemeColors and theme_qml() are shared by the whole process, so the tests that compare their
 * colours start with a reset and set the brightness they need. The last test works with or without
 * the font files.
 */
#include "ui/theme/app_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include "ui/theme/theme_qml.h"

namespace quillon::ui {
namespace {

TEST(AppTheme, ParsesColourTexts) {
  // Six digits get alpha FF, eight carry their own alpha first. One leading # and surrounding
  // spaces are accepted; seven digits, a second # or a 0x prefix are not.
  struct Case {
    const char* text;
    std::optional<Argb> color;
  } kCases[] = {
      {"#3366cc", 0xFF3366CC}, {" 3366CC ", 0xFF3366CC}, {"80FF0000", 0x80FF0000}, {"#80ff0000", 0x80FF0000},
      {"1234567", std::nullopt}, {"", std::nullopt}, {"#12345G", std::nullopt}, {"##3366cc", std::nullopt},
      {"0x3366cc", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_color_text(c.text), c.color) << c.text;
}

TEST(AppTheme, ApplyKeepsUnparsableColoursAndCountsRealChanges) {
  AppThemeColors::reset();
  // Compared from a starting value, since the count runs on and a reset adds to it. Of the four
  // calls below, three change a colour, which ends at start + 3.
  const int start = AppThemeColors::revision();
  AppThemeColors::apply("#3366cc", "");
  EXPECT_EQ(AppThemeColors::brand(), 0xFF3366CCu);
  EXPECT_EQ(AppThemeColors::call_button(), kDefaultCallButton);
  EXPECT_EQ(AppThemeColors::revision(), start + 1);
  AppThemeColors::apply("#3366cc", "garbage");
  EXPECT_EQ(AppThemeColors::revision(), start + 1);  // same colours: unchanged
  AppThemeColors::apply("80FF0000", "1234567");
  EXPECT_EQ(AppThemeColors::brand(), 0x80FF0000u);
  EXPECT_EQ(AppThemeColors::call_button(), kDefaultCallButton);
  EXPECT_EQ(AppThemeColors::revision(), start + 2);
  AppThemeColors::reset();
  EXPECT_EQ(AppThemeColors::brand(), kDefaultBrand);
  EXPECT_EQ(AppThemeColors::revision(), start + 3);
}

TEST(AppTheme, BrandTokens) {
  // For the tinted surface, red is (26 × 82 + 229 × 255) / 255 = 237, or 0xED, and blue is (26 ×
  // 159 + 229 × 255) / 255 = 245, or 0xF5.
  const AppBrandTokens light = AppBrandTokens::from(0xFF52529F, false);
  EXPECT_EQ(light.strong, 0xFF52529Fu);
  EXPECT_EQ(light.on_brand, 0xFFFFFFFFu);
  // 0x52529F at alpha 26/255 over white.
  EXPECT_EQ(light.tinted_surface, 0xFFEDEDF5u);
  // Alpha 0x40 is opacity 0.25: 0.25 × 255 = 63.75, rounded to 64.
  EXPECT_EQ(light.selected_divider, 0x4052529Fu);
  const AppBrandTokens dark = AppBrandTokens::from(0xFF52529F, true);
  EXPECT_EQ(dark.strong, vibrant_dark_primary(0xFF52529F));
  EXPECT_EQ(dark.selected_divider, dark.strong);
  EXPECT_EQ(dark.on_brand, 0xFF010205u);
  EXPECT_EQ(dark.tinted_surface, over(with_opacity(dark.strong, 0.15), 0xFF111827));
}

TEST(AppTheme, AttachmentSurfacesAndContrast) {
  // HSL lightness of 0x52529F is 0.473; × 0.9 and × 0.84.
  EXPECT_EQ(scale_lightness(0xFF52529F, 0.9), 0xFF4A4A8Fu);
  EXPECT_EQ(scale_lightness(0xFF52529F, 0.84), 0xFF454586u);
  // White has no saturation, so half its lightness is the grey 127.5, rounded to 128 or 0x80; the
  // alpha passes through.
  EXPECT_EQ(scale_lightness(0x80FFFFFF, 0.5), 0x80808080u);
  const AppBrandTokens brand = AppBrandTokens::from(0xFF52529F, false);
  EXPECT_EQ(brand.attachment_icon_surface(), 0xFF4A4A8Fu);
  EXPECT_EQ(brand.attachment_control_surface({.pressed = true}), 0xFF454586u);
  EXPECT_EQ(brand.attachment_control_surface({.hovered = true}), 0xFF4A4A8Fu);
  // disabled wins over pressed, and 0 is fully transparent.
  EXPECT_EQ(brand.attachment_control_surface({.disabled = true, .pressed = true}), 0u);
  EXPECT_EQ(brand.attachment_control_surface({}), 0u);
  EXPECT_EQ(brand.on_attachment_icon_surface(), 0xFFFFFFFFu);
  // Transparent: the foreground is chosen for `strong`.
  const AppBrandTokens pale = AppBrandTokens::from(0xFFFFEE88, false);
  EXPECT_EQ(pale.on_attachment_control_surface({}), 0xFF010205u);
  EXPECT_NEAR(contrast_ratio(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
  EXPECT_EQ(foreground_on(0xFF777777), 0xFF010205u);  // 4.7 against the ink, 4.5 against white
  // 0x757575 is about 4.6 against white and 4.5 against the ink, so the choice flips between these
  // two greys.
  EXPECT_EQ(foreground_on(0xFF757575), 0xFFFFFFFFu);
}

TEST(AppTheme, PresenceColoursAndSizes) {
  // Case, hyphens, underscores and spaces don't matter to the match. An unknown status such as
  // lunch gets the same grey as a lost connection.
  struct Case {
    const char* status;
    bool connected;
    Argb light;
    Argb dark;
  } kCases[] = {
      {"On-The_Phone", true, 0xFFC62828, 0xFFDC2626}, {"Do Not Disturb", true, 0xFF6D28D9, 0xFF7C3AED},
      {"away", true, 0xFFD97706, 0xFFD97706},         {"available", false, 0xFF64748B, 0xFF64748B},
      {" Ready ", true, 0xFF2E7D32, 0xFF22863A},      {"dialling", true, 0xFF2563EB, 0xFF3474D4},
      {"ringing", true, 0xFFBE185D, 0xFFDB2777},      {"lunch", true, 0xFF64748B, 0xFF64748B},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(presence_status_color(c.status, AppStatusColors::kLight, c.connected), c.light) << c.status;
    EXPECT_EQ(presence_status_color(c.status, AppStatusColors::kDark, c.connected), c.dark) << c.status;
  }
  // The filled call icon is drawn larger: 24 × 1.18 = 28.32.
  EXPECT_DOUBLE_EQ(dialpad_aware_size(kFilledCallIcon, 24), 28.32);
  EXPECT_DOUBLE_EQ(dialpad_aware_size("call_regular", 24), 24);
}

TEST(AppTheme, ThemeDataOverridesSeenFromQml) {
  AppThemeColors::reset();
  // Comes before the component is compiled, since its import of Quillon.Theme relies on the
  // registration.
  register_theme_qml();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
import Quillon.Theme 1.0
QtObject {
  property color primary: Theme.scheme.primary
  property color inkOnPrimary: Theme.scheme.onPrimary
  property color surface: Theme.scheme.surface
  property color highest: Theme.scheme.surfaceContainerHighest
  property color tertiary: Theme.scheme.tertiary
  property color textPrimary: Theme.colors.textPrimary
  property color callColor: Theme.call.callColor
  property real rowHeight: Theme.sizes.listRowHeight
  property string font: Theme.fontFamily
})",
                    QUrl("qrc:/theme_probe.qml"));
  std::unique_ptr<QObject> probe(component.create());
  ASSERT_TRUE(probe) << component.errorString().toStdString();
  // rgba() packs as 0xAARRGGBB, the same layout as Argb, so the values compare directly.
  auto color = [&](const char* name) { return probe->property(name).value<QColor>().rgba(); };

  // The probe exists already, so each set_dark below also tests that its bindings are evaluated
  // again.
  theme_qml().set_dark(false);
  EXPECT_EQ(color("primary"), 0xFF52529Fu);
  EXPECT_EQ(color("inkOnPrimary"), 0xFFFFFFFFu);
  EXPECT_EQ(color("surface"), 0xFFF8FAFCu);
  EXPECT_EQ(color("highest"), 0xFFF1F5F9u);
  EXPECT_EQ(color("tertiary"), tonal_spot_scheme(kDefaultBrand, false).tertiary);  // no override: the seed's scheme
  EXPECT_EQ(color("textPrimary"), 0xFF020403u);
  EXPECT_EQ(color("callColor"), kDefaultCallButton);
  EXPECT_EQ(probe->property("rowHeight").toDouble(), 72.0);
  EXPECT_EQ(probe->property("font").toString().toStdString(), theme_font_family());

  theme_qml().set_dark(true);
  EXPECT_EQ(color("primary"), vibrant_dark_primary(kDefaultBrand));
  EXPECT_EQ(color("inkOnPrimary"), 0xFF010205u);
  EXPECT_EQ(color("surface"), 0xFF030712u);
  EXPECT_EQ(color("textPrimary"), 0xFFF9FAFBu);

  AppThemeColors::apply("#3366cc", "#aa0000");  // bindings follow the brand
  EXPECT_EQ(color("primary"), vibrant_dark_primary(0xFF3366CC));
  EXPECT_EQ(color("callColor"), vibrant_dark_primary(0xFFAA0000));
  theme_qml().set_dark(false);
  EXPECT_EQ(color("primary"), 0xFF3366CCu);
  AppThemeColors::reset();
}

// A change of brightness with a fade: dark at once, the colours from the old
// ones to the new over the fade, never sooner; without a fade at once.
TEST(AppTheme, ABrightnessChangeFadesItsColoursOverTheGivenTime) {
  AppThemeColors::reset();
  ThemeQml& theme = theme_qml();
  auto background = [&] { return theme.colors()["background"].value<QColor>(); };
  auto accent = [&] { return theme.brand()["accent"].value<QColor>(); };
  // Dark is shown first to record where the fade must end, then light as its start.
  theme.set_dark(true);
  const QColor dark = background(), dark_accent = accent();
  theme.set_dark(false);
  const QColor light = background();
  ASSERT_NE(light, dark);

  QElapsedTimer clock;
  // Started before the fade, so the time measured can't come out shorter than the fade itself.
  clock.start();
  theme.set_dark(true, std::chrono::milliseconds(200));
  EXPECT_TRUE(theme.dark());
  EXPECT_EQ(background(), light) << "the fade starts from the colours shown";
  while (background() != dark && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(background(), dark);
  // 190 leaves 10 ms of slack below the 200 asked for; the loop above gives up after 10 seconds
  // rather than hang.
  EXPECT_GE(clock.elapsed(), 190) << "the fade ended before its time";
  EXPECT_EQ(accent(), dark_accent);

  // Checked without running the event loop, so the change has to be immediate.
  theme.set_dark(false);  // without a fade
  EXPECT_EQ(background(), light);
}

}  // namespace
}  // namespace quillon::ui

namespace quillon::ui {
namespace {

TEST(AppThemeFonts, FigtreeWhenInstalledElseInter) {
  const QDir fonts(QUILLON_THEME_FONTS_DIR);
  // The expected result follows the directory, so the test holds both with Figtree files and
  // without.
  const bool installed = !fonts.entryList({"Figtree_*.ttf"}, QDir::Files).isEmpty();
  EXPECT_EQ(load_theme_fonts(QUILLON_THEME_FONTS_DIR), installed);
  EXPECT_EQ(theme_font_family(), installed ? "Figtree" : "Inter");
  if (installed) {
    EXPECT_TRUE(QFontDatabase::families().contains("Figtree"));
    EXPECT_EQ(AppThemeColors::theme_data(false).font_family, "Figtree");
  }
}

}  // namespace
}  // namespace quillon::ui
