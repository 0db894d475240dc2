/*
 * Holds the light and dark default palettes and the one shared ControlColors object. It starts
 * with the light palette, and apply() replaces all its values together.
 */
#include "ui/controls/control_colors.h"

#include <QQmlEngine>

namespace quillon::ui {

ControlColors::Palette ControlColors::light_defaults() {
  Palette p;
  p.dark = false;
  // Written as 0xAARRGGBB, but this QColor constructor ignores the alpha byte and makes the colour
  // opaque.
  p.strong = QColor(0xFF1D4ED8);
  p.brand = QColor(0xFF2563EB);
  p.onBrand = QColor(0xFFFFFFFF);
  p.accent = QColor(0xFF2563EB);
  p.outline = QColor(0xFF94A3B8);
  p.iconDisabled = QColor(0xFFCBD5E1);
  p.promptButtonFill = QColor(0xFFE2E8F0);
  p.filterTabText = QColor(0xFF334155);
  p.textPrimary = QColor(0xFF0F172A);
  p.textSecondary = QColor(0xFF64748B);
  p.emptyStateIcon = QColor(0xFF94A3B8);
  p.surface = QColor(0xFFFFFFFF);
  p.background = QColor(0xFFF8FAFC);
  p.warning = QColor(0xFFD97706);
  p.success = QColor(0xFF16A34A);
  p.danger = QColor(0xFFDC2626);
  p.successText = QColor(0xFF166534);
  p.dangerText = QColor(0xFF991B1B);
  return p;
}

ControlColors::Palette ControlColors::dark_defaults() {
  // Warning, success and danger are not set below and so keep their light values.
  Palette p = light_defaults();
  p.dark = true;
  p.strong = QColor(0xFF1E40AF);
  p.brand = QColor(0xFF3B82F6);
  p.onBrand = QColor(0xFFF8FAFC);
  p.accent = QColor(0xFF60A5FA);
  p.outline = QColor(0xFF64748B);
  p.iconDisabled = QColor(0xFF475569);
  p.promptButtonFill = QColor(0xFF1E293B);
  p.filterTabText = QColor(0xFFCBD5E1);
  p.textPrimary = QColor(0xFFF1F5F9);
  p.textSecondary = QColor(0xFF94A3B8);
  p.emptyStateIcon = QColor(0xFF64748B);
  p.surface = QColor(0xFF0F172A);
  p.background = QColor(0xFF030712);
  p.successText = QColor(0xFF86EFAC);
  p.dangerText = QColor(0xFFFCA5A5);
  return p;
}

ControlColors::ControlColors() { apply(light_defaults()); }

ControlColors* ControlColors::instance() {
  // Never deleted, so it stays valid for users that run during static destruction.
  static ControlColors* colors = new ControlColors();
  return colors;
}

ControlColors* ControlColors::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine would take ownership and could delete an object that C++ code
  // still uses.
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

void ControlColors::apply(const Palette& palette) {
  dark_ = palette.dark;
// Expands to strong_ = palette.strong; and so on through the list. The signal follows the last
// copy, so bindings never see a mix of two palettes.
#define QUILLON_COLOR_COPY(name) name##_ = palette.name;
  QUILLON_CONTROL_COLORS(QUILLON_COLOR_COPY)
#undef QUILLON_COLOR_COPY
  emit changed();
}

}  // namespace quillon::ui
