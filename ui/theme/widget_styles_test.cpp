/*
 * Checks the control colours against literal palette values and against colours derived from the
 * theme, first by calling the functions directly and then through the QML-facing object. Each test
 * starts with AppThemeColors::reset(), because the theme colours are shared by the whole process
 * and an earlier test may have changed them. Expected colours that depend on the brand are taken
 * from the theme data, so those cases don't repeat its value.
 */
#include "ui/theme/widget_styles.h"

#include <QColor>
#include <QMetaObject>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

#include "ui/theme/theme_qml.h"

namespace quillon::ui {
namespace {

// Positional, in the order disabled, pressed, hovered, focused. Each constant sets at most one
// flag, so the precedence between flags set together isn't covered by these states.
constexpr ControlState kIdle{};
constexpr ControlState kDisabled{true, false, false, false};
constexpr ControlState kPressed{false, true, false, false};
constexpr ControlState kHovered{false, false, true, false};
constexpr ControlState kFocused{false, false, false, true};

// One table row per style and state, run through the same checks. Colours in the table are the
// palette's own: 0xFFE2E8F0 and 0xFF94A3B8 are the light disabled_fill and icon_disabled, for
// example.
TEST(WidgetStyles, ButtonsByStyleAndState) {
  AppThemeColors::reset();
  const AppThemeData& light = AppThemeColors::theme_data(false);
  const AppThemeData& dark = AppThemeColors::theme_data(true);
  // Light brand buttons use the brand colour unchanged, so this one value serves as fill, text
  // colour and base of the overlays.
  const Argb brand = light.brand.strong;
  struct Case {
    const char* name;
    ButtonStyle style;
    bool dark;
    ControlState state;
    Argb background, foreground;
    // std::nullopt and 0 are different expectations: an idle light brand button has no overlay at
    // all, while an idle dark neutral button has one that is transparent.
    std::optional<Argb> overlay;
    Argb outline;
  } cases[] = {
      {"brand", ButtonStyle::kBrand, false, kIdle, brand, 0xFFFFFFFF, std::nullopt, 0},
      {"brand pressed", ButtonStyle::kBrand, false, kPressed, brand, 0xFFFFFFFF, with_opacity(0xFFFFFFFF, 0.1), 0},
      {"brand disabled", ButtonStyle::kBrand, false, kDisabled, 0xFFE2E8F0, 0xFF94A3B8, std::nullopt, 0},
      {"brand text hovered", ButtonStyle::kBrandText, false, kHovered, 0, brand, with_opacity(brand, 0.08), 0},
      {"brand text disabled", ButtonStyle::kBrandText, false, kDisabled, 0, 0xFF94A3B8, std::nullopt, 0},
      {"brand icon hovered", ButtonStyle::kBrandIcon, false, kHovered, 0, 0xFF475569, with_opacity(brand, 0.12), 0},
      {"brand icon pressed", ButtonStyle::kBrandIcon, false, kPressed, 0, 0xFF475569, with_opacity(brand, 0.18), 0},
      {"brand icon disabled", ButtonStyle::kBrandIcon, false, kDisabled, 0, 0xFF94A3B8, std::nullopt, 0},
      {"destructive", ButtonStyle::kDestructive, false, kIdle, with_opacity(0xFFC62828, 0.12), 0xFFC62828,
       std::nullopt, 0},
      {"destructive dark focused", ButtonStyle::kDestructive, true, kFocused, with_opacity(0xFFDC2626, 0.12),
       0xFFF87171, with_opacity(0xFFDC2626, 0.1), 0},
      {"destructive text disabled", ButtonStyle::kDestructiveText, false, kDisabled, 0, 0xFF94A3B8, std::nullopt, 0},
      {"neutral light hovered", ButtonStyle::kNeutral, false, kHovered, 0xFFF1F5F9, 0xFF020403, 0xFFEDF1F5, 0},
      {"neutral light focused", ButtonStyle::kNeutral, false, kFocused, 0xFFF1F5F9, 0xFF020403, 0xFFE8EDF3, 0},
      {"neutral dark", ButtonStyle::kNeutral, true, kIdle, 0xFF1F2937, 0xFFF9FAFB, 0, 0},
      {"neutral dark pressed", ButtonStyle::kNeutral, true, kPressed, 0xFF1F2937, 0xFFF9FAFB, 0xFF334155, 0},
      {"neutral dark hovered", ButtonStyle::kNeutral, true, kHovered, 0xFF1F2937, 0xFFF9FAFB, 0xFF293548, 0},
      {"neutral dark focused", ButtonStyle::kNeutral, true, kFocused, 0xFF1F2937, 0xFFF9FAFB, 0xFF293548, 0xFF94A3B8},
      {"neutral dark disabled", ButtonStyle::kNeutral, true, kDisabled, 0xFF1F2937, 0xFF6B7280, 0, 0},
      {"popup menu icon pressed", ButtonStyle::kPopupMenuIcon, true, kPressed, 0, 0xFFD1D5DB, 0xFF1F2937, 0},
      {"icon disabled", ButtonStyle::kIcon, false, kDisabled, 0, 0xFF94A3B8, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since all rows fail on the same source lines.
    SCOPED_TRACE(c.name);
    const ButtonColors b = button_colors(c.style, c.dark ? dark : light, c.state);
    EXPECT_EQ(b.background, c.background);
    EXPECT_EQ(b.foreground, c.foreground);
    EXPECT_EQ(b.overlay, c.overlay);
    EXPECT_EQ(b.outline, c.outline);
    // Worked out here instead of stored per row: the dark neutral style has the 2-wide outline in
    // every state, and the rest have none.
    EXPECT_EQ(b.outline_width, c.style == ButtonStyle::kNeutral && c.dark ? 2 : 0);
  }
}

// Covers the border's choice by state, then the switch rules on the dark theme, where the brand's
// foreground is near-black and easy to tell from white.
TEST(WidgetStyles, InputsAndSwitches) {
  AppThemeColors::reset();
  const AppThemeData& light = AppThemeColors::theme_data(false);
  EXPECT_EQ(input_colors(light, kIdle).border, 0xFFCBD5E1u);
  EXPECT_EQ(input_colors(light, kHovered).border, 0xFF94A3B8u);
  // The accent follows the brand, so it is read from the theme; the neighbouring borders are fixed
  // palette values.
  EXPECT_EQ(input_colors(light, kFocused).border, light.brand.accent);
  const InputColors disabled = input_colors(light, kDisabled);
  EXPECT_EQ(disabled.border, 0xFFE2E8F0u);
  EXPECT_EQ(disabled.label, 0xFF94A3B8u);
  EXPECT_EQ(input_colors(light, kIdle).label, 0xFF64748Bu);

  const AppThemeData& dark = AppThemeColors::theme_data(true);
  const SwitchColors on = switch_colors(dark, true, kIdle);
  // Shows that on_brand has replaced the scheme's own thumb colour for an enabled, selected
  // switch.
  EXPECT_EQ(on.thumb, 0xFF010205u) << "onBrand";
  EXPECT_EQ(on.track, dark.scheme.primary);
  const SwitchColors off_disabled = switch_colors(dark, false, kDisabled);
  // 0xFF1F2937 is the dark disabled_fill, which goes to the thumb and outline when unselected but
  // to the track when selected.
  EXPECT_EQ(off_disabled.thumb, 0xFF1F2937u);
  EXPECT_EQ(off_disabled.track_outline, 0xFF1F2937u);
  EXPECT_EQ(switch_colors(dark, true, kDisabled).track, 0xFF1F2937u);
  EXPECT_EQ(switch_colors(dark, false, kHovered).overlay, std::optional<Argb>(0xFF161E2C));
  // 0xFF161E2C is the dark hover_overlay. A selected switch must tint with the primary instead, so
  // here it is enough that the two differ.
  EXPECT_NE(switch_colors(dark, true, kHovered).overlay, std::optional<Argb>(0xFF161E2C)) << "not when selected";
}

// Through the meta-object, as QML calls them (one QML engine per process
// may hold the singleton, and the theme's own test takes it).
TEST(WidgetStyles, InvokableOnTheQmlTheme) {
  AppThemeColors::reset();
  ThemeQml& theme = theme_qml();
  // The instance is shared by the process, so the brightness is set explicitly. This overload has
  // no fade, which means the maps hold the final light colours when the checks run.
  theme.set_dark(false);
  // invokeMethod finds a method by its name and argument types at run time and returns false when
  // nothing matches. The check on that result keeps a misspelt name from passing as an empty map,
  // and the name is printed on failure.
  auto style = [&](const char* method, auto... args) {
    QVariantMap map;
    EXPECT_TRUE(QMetaObject::invokeMethod(&theme, method, Q_RETURN_ARG(QVariantMap, map), args...)) << method;
    return map;
  };
  // The two flags are enabled and pressed. Trailing default arguments may be left out, because the
  // meta-object also lists the shorter forms of an invokable method.
  const QVariantMap brand = style("buttonStyle", Q_ARG(QString, "brand"), Q_ARG(bool, true), Q_ARG(bool, true));
  EXPECT_EQ(brand.value("background").value<QColor>().rgba(), kDefaultBrand);
  EXPECT_EQ(brand.value("overlay").value<QColor>().rgba(), with_opacity(0xFFFFFFFF, 0.1));
  EXPECT_EQ(brand.value("radius").toDouble(), 12.0);
  // An unknown style name gives an empty map, not a fallback style.
  EXPECT_TRUE(style("buttonStyle", Q_ARG(QString, "shiny")).isEmpty());
  // The first argument of inputStyle is `enabled`, so this asks for the disabled border; for
  // switchStyle below it is `selected`.
  EXPECT_EQ(style("inputStyle", Q_ARG(bool, false)).value("border").value<QColor>().rgba(), 0xFFE2E8F0u);
  EXPECT_EQ(style("switchStyle", Q_ARG(bool, true)).value("thumb").value<QColor>().rgba(), 0xFFFFFFFFu);
  // A missing key would convert to 0, so these checks also prove that the entries exist.
  EXPECT_EQ(theme.sizes().value("iconButtonMinSize").toDouble(), 52.0);
  EXPECT_EQ(theme.sizes().value("barTitleWeight").toInt(), 600);
}

}  // namespace
}  // namespace quillon::ui
