/*
 * Keeps the process's two theme colours and derives a full theme from them for each brightness.
 * Colour text is parsed and passed to set(), which drops both cached themes, raises the revision
 * and calls the listener; theme_data() then rebuilds on demand. The state has no lock.
 */
#include "ui/theme/app_theme.h"

#include <QDir>
#include <QFontDatabase>

#include <memory>

namespace quillon::ui {
namespace {

struct State {
  Argb brand = kDefaultBrand;
  Argb call_button = kDefaultCallButton;
  int revision = 0;
  // Index 0 is light, 1 is dark; an empty slot means not built yet.
  std::unique_ptr<AppThemeData> themes[2];
  AppThemeColors::Listener listener = nullptr;
};

State& state() {
  static State s;
  return s;
}

bool& figtree_loaded() {
  static bool loaded = false;
  return loaded;
}

AppThemeData build(bool dark) {
  const State& s = state();
  AppThemeData t;
  t.dark = dark;
  t.colors = AppColorTokens::of(dark);
  t.brand = AppBrandTokens::from(s.brand, dark);
  t.call = AppTokens::for_call_color(s.call_button, dark);
  t.status = AppStatusColors::of(dark);
  t.font_family = theme_font_family();
  ColorScheme& c = t.scheme;
  // The generated scheme must come first: the assignments below replace some of its roles, and the
  // others keep their generated values.
  c = tonal_spot_scheme(s.brand, dark);
  c.primary = t.brand.accent;
  c.secondary = t.brand.strong;
  c.primary_container = t.brand.tinted_surface;
  c.on_primary_container = t.brand.accent;
  c.on_primary = t.brand.on_brand;
  c.on_secondary = t.brand.on_brand;
  c.surface = t.colors.surface;
  c.surface_container_lowest = t.colors.background;
  c.surface_container_low = t.colors.background;
  c.surface_container = t.colors.background;
  c.surface_container_high = t.colors.background;
  c.surface_container_highest = t.colors.subtle_fill;
  c.on_surface_variant = t.colors.text_secondary;
  c.outline = t.colors.outline;
  c.on_surface = t.colors.text_primary;
  c.inverse_surface = t.colors.inverse_surface;
  c.on_inverse_surface = t.colors.on_inverse_surface;
  return t;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<Argb> parse_color_text(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  std::string s(text.substr(b, e - b));
  const size_t hash = s.find('#');
  // Drops the first hash wherever it stands; a second one fails the digit check.
  if (hash != std::string::npos) s.erase(hash, 1);
  // Six digits get full opacity: "#3366cc" becomes "FF3366cc", then 0xFF3366CC.
  if (s.size() == 6) s = "FF" + s;
  if (s.size() != 8) return std::nullopt;
  Argb value = 0;
  for (char c : s) {
    if (!is_hex_digit(c)) return std::nullopt;
    // Setting bit 0x20 folds letters to lower case: 'C' becomes 'c', which gives 2 + 10 = 12.
    value = value * 16 + static_cast<Argb>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

Argb AppThemeColors::brand() { return state().brand; }
Argb AppThemeColors::call_button() { return state().call_button; }
int AppThemeColors::revision() { return state().revision; }

void AppThemeColors::apply(std::string_view theme_color, std::string_view button_color) {
  set(parse_color_text(theme_color).value_or(state().brand), parse_color_text(button_color).value_or(state().call_button));
}

void AppThemeColors::reset() { set(kDefaultBrand, kDefaultCallButton); }

void AppThemeColors::set(Argb brand, Argb call_button) {
  State& s = state();
  // Unchanged colours return here, so the cached themes, the revision and the listener are left
  // alone.
  if (brand == s.brand && call_button == s.call_button) return;
  s.brand = brand;
  s.call_button = call_button;
  s.themes[0].reset();
  s.themes[1].reset();
  ++s.revision;
  // Called last, so the listener already reads the new colours and revision.
  if (s.listener) s.listener();
}

// The reference is valid until the next colour change or first Figtree load, which destroy the
// cached theme; don't hold on to it.
const AppThemeData& AppThemeColors::theme_data(bool dark) {
  std::unique_ptr<AppThemeData>& slot = state().themes[dark ? 1 : 0];
  if (!slot) slot = std::make_unique<AppThemeData>(build(dark));
  return *slot;
}

void AppThemeColors::set_listener(Listener listener) { state().listener = listener; }

std::string theme_font_family() { return figtree_loaded() ? kThemeFontFamily : kFallbackFontFamily; }

bool load_theme_fonts(const std::string& folder) {
  const QDir dir(QString::fromStdString(folder));
  bool found = false;
  for (const QString& name : dir.entryList({"*.ttf", "*.TTF"}, QDir::Files)) {
    const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
    // A file Qt can't load is skipped, and the rest are still tried.
    if (id < 0) continue;
    if (QFontDatabase::applicationFontFamilies(id).contains(QString(kThemeFontFamily))) found = true;
  }
  // Cached themes carry the fallback family name, so the first Figtree load drops them. The flag
  // is never cleared: a later folder without Figtree returns false, but the theme keeps the font.
  if (found && !figtree_loaded()) {
    figtree_loaded() = true;
    state().themes[0].reset();
    state().themes[1].reset();
  }
  return found;
}

}  // namespace quillon::ui
