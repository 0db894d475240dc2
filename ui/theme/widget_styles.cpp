/*
 * Works out the colours of buttons, text inputs and switches as pure functions of the theme data
 * and one control state. button_style_named turns a name into a style for button_colors, which
 * starts from an all-transparent result and fills in what the style draws. The overlay helpers
 * state_layer_on and neutral_overlay are shared by buttons and switches. Where flags are set
 * together, the order of the tests decides which one shows.
 */
#include "ui/theme/widget_styles.h"

namespace quillon::ui {

namespace {

// As an overlay this is a present value that draws nothing, which compares unequal to an absent
// overlay.
constexpr Argb kTransparent = 0;

// The filled buttons' common disabled look.
void disable(ButtonColors& c, const AppColorTokens& colors) {
  // Call it after the enabled colours are set, as it overwrites them; the outline is left as it
  // was.
  c.background = colors.disabled_fill;
  c.foreground = colors.icon_disabled;
  c.overlay.reset();
}

}  // namespace

// Exact and case-sensitive: "Brand" finds nothing. A new style can be reached by name once it has
// a row in this table.
std::optional<ButtonStyle> button_style_named(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    ButtonStyle style;
  } kNames[] = {{"brand", ButtonStyle::kBrand},
                {"brandText", ButtonStyle::kBrandText},
                {"brandIcon", ButtonStyle::kBrandIcon},
                {"destructive", ButtonStyle::kDestructive},
                {"destructiveText", ButtonStyle::kDestructiveText},
                {"neutral", ButtonStyle::kNeutral},
                {"popupMenuIcon", ButtonStyle::kPopupMenuIcon},
                {"icon", ButtonStyle::kIcon}};
  for (const auto& n : kNames) {
    if (n.name == name) return n.style;
  }
  return std::nullopt;
}

// Focus counts as a press and both outrank hover, so a hovered and focused control gets the
// `press` alpha. The disabled flag isn't looked at here: callers that want no layer on a disabled
// control must see to it themselves.
std::optional<Argb> state_layer_on(Argb color, ControlState state, double hover, double press) {
  if (state.pressed || state.focused) return with_opacity(color, press);
  if (state.hovered) return with_opacity(color, hover);
  return std::nullopt;
}

// Same precedence as state_layer_on, but with ready palette colours in place of a tinted alpha.
std::optional<Argb> neutral_overlay(const AppColorTokens& colors, ControlState state) {
  if (state.pressed || state.focused) return colors.pressed_overlay;
  if (state.hovered) return colors.hover_overlay;
  return std::nullopt;
}

