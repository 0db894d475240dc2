/*
 * Holds the fixed palettes for the light and dark brightness and turns one brand colour, or a
 * status word, into the colours to draw with. AppBrandTokens::from is the root of the derived
 * colours: for_call_color takes its two colours from it, and the attachment surfaces are computed
 * on request from its strong colour. The lerp methods blend two finished sets member by member for
 * a fade. The word lookups normalise their text first and fall back to a neutral slate for words
 * they don't know.
 */
#include "ui/theme/tokens.h"

#include <string>

#include "ui/theme/dynamic_scheme.h"

namespace quillon::ui {

// Filled by position, in the order the members are declared: the ninth value, 0xFFE2E8F0, is
// disabled_fill. Inserting or moving a member means changing both palettes at the same place,
// since a shifted list still compiles and a short one leaves the last members 0, which is
// transparent.
const AppColorTokens AppColorTokens::kLight = {
    0xFF020403, 0xFF202124, 0xFF64748B, 0xFF64748B, 0xFF64748B, 0xFFCBD5E1, 0xFF64748B, 0xFF94A3B8,
    0xFFE2E8F0, 0xFF94A3B8, 0xFF475569, 0xFF94A3B8, 0xFF94A3B8, 0xFF94A3B8, 0xFFEDF1F5, 0xFFE8EDF3,
    0xFFE2E8F0, 0xFFF8FAFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF1F5F9, 0xFFE2E8F0, 0xFF1E293B, 0xFFFFFFFF,
    0xFFE2E8F0, 0xFFCBD5E1, 0xFF475569, 0xFF64748B, 0xFFF5F5F5, 0xFFE2E8F0, 0xFFD3D3D3,
};

const AppColorTokens AppColorTokens::kDark = {
    0xFFF9FAFB, 0xFFE5E7EB, 0xFF9CA3AF, 0xFF9CA3AF, 0xFF9CA3AF, 0xFF4B5563, 0xFF9CA3AF, 0xFF6B7280,
    0xFF1F2937, 0xFF6B7280, 0xFFD1D5DB, 0xFF6B7280, 0xFF6B7280, 0xFF6B7280, 0xFF161E2C, 0xFF1F2937,
    0xFF1F2937, 0xFF030712, 0xFF080B12, 0xFF111827, 0xFF010205, 0xFF1F2937, 0xFFE5E7EB, 0xFF030712,
    0xFF111827, 0xFF18202D, 0xFFE5E7EB, 0xFF9CA3AF, 0xFF111827, 0xFF1F2937, 0xFF374151,
};

// In the light set the text variants equal success and danger; the dark set gives them brighter
// values, 0xFF4ADE80 against 0xFF22863A for success.
const AppStatusColors AppStatusColors::kLight = {0xFF2E7D32, 0xFFC62828, 0xFFBE185D, 0xFF2563EB,
                                                 0xFF6D28D9, 0xFFD97706, 0xFFD97706, 0xFFFFFFFF,
                                                 0xFF64748B, 0xFF2E7D32, 0xFFC62828};
const AppStatusColors AppStatusColors::kDark = {0xFF22863A, 0xFFDC2626, 0xFFDB2777, 0xFF3474D4,
                                                0xFF7C3AED, 0xFFD97706, 0xFFFBBF24, 0xFF1F2937,
                                                0xFF64748B, 0xFF4ADE80, 0xFFF87171};

// The light set uses the colour as given, with its tint at 10% over white. The tint is composited
// here so that users get a finished surface colour instead of a translucent one.
AppBrandTokens AppBrandTokens::from(Argb color, bool dark) {
  if (!dark) {
    return {color, color, color, 0xFFFFFFFF, over(with_opacity(color, 0.1), 0xFFFFFFFF), color,
            with_opacity(color, 0.25)};
  }
  // From here on the adjusted primary replaces the given colour, so a dark brand never shows the
  // raw input. The tint is 15% over 0xFF111827, the dark palette's background, and the selected
  // divider is the full primary, not a quarter-opacity one.
  const Argb primary = vibrant_dark_primary(color);
  return {primary, primary, primary, 0xFF010205, over(with_opacity(primary, 0.15), 0xFF111827), primary, primary};
}

Argb AppBrandTokens::attachment_icon_surface() const { return scale_lightness(strong, 0.9); }

Argb AppBrandTokens::on_attachment_icon_surface() const { return foreground_on(attachment_icon_surface()); }

// The order of the tests decides between flags set together: disabled beats everything, and a
// control both pressed and hovered gets the 0.84 scale, not 0.9.
Argb AppBrandTokens::attachment_control_surface(ControlState state) const {
  if (state.disabled) return 0x00000000;
  if (state.pressed) return scale_lightness(strong, 0.84);
  if (state.hovered || state.focused) return scale_lightness(strong, 0.9);
  return 0x00000000;
}

// A transparent surface has no colour to contrast with, so idle and disabled controls choose their
// foreground against strong.
Argb AppBrandTokens::on_attachment_control_surface(ControlState state) const {
  const Argb surface = attachment_control_surface(state);
  return foreground_on(alpha_of(surface) == 0 ? strong : surface);
}

// Positional like the palettes: the entries must keep the members' order, and a new member needs
// its own entry or it blends to 0.
AppBrandTokens AppBrandTokens::lerp(const AppBrandTokens& o, double t) const {
  return {lerp_color(strong, o.strong, t),
          lerp_color(accent, o.accent, t),
          lerp_color(brand, o.brand, t),
          lerp_color(on_brand, o.on_brand, t),
          lerp_color(tinted_surface, o.tinted_surface, t),
          lerp_color(selected_accent, o.selected_accent, t),
          lerp_color(selected_divider, o.selected_divider, t)};
}

// The sizes keep their default member values; the colour and brightness affect the two call
// colours alone.
AppTokens AppTokens::for_call_color(Argb color, bool dark) {
  const AppBrandTokens brand = AppBrandTokens::from(color, dark);
  AppTokens out{};
  out.call_color = brand.strong;
  out.on_call_color = brand.on_brand;
  return out;
}

AppTokens AppTokens::lerp(const AppTokens& o, double t) const {
  // Linear and not clamped: 40 to 60 at t = 0.5 gives 50, and a t beyond 1 runs past the target.
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  AppTokens out{};
  out.call_color = lerp_color(call_color, o.call_color, t);
  out.on_call_color = lerp_color(on_call_color, o.on_call_color, t);
  out.call_icon_size = mix(call_icon_size, o.call_icon_size);
  out.call_button_size = mix(call_button_size, o.call_button_size);
  out.call_button_size_large = mix(call_button_size_large, o.call_button_size_large);
  out.navigation_row_height = mix(navigation_row_height, o.navigation_row_height);
  out.list_row_height = mix(list_row_height, o.list_row_height);
  return out;
}

// Outer blanks and ASCII case are ignored, and a disabled account is slate whatever its text says.
Argb xmpp_connection_color(std::string_view state, const AppStatusColors& c, bool enabled) {
  constexpr Argb kSlate = 0xFF64748B;
  if (!enabled) return kSlate;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
  while (!state.empty() && blank(state.front())) state.remove_prefix(1);
  while (!state.empty() && blank(state.back())) state.remove_suffix(1);
  std::string word;
  for (char ch : state) word.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  if (word == "connected") return c.success;
  if (word == "connecting") return 0xFFD97706;
  // A prefix test, so text with a reason after it, such as "Connection failed: timeout", still
  // counts; the other states must match whole.
  if (word.rfind("connection failed", 0) == 0) return c.danger;
  return kSlate;
}

Argb presence_status_color(std::string_view status, const AppStatusColors& c, bool connected) {
  if (!connected) return c.neutral;
  std::string word;
  for (char ch : status) {
    // Separators are dropped wherever they stand, so "Do-Not_Disturb" and "do not disturb" both
    // become "donotdisturb". The words compared below must therefore be written in lower case
    // without separators.
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v' || ch == '_' || ch == '-')
      continue;
    word.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  if (word == "available" || word == "online" || word == "ready") return c.success;
  if (word == "away" || word == "idle" || word == "onbreak" || word == "onhold" || word == "held") return c.warning;
  if (word == "busy" || word == "oncall" || word == "onthephone") return c.danger;
  if (word == "dnd" || word == "donotdisturb") return c.do_not_disturb;
  if (word == "ringing") return c.ringing;
  if (word == "dialing" || word == "dialling" || word == "connecting") return c.connecting;
  return c.neutral;
}

// The name must match exactly: "call_filled" at 24 gives 28.32, any other icon stays 24.
double dialpad_aware_size(std::string_view icon, double size) { return icon == kFilledCallIcon ? size * 1.18 : size; }

}  // namespace quillon::ui
