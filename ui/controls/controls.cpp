/*
 * Exposes the control rules to QML through one process-wide object, converting between Qt and
 * standard strings on the way. Text for the user passes through a replaceable translation
 * function, held apart from the object and shared by the static and the QML-facing calls. Action
 * errors go through it too, before they reach the messenger.
 */
#include "ui/controls/controls.h"

#include <QQmlEngine>

#include "ui/controls/action_accessibility.h"
#include "ui/controls/control_rules.h"
#include "ui/controls/snack_bar_messenger.h"

namespace quillon::ui {
namespace {
// Built on first use, so it can be set before any Controls object exists.
std::function<QString(const QString&)>& translator() {
  static std::function<QString(const QString&)> translate;
  return translate;
}
}  // namespace

Controls* Controls::instance() {
  static Controls* controls = new Controls();
  return controls;
}

Controls* Controls::create(QQmlEngine*, QJSEngine*) {
  // The engine would otherwise own and delete the object it gets here, although instance() goes on
  // handing out the same pointer.
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

void Controls::set_translator(std::function<QString(const QString&)> translate) {
  translator() = std::move(translate);
}

QString Controls::translate(const QString& key) { return translator() ? translator()(key) : key; }

QString Controls::initials(const QString& name) const {
  return QString::fromStdString(contact_initials(name.toStdString()));
}

double Controls::avatarRadius(double radius) const { return avatar_metrics(radius, 0).radius; }

double Controls::avatarInitialsSize(double radius, double size) const {
  return avatar_metrics(radius, size).initials_size;
}

QString Controls::badgeText(qint64 count, bool showWhenZero) const {
  return QString::fromStdString(unread_badge(count, showWhenZero).text);
}

bool Controls::badgeVisible(qint64 count, bool showWhenZero) const {
  return unread_badge(count, showWhenZero).visible;
}

void Controls::showActionError(SnackBarMessenger* messenger, const QString& message) const {
  if (!messenger) return;
  messenger->removeCurrent();
  messenger->show(translate(message));
}

}  // namespace quillon::ui

namespace quillon::ui {
void Controls::adoptAction(QObject* item) const { adopt_accessible_action(item); }
}  // namespace quillon::ui
