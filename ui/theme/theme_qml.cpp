/*
 * Offers the application theme to QML as maps of named colours and sizes, plus methods that work
 * out control styles on request. The maps are filled from the theme data of the current mode, and
 * one signal, themeChanged, tells readers that they are new. A change of mode can fade: the maps
 * are then rewritten at each animation step with colours between the old and the new ones. A
 * single process-wide object is registered with QML and refreshed whenever the theme data reports
 * a change.
 */
#include "ui/theme/theme_qml.h"

#include <QQmlEngine>

#include <cmath>

#include "ui/theme/app_theme.h"
#include "ui/theme/widget_styles.h"

namespace quillon::ui {

// QColor takes red, green, blue and then alpha, so the alpha channel goes last here.
QColor to_qcolor(uint32_t c) {
  return QColor(static_cast<int>(red_of(c)), static_cast<int>(green_of(c)), static_cast<int>(blue_of(c)),
                static_cast<int>(alpha_of(c)));
}

namespace {

void put(QVariantMap& map, const char* name, Argb color) { map.insert(QString::fromLatin1(name), to_qcolor(color)); }

}  // namespace

namespace {

// Each colour of a map part of the way from one map to the other; what is
// not a colour (or not in both) takes the target's value.
QVariantMap blend(const QVariantMap& from, const QVariantMap& to, double t) {
  // Starting from the target fixes the set of keys: a key found only in the old map is dropped at
  // the first step.
  QVariantMap out = to;
  for (auto it = out.begin(); it != out.end(); ++it) {
    // A missing key gives an invalid QVariant, whose type is not QColor, so the check below also
    // covers keys new in the target.
    const QVariant before = from.value(it.key());
    if (it.value().typeId() != QMetaType::QColor || before.typeId() != QMetaType::QColor) continue;
    const QColor a = before.value<QColor>(), b = it.value().value<QColor>();
    // Rounds to the nearest step: from 200 to 100 at t = 0.25 gives 175. At t = 0 and t = 1 the
    // result is exactly the start and the end.
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    it.value() = QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                        mix(a.alpha(), b.alpha()));
  }
  return out;
}

}  // namespace

ThemeQml::ThemeQml(QObject* parent) : QObject(parent) {
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    // A value reported while the animation is not running must not be shown: it would blend the
    // maps of an earlier fade over the current colours.
    if (fade_.state() != QAbstractAnimation::Running) return;
    show_fade(t.toDouble());
  });
  // Reaching the end sets the exact target colours. A stop() midway does not emit finished, so an
  // interrupted fade does not jump to its end here.
  connect(&fade_, &QVariantAnimation::finished, this, [this] { show_fade(1); });
  refresh();
}

// Switches between light and dark, at once or over the given time. Asking for the mode already set
// does nothing, so a fade towards it runs on undisturbed. Only the five colour maps fade; sizes,
// font and the style methods, which read dark_, follow the new mode immediately.
void ThemeQml::set_dark(bool dark, std::chrono::milliseconds fade) {
  if (dark == dark_) return;
  if (fade.count() <= 0) {
    dark_ = dark;
    refresh();
    return;
  }
  // From what is shown now (a fade under way included) to the new colours.
  std::array<QVariantMap, 5> from{colors_, brand_, status_, scheme_, call_};
  // build() reads dark_ and overwrites the live maps, so the mode is set first and the copies
  // above are taken before both.
  dark_ = dark;
  build();
  fade_from_ = std::move(from);
  fade_to_ = {colors_, brand_, status_, scheme_, call_};
  // start() does nothing on a running animation, so an earlier fade has to be stopped for the new
  // one to begin at 0.
  fade_.stop();
  fade_.setDuration(static_cast<int>(fade.count()));
  // The live maps hold the target colours after build(). This puts the old ones back before anyone
  // is told of a change, avoiding a flash of the final colours.
  show_fade(0);
  fade_.start();
}

