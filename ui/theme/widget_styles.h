#pragma once

// The styles screens put on single controls, and the state colours of the
// application-wide control styles (inputs, switches, icon buttons), as
// colours for one control state. A colour of 0 is transparent; "none" is
// an overlay that draws nothing.

#include <optional>
#include <string_view>

#include "ui/theme/app_theme.h"

namespace quillon::ui {

using ControlState = AppBrandTokens::ControlState;

// Every button shape is a rounded rectangle of this radius.
inline constexpr double kButtonRadius = 12;

struct ButtonColors {
  Argb background = 0;
  Argb foreground = 0;
  std::optional<Argb> overlay;  // drawn over the background, none when absent
  Argb outline = 0;
  double outline_width = 0;
};

enum class ButtonStyle {
  kBrand,             // filled, on the brand colour
  kBrandText,         // text in the brand colour
  kBrandIcon,         // icon button with the brand's state layer
  kDestructive,       // filled, on a tint of the danger colour
  kDestructiveText,   // text in the danger colour
  kNeutral,           // filled, quiet
  kPopupMenuIcon,     // icon button of popup menus
  kIcon,              // the theme's icon button
};

// "brand", "brandText", "brandIcon", "destructive", "destructiveText",
// "neutral", "popupMenuIcon", "icon"; none for another name.
std::optional<ButtonStyle> button_style_named(std::string_view name);

// The colour at alpha `press` when pressed or focused, at `hover` when
// hovered, else none.
std::optional<Argb> state_layer_on(Argb color, ControlState state, double hover = 0.08, double press = 0.1);
// pressedOverlay when pressed or focused, hoverOverlay when hovered.
std::optional<Argb> neutral_overlay(const AppColorTokens& colors, ControlState state);

ButtonColors button_colors(ButtonStyle style, const AppThemeData& theme, ControlState state);

// Outlined text inputs.
struct InputColors {
  Argb border = 0;
  Argb label = 0;  // label and hint
  Argb icon = 0;   // prefix and suffix icons
};
InputColors input_colors(const AppThemeData& theme, ControlState state);

// Switches: the theme's rules over the standard switch colours of the scheme.
struct SwitchColors {
  Argb thumb = 0;
  Argb track = 0;
  Argb track_outline = 0;
  std::optional<Argb> overlay;
};
SwitchColors switch_colors(const AppThemeData& theme, bool selected, ControlState state);

}  // namespace quillon::ui
