#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/color.h"
#include "ui/theme/dynamic_scheme.h"
#include "ui/theme/tokens.h"

namespace quillon::ui {

inline constexpr Argb kDefaultBrand = 0xFF52529F;
inline constexpr Argb kDefaultCallButton = 0xFF2E8B57;
// The theme's font; Inter when the Figtree files are not installed.
inline constexpr char kThemeFontFamily[] = "Figtree";
inline constexpr char kFallbackFontFamily[] = "Inter";

// The application theme of one brightness.
struct AppThemeData {
  bool dark = false;
  ColorScheme scheme{};  // the seed's scheme with the brand roles put in
  AppColorTokens colors{};
  AppBrandTokens brand{};
  AppTokens call{};
  AppStatusColors status{};
  std::string font_family;
  double button_radius = 12;
};

// "#3366cc", "3366CC", "803366CC": 0xAARRGGBB; none for anything else.
std::optional<Argb> parse_color_text(std::string_view text);

// The brand and call-button colours of the process. GUI thread only.
class AppThemeColors {
 public:
  static Argb brand();
  static Argb call_button();
  // Grows by one whenever either colour changes.
  static int revision();

  // Each text falls back to the current colour when it does not parse.
  static void apply(std::string_view theme_color, std::string_view button_color);
  static void reset();

  // Built once per brightness until the colours change.
  static const AppThemeData& theme_data(bool dark = false);

  // Called after every change (the QML theme follows it).
  using Listener = void (*)();
  static void set_listener(Listener listener);

 private:
  static void set(Argb brand, Argb call_button);
};

// The font family the theme uses: Figtree when loaded, else Inter.
std::string theme_font_family();
// Loads the TTF files of a folder into the application's font database; true
// when a Figtree face was among them.
bool load_theme_fonts(const std::string& folder);

}  // namespace quillon::ui