void ThemeQml::show_fade(double t) {
  // The order must be the same as in the two arrays filled by set_dark, since the maps are matched
  // by index.
  std::array<QVariantMap*, 5> maps{&colors_, &brand_, &status_, &scheme_, &call_};
  for (size_t i = 0; i < maps.size(); ++i) *maps[i] = blend(fade_from_[i], fade_to_[i], t);
  emit themeChanged();
}

int ThemeQml::revision() const { return AppThemeColors::revision(); }

// Rereads the theme data for the current mode. A fade left running would write its stored,
// outdated colours over the new ones at its next step.
void ThemeQml::refresh() {
  fade_.stop();  // new colours show at once
  build();
  emit themeChanged();
}

// Fills every map, the sizes and the font from the theme data of the current mode. It emits
// nothing: the callers signal once the maps are in the state to be shown. The keys are plain
// strings that QML looks up by name, so the compiler does not catch a renamed one.
void ThemeQml::build() {
  const AppThemeData& t = AppThemeColors::theme_data(dark_);
  const AppColorTokens& c = t.colors;
  colors_.clear();
  put(colors_, "textPrimary", c.text_primary);
  put(colors_, "textTitle", c.text_title);
  put(colors_, "textSecondary", c.text_secondary);
  put(colors_, "textTertiary", c.text_tertiary);
  put(colors_, "textSubtle", c.text_subtle);
  put(colors_, "outline", c.outline);
  put(colors_, "inputLabel", c.input_label);
  put(colors_, "outlineHover", c.outline_hover);
  put(colors_, "disabledFill", c.disabled_fill);
  put(colors_, "inputLabelDisabled", c.input_label_disabled);
  put(colors_, "icon", c.icon);
  put(colors_, "iconDisabled", c.icon_disabled);
  put(colors_, "tabIcon", c.tab_icon);
  put(colors_, "emptyStateIcon", c.empty_state_icon);
  put(colors_, "hoverOverlay", c.hover_overlay);
  put(colors_, "pressedOverlay", c.pressed_overlay);
  put(colors_, "divider", c.divider);
  put(colors_, "surface", c.surface);
  put(colors_, "barBackground", c.bar_background);
  put(colors_, "background", c.background);
  put(colors_, "subtleFill", c.subtle_fill);
  put(colors_, "bubbleIncoming", c.bubble_incoming);
  put(colors_, "inverseSurface", c.inverse_surface);
  put(colors_, "onInverseSurface", c.on_inverse_surface);
  put(colors_, "promptButtonFill", c.prompt_button_fill);
  put(colors_, "attachmentSurface", c.attachment_surface);
  put(colors_, "filterTabText", c.filter_tab_text);
  put(colors_, "textMeta", c.text_meta);
  put(colors_, "playerBackground", c.player_background);
  put(colors_, "border", c.border);
  put(colors_, "borderStrong", c.border_strong);

  const AppBrandTokens& b = t.brand;
  brand_.clear();
  put(brand_, "strong", b.strong);
  put(brand_, "accent", b.accent);
  put(brand_, "brand", b.brand);
  put(brand_, "onBrand", b.on_brand);
  put(brand_, "tintedSurface", b.tinted_surface);
  put(brand_, "selectedAccent", b.selected_accent);
  put(brand_, "selectedDivider", b.selected_divider);
  // These two come from methods of the brand tokens, so they are worked out anew at each build.
  put(brand_, "attachmentIconSurface", b.attachment_icon_surface());
  put(brand_, "onAttachmentIconSurface", b.on_attachment_icon_surface());

  const AppStatusColors& s = t.status;
  status_.clear();
  put(status_, "success", s.success);
  put(status_, "danger", s.danger);
  put(status_, "ringing", s.ringing);
  put(status_, "connecting", s.connecting);
  put(status_, "doNotDisturb", s.do_not_disturb);
  put(status_, "warning", s.warning);
  put(status_, "hold", s.hold);
  put(status_, "onHold", s.on_hold);
  put(status_, "neutral", s.neutral);
  put(status_, "successText", s.success_text);
  put(status_, "dangerText", s.danger_text);

  // Some keys, such as "surface" and "outline", are also in colors_, but there they come from the
  // app's own tokens and here from the generated scheme.
  const ColorScheme& m = t.scheme;
  scheme_.clear();
  put(scheme_, "primary", m.primary);
  put(scheme_, "onPrimary", m.on_primary);
  put(scheme_, "primaryContainer", m.primary_container);
  put(scheme_, "onPrimaryContainer", m.on_primary_container);
  put(scheme_, "secondary", m.secondary);
  put(scheme_, "onSecondary", m.on_secondary);
  put(scheme_, "secondaryContainer", m.secondary_container);
  put(scheme_, "onSecondaryContainer", m.on_secondary_container);
  put(scheme_, "tertiary", m.tertiary);
  put(scheme_, "onTertiary", m.on_tertiary);
  put(scheme_, "tertiaryContainer", m.tertiary_container);
  put(scheme_, "onTertiaryContainer", m.on_tertiary_container);
  put(scheme_, "error", m.error);
  put(scheme_, "onError", m.on_error);
  put(scheme_, "errorContainer", m.error_container);
  put(scheme_, "onErrorContainer", m.on_error_container);
  put(scheme_, "surface", m.surface);
  put(scheme_, "onSurface", m.on_surface);
  put(scheme_, "onSurfaceVariant", m.on_surface_variant);
  put(scheme_, "surfaceContainerLowest", m.surface_container_lowest);
  put(scheme_, "surfaceContainerLow", m.surface_container_low);
  put(scheme_, "surfaceContainer", m.surface_container);
  put(scheme_, "surfaceContainerHigh", m.surface_container_high);
  put(scheme_, "surfaceContainerHighest", m.surface_container_highest);
  put(scheme_, "outline", m.outline);
  put(scheme_, "outlineVariant", m.outline_variant);
  put(scheme_, "inverseSurface", m.inverse_surface);
  put(scheme_, "onInverseSurface", m.on_inverse_surface);
  put(scheme_, "inversePrimary", m.inverse_primary);
  put(scheme_, "shadow", m.shadow);
  put(scheme_, "scrim", m.scrim);
  put(scheme_, "surfaceTint", m.surface_tint);

  // The call tokens are split: their colours go to a map that fades, their measures to sizes_,
  // which does not.
  call_.clear();
  put(call_, "callColor", t.call.call_color);
  put(call_, "onCallColor", t.call.on_call_color);

  sizes_.clear();
  sizes_.insert("callIconSize", t.call.call_icon_size);
  sizes_.insert("callButtonSize", t.call.call_button_size);
  sizes_.insert("callButtonSizeLarge", t.call.call_button_size_large);
  sizes_.insert("navigationRowHeight", t.call.navigation_row_height);
  sizes_.insert("listRowHeight", t.call.list_row_height);
  sizes_.insert("buttonRadius", t.button_radius);
  // The desktop sizes of the controls.
  sizes_.insert("buttonMinHeight", 48);
  // These numbers are fixed here and do not depend on the theme data or the mode.
  sizes_.insert("textButtonMinWidth", 64);
  sizes_.insert("textButtonPaddingH", 16);
  sizes_.insert("textButtonPaddingV", 8);
  sizes_.insert("iconButtonMinSize", 52);
  sizes_.insert("iconSize", 24);
  sizes_.insert("iconButtonShape", 44);
  // Text: weights on the 100-900 scale QML's font.weight takes.
  sizes_.insert("titleMediumWeight", 600);
  sizes_.insert("titleSmallWeight", 600);
  sizes_.insert("bodyLargeWeight", 500);
  sizes_.insert("labelLargeWeight", 600);
  sizes_.insert("inputLabelWeight", 500);
  sizes_.insert("barTitleSize", 20);
  sizes_.insert("barTitleWeight", 600);
  sizes_.insert("barActionsPadding", 8);
  sizes_.insert("dialogTitleSize", 20);
  sizes_.insert("dialogTitleWeight", 600);
  sizes_.insert("listTitleWeight", 600);

  font_family_ = QString::fromStdString(t.font_family);
}