// Styles that set no background or outline keep 0 from ButtonColors, which is how the text and
// icon buttons stay transparent.
ButtonColors button_colors(ButtonStyle style, const AppThemeData& theme, ControlState state) {
  const AppColorTokens& colors = theme.colors;
  const AppBrandTokens& brand = theme.brand;
  const AppStatusColors& status = theme.status;
  ButtonColors c;
  switch (style) {
    case ButtonStyle::kBrand:
      c.background = brand.strong;
      c.foreground = brand.on_brand;
      c.overlay = state_layer_on(brand.on_brand, state);
      // Must come last, because it also removes the overlay computed just above.
      if (state.disabled) disable(c, colors);
      break;
    case ButtonStyle::kBrandText:
      c.foreground = state.disabled ? colors.icon_disabled : brand.accent;
      if (!state.disabled) c.overlay = state_layer_on(brand.accent, state);
      break;
    case ButtonStyle::kBrandIcon:
      c.foreground = state.disabled ? colors.icon_disabled : colors.icon;
      // The icon keeps its neutral colour and the brand shows in the state layer alone, at higher
      // alphas than the defaults of 0.08 and 0.1.
      if (!state.disabled) c.overlay = state_layer_on(brand.accent, state, 0.12, 0.18);
      break;
    case ButtonStyle::kDestructive:
      // The fill is a 12% tint of danger, while the label uses danger_text; in the dark theme
      // these come from two different reds.
      c.background = with_opacity(status.danger, 0.12);
      c.foreground = status.danger_text;
      c.overlay = state_layer_on(status.danger, state);
      if (state.disabled) disable(c, colors);
      break;
    case ButtonStyle::kDestructiveText:
      c.foreground = state.disabled ? colors.icon_disabled : status.danger_text;
      if (!state.disabled) c.overlay = state_layer_on(status.danger, state);
      break;
    case ButtonStyle::kNeutral:
      c.foreground = theme.scheme.on_surface;
      if (!theme.dark) {
        // A role of 0 counts as not set, and the plain surface takes its place.
        c.background = theme.scheme.surface_container_highest ? theme.scheme.surface_container_highest
                                                              : theme.scheme.surface;
        c.overlay = neutral_overlay(colors, state);
      } else {
        c.background = 0xFF1F2937;
        if (state.disabled) {
          c.overlay = kTransparent;
        } else if (state.pressed) {
          c.overlay = 0xFF334155;
        } else if (state.hovered || state.focused) {
          c.overlay = 0xFF293548;
        } else {
          c.overlay = kTransparent;
        }
        c.outline_width = 2;
        // The width stays 2 in every dark state and just the colour changes, so the outline is
        // visible when the button is focused and enabled.
        c.outline = state.focused && !state.disabled ? 0xFF94A3B8 : kTransparent;
      }
      // Runs after both brightness branches, so it replaces the fill and foreground of either one.
      if (state.disabled) {
        c.background = colors.disabled_fill;
        c.foreground = colors.icon_disabled;
      }
      break;
    case ButtonStyle::kPopupMenuIcon:
    case ButtonStyle::kIcon:
      c.foreground = state.disabled ? colors.icon_disabled : colors.icon;
      c.overlay = neutral_overlay(colors, state);
      break;
  }
  return c;
}

// Focus beats hover for the border, so a focused input keeps the accent under the pointer.
// Pressing has no effect of its own.
InputColors input_colors(const AppThemeData& theme, ControlState state) {
  const AppColorTokens& colors = theme.colors;
  InputColors c;
  if (state.disabled) {
    c.border = colors.disabled_fill;
  } else if (state.focused) {
    c.border = theme.brand.accent;
  } else if (state.hovered) {
    c.border = colors.outline_hover;
  } else {
    c.border = colors.outline;
  }
  c.label = state.disabled ? colors.input_label_disabled : colors.input_label;
  c.icon = colors.icon;
  return c;
}

SwitchColors switch_colors(const AppThemeData& theme, bool selected, ControlState state) {
  const ColorScheme& s = theme.scheme;
  const AppColorTokens& colors = theme.colors;
  SwitchColors c;
  // The standard switch: a selected one on the primary colour, an
  // unselected one outlined on the highest surface container.
  if (selected) {
    c.thumb = s.on_primary;
    c.track = s.primary;
    c.track_outline = kTransparent;
  } else {
    c.thumb = s.outline;
    c.track = s.surface_container_highest;
    c.track_outline = s.outline;
  }
  // The disabled colours replace the base set chosen above. A selected switch keeps its
  // transparent track outline, whereas an unselected one shows thumb and outline in the disabled
  // fill over a 12% track.
  if (state.disabled) {
    if (selected) {
      c.thumb = s.surface;
      c.track = colors.disabled_fill;
    } else {
      c.thumb = colors.disabled_fill;
      c.track_outline = colors.disabled_fill;
      c.track = with_opacity(s.surface_container_highest, 0.12);
    }
  } else if (selected) {
    // An enabled, selected thumb takes the brand's foreground in place of the scheme's on_primary
    // set earlier.
    c.thumb = theme.brand.on_brand;
  }
  // The layer is tinted with the primary colour when selected and is the neutral palette overlay
  // otherwise.
  c.overlay = selected ? state_layer_on(s.primary, state) : neutral_overlay(colors, state);
  return c;
}

}  // namespace quillon::ui
