#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantAnimation>
#include <QVariantMap>

#include <array>
#include <chrono>

namespace quillon::ui {

class AppThemeModeController;

// The theme as QML sees it: `Theme` in module "Quillon.Theme" 1.0. Colours of
// the brightness in force, read as `Theme.colors.textPrimary`,
// `Theme.brand.accent`, `Theme.status.danger`, `Theme.scheme.primary`,
// `Theme.call.callColor`, `Theme.sizes.listRowHeight` (the sizes also
// hold the controls' sizes and the text weights, `Theme.sizes.barTitleWeight`). Every map changes
// together (themeChanged) when the brightness or the brand colours change.
class ThemeQml : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY themeChanged)
  Q_PROPERTY(int revision READ revision NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap brand READ brand NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap status READ status NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap scheme READ scheme NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap call READ call NOTIFY themeChanged)
  Q_PROPERTY(QVariantMap sizes READ sizes NOTIFY themeChanged)
  Q_PROPERTY(QString fontFamily READ font_family NOTIFY themeChanged)
  Q_PROPERTY(double buttonRadius READ button_radius CONSTANT)

 public:
  explicit ThemeQml(QObject* parent = nullptr);

  bool dark() const { return dark_; }
  // With a fade, the colours pass from the old brightness's to the new
  // ones over that time (dark itself changes at once); without, at once.
  void set_dark(bool dark, std::chrono::milliseconds fade);
  void set_dark(bool dark) { set_dark(dark, std::chrono::milliseconds(0)); }
  int revision() const;
  QVariantMap colors() const { return colors_; }
  QVariantMap brand() const { return brand_; }
  QVariantMap status() const { return status_; }
  QVariantMap scheme() const { return scheme_; }
  QVariantMap call() const { return call_; }
  QVariantMap sizes() const { return sizes_; }
  QString font_family() const { return font_family_; }
  double button_radius() const { return 12; }

  Q_INVOKABLE QColor presenceColor(const QString& status, bool connected = true) const;
  Q_INVOKABLE QColor xmppConnectionColor(const QString& state, bool enabled = true) const;
  Q_INVOKABLE double dialpadAwareSize(const QString& icon, double size) const;
  // The foreground (near-black or white) that reads best on a colour.
  Q_INVOKABLE QColor foregroundOn(const QColor& surface) const;
  // The colours of a control in one state: `background`, `foreground`,
  // `overlay` (transparent for none), `outline`, `outlineWidth` and
  // `radius` of a named button style ("brand", "neutral", ...; empty for an
  // unknown name); `border`, `label` and `icon` of a text input; `thumb`,
  // `track`, `trackOutline` and `overlay` of a switch.
  Q_INVOKABLE QVariantMap buttonStyle(const QString& name, bool enabled = true, bool pressed = false,
                                      bool hovered = false, bool focused = false) const;
  Q_INVOKABLE QVariantMap inputStyle(bool enabled = true, bool hovered = false, bool focused = false) const;
  Q_INVOKABLE QVariantMap switchStyle(bool selected, bool enabled = true, bool pressed = false, bool hovered = false,
                                      bool focused = false) const;

  // Rebuilds the maps from the current theme data; a fade stops there.
  void refresh();

 signals:
  void themeChanged();

 private:
  void build();
  void show_fade(double t);

  bool dark_ = false;
  QVariantMap colors_, brand_, status_, scheme_, call_, sizes_;
  QVariantAnimation fade_;
  std::array<QVariantMap, 5> fade_from_, fade_to_;
  QString font_family_;
};

QColor to_qcolor(uint32_t argb);

// The process's instance; it follows AppThemeColors.
ThemeQml& theme_qml();
// Registers `Theme` (the instance above) in "Quillon.Theme" 1.0.
void register_theme_qml();

}  // namespace quillon::ui