// Reads the status colours for dark_ directly, not the status_ map, so during a fade it already
// returns the colour of the new mode.
QColor ThemeQml::presenceColor(const QString& status, bool connected) const {
  return to_qcolor(presence_status_color(status.toStdString(), AppStatusColors::of(dark_), connected));
}

QColor ThemeQml::xmppConnectionColor(const QString& state, bool enabled) const {
  return to_qcolor(xmpp_connection_color(state.toStdString(), AppStatusColors::of(dark_), enabled));
}

double ThemeQml::dialpadAwareSize(const QString& icon, double size) const {
  return dialpad_aware_size(icon.toStdString(), size);
}

// rgba() packs the colour as 0xAARRGGBB, keeping its alpha.
QColor ThemeQml::foregroundOn(const QColor& surface) const { return to_qcolor(foreground_on(surface.rgba())); }

// Works out the colours of a named button style for one control state. An unknown name gives an
// empty map, so the caller finds none of the keys. The result is a snapshot, to be asked for again
// when the state or the theme changes.
QVariantMap ThemeQml::buttonStyle(const QString& name, bool enabled, bool pressed, bool hovered, bool focused) const {
  const auto style = button_style_named(name.toStdString());
  if (!style) return {};
  const ButtonColors c =
      button_colors(*style, AppThemeColors::theme_data(dark_), ControlState{!enabled, pressed, hovered, focused});
  QVariantMap map;
  put(map, "background", c.background);
  put(map, "foreground", c.foreground);
  // A style without an overlay gets colour 0, which has zero alpha and so paints nothing, and the
  // key is present either way.
  put(map, "overlay", c.overlay.value_or(0));
  put(map, "outline", c.outline);
  // Numbers are inserted directly, because put() would turn them into colours.
  map.insert(QStringLiteral("outlineWidth"), c.outline_width);
  map.insert(QStringLiteral("radius"), kButtonRadius);
  return map;
}

