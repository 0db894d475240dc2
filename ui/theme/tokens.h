/*
 * Declares the colour and size sets that a theme is made of, as plain aggregates of Argb and
 * double values. The neutral and status sets are fixed, one per brightness, and picked with of();
 * the brand and call sets are computed from a colour by their static factories. The computed sets
 * can be blended with lerp and compared with ==.
 */
#pragma once

#include <string_view>

#include "ui/theme/color.h"

namespace quillon::ui {

// The fixed neutral colours; one set per brightness.
struct AppColorTokens {
  // The declaration order is part of the contract, because both palettes are written as positional
  // lists.
  Argb text_primary, text_title, text_secondary, text_tertiary, text_subtle, outline, input_label, outline_hover,
      disabled_fill, input_label_disabled, icon, icon_disabled, tab_icon, empty_state_icon, hover_overlay,
      pressed_overlay, divider, surface, bar_background, background, subtle_fill, bubble_incoming, inverse_surface,
      on_inverse_surface, prompt_button_fill, attachment_surface, filter_tab_text, text_meta, player_background, border,
      border_strong;

  // Defined out of the class, since the type is still incomplete at this point.
  static const AppColorTokens kLight;
  static const AppColorTokens kDark;
  static const AppColorTokens& of(bool dark) { return dark ? kDark : kLight; }
};

// Colours that carry a meaning, one set per brightness; the *_text members are separate so that
// text can differ from a fill of the same meaning.
struct AppStatusColors {
  Argb success, danger, ringing, connecting, do_not_disturb, warning, hold, on_hold, neutral, success_text, danger_text;

  static const AppStatusColors kLight;
  static const AppStatusColors kDark;
  static const AppStatusColors& of(bool dark) { return dark ? kDark : kLight; }
};

// Colours derived from one brand colour.
struct AppBrandTokens {
  Argb strong, accent, brand, on_brand, tinted_surface, selected_accent, selected_divider;

  static AppBrandTokens from(Argb color, bool dark);

  Argb attachment_icon_surface() const;
  Argb on_attachment_icon_surface() const;
  // The flags are independent and several may be set at once; each user decides which one wins.
  // Their order matters to code that initialises them by position.
  struct ControlState {
    bool disabled = false, pressed = false, hovered = false, focused = false;
  };
  Argb attachment_control_surface(ControlState state) const;
  Argb on_attachment_control_surface(ControlState state) const;

  AppBrandTokens lerp(const AppBrandTokens& other, double t) const;
  // Compares every member, so one differing colour makes two sets unequal.
  friend bool operator==(const AppBrandTokens&, const AppBrandTokens&) = default;
};

// Call-button colours and the standard sizes.
struct AppTokens {
  // These two have no default value: write AppTokens{} to get 0 here, as a plain local declaration
  // leaves them indeterminate. The sizes below have their defaults either way.
  Argb call_color, on_call_color;
  double call_icon_size = 40, call_button_size = 58, call_button_size_large = 70, navigation_row_height = 56,
         list_row_height = 72;

  static AppTokens for_call_color(Argb color, bool dark);
  AppTokens lerp(const AppTokens& other, double t) const;
  friend bool operator==(const AppTokens&, const AppTokens&) = default;
};

// The colour of a presence word.
Argb presence_status_color(std::string_view status, const AppStatusColors& colors, bool connected = true);

// The dot of an XMPP account's connection state text.
Argb xmpp_connection_color(std::string_view state, const AppStatusColors& colors, bool enabled = true);

// The size × 1.18 for the filled call icon, else the size.
double dialpad_aware_size(std::string_view icon, double size);
inline constexpr char kFilledCallIcon[] = "call_filled";

}  // namespace quillon::ui
