/*
 * Declares the QML singleton that holds the control colours. One macro list produces the Palette
 * fields, the matching members and the copying in apply(), so these three cannot drift apart. The
 * QML properties are listed separately, and all share one change signal.
 */
#pragma once

// The colours the shared controls draw with. The root state copies them from
// the theme's token sets whenever the theme changes; until then they hold
// the default light palette.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quillon::ui {

// A new colour goes here, in the property list below and in light_defaults(); dark_defaults()
// needs it only where the dark value differs.
#define QUILLON_CONTROL_COLORS(X)                                                                      \
  X(strong) X(brand) X(onBrand) X(accent) X(outline) X(iconDisabled) X(promptButtonFill) X(filterTabText) \
  X(textPrimary) X(textSecondary) X(emptyStateIcon) X(surface) X(background) X(warning) X(success)      \
  X(danger) X(successText) X(dangerText)

class ControlColors : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
#define QUILLON_COLOR_PROPERTY(name) Q_PROPERTY(QColor name MEMBER name##_ NOTIFY changed)
  QUILLON_COLOR_PROPERTY(strong)
  QUILLON_COLOR_PROPERTY(brand)
  QUILLON_COLOR_PROPERTY(onBrand)
  QUILLON_COLOR_PROPERTY(accent)
  QUILLON_COLOR_PROPERTY(outline)
  QUILLON_COLOR_PROPERTY(iconDisabled)
  QUILLON_COLOR_PROPERTY(promptButtonFill)
  QUILLON_COLOR_PROPERTY(filterTabText)
  QUILLON_COLOR_PROPERTY(textPrimary)
  QUILLON_COLOR_PROPERTY(textSecondary)
  QUILLON_COLOR_PROPERTY(emptyStateIcon)
  QUILLON_COLOR_PROPERTY(surface)
  QUILLON_COLOR_PROPERTY(background)
  QUILLON_COLOR_PROPERTY(warning)
  QUILLON_COLOR_PROPERTY(success)
  QUILLON_COLOR_PROPERTY(danger)
  QUILLON_COLOR_PROPERTY(successText)
  QUILLON_COLOR_PROPERTY(dangerText)
#undef QUILLON_COLOR_PROPERTY

 public:
  // A colour left unset is an invalid QColor, and apply() copies it as it is; starting from one of
  // the defaults avoids that.
  struct Palette {
    bool dark = false;
#define QUILLON_COLOR_FIELD(name) QColor name;
    QUILLON_CONTROL_COLORS(QUILLON_COLOR_FIELD)
#undef QUILLON_COLOR_FIELD
  };
  static Palette light_defaults();
  static Palette dark_defaults();

  static ControlColors* instance();
  // QML obtains the singleton through this, as the constructor is private; both sides then share
  // instance().
  static ControlColors* create(QQmlEngine*, QJSEngine*);

  bool dark() const { return dark_; }
  void apply(const Palette& palette);

 signals:
  void changed();

 private:
  ControlColors();
  bool dark_ = false;
// X(strong) becomes QColor strong_; which is the name the MEMBER property refers to.
#define QUILLON_COLOR_MEMBER(name) QColor name##_;
  QUILLON_CONTROL_COLORS(QUILLON_COLOR_MEMBER)
#undef QUILLON_COLOR_MEMBER
};

}  // namespace quillon::ui