QVariantMap ThemeQml::inputStyle(bool enabled, bool hovered, bool focused) const {
  // The state starts with "disabled", hence the negation; the fixed false is "pressed", which
  // inputs do not report.
  const InputColors c = input_colors(AppThemeColors::theme_data(dark_), ControlState{!enabled, false, hovered, focused});
  QVariantMap map;
  put(map, "border", c.border);
  put(map, "label", c.label);
  put(map, "icon", c.icon);
  map.insert(QStringLiteral("radius"), kButtonRadius);
  return map;
}

// Being selected is passed apart from the control state, so each state can look different for on
// and off.
QVariantMap ThemeQml::switchStyle(bool selected, bool enabled, bool pressed, bool hovered, bool focused) const {
  const SwitchColors c =
      switch_colors(AppThemeColors::theme_data(dark_), selected, ControlState{!enabled, pressed, hovered, focused});
  QVariantMap map;
  put(map, "thumb", c.thumb);
  put(map, "track", c.track);
  put(map, "trackOutline", c.track_outline);
  put(map, "overlay", c.overlay.value_or(0));
  return map;
}

ThemeQml& theme_qml() {
  static ThemeQml* instance = [] {
    auto* theme = new ThemeQml();  // lives as long as the process, like the QML engines using it
    // The listener looks the object up when called instead of capturing it. It must not run before
    // this initialiser returns, as entering theme_qml() again during the initialisation of its
    // static is undefined.
    AppThemeColors::set_listener([] { theme_qml().refresh(); });
    return theme;
  }();
  return *instance;
}

// Makes the object available to QML as Theme in the module Quillon.Theme 1.0. Later calls return
// early, so it is registered once. The engine using it must live in the same thread as the object.
void register_theme_qml() {
  static bool done = false;
  if (done) return;
  done = true;
  // Keeps the QML engine from ever deleting the shared object, which C++ code goes on using.
  QQmlEngine::setObjectOwnership(&theme_qml(), QQmlEngine::CppOwnership);
  qmlRegisterSingletonInstance("Quillon.Theme", 1, 0, "Theme", &theme_qml());
}

}  // namespace quillon::ui
