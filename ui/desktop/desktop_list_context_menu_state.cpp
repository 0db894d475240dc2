/*
 * Turns a trigger on a list row into a load of its entries, and the answer into a signal that
 * opens the menu. A right click, an enabled long press and the menu keys meet in request(), which
 * lets one load run at a time. A non-empty answer for a row on screen replaces the stored actions,
 * from which the maps for the view are built. The path in such a map comes back through choose(),
 * which looks up the action and runs it; failed loads and failed actions are reported the same
 * way.
 */
#include "ui/desktop/desktop_list_context_menu_state.h"

#include <QTimer>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"

namespace quillon::ui {
namespace {

// Where the keyboard opens the menu, from the row's top-left corner.
constexpr double kKeyboardOffset = 24;

// Builds the paths that at() takes apart again: the first child of entry 2 gets "2/0". An entry
// with children is enabled even without a callback, since it opens a submenu.
QVariantList entry_maps(const DesktopListActions& actions, const QString& prefix) {
  QVariantList out;
  for (size_t i = 0; i < actions.size(); ++i) {
    const DesktopListAction& a = actions[i];
    const QString path = prefix.isEmpty() ? QString::number(i) : prefix + '/' + QString::number(i);
    const bool submenu = !a.children.empty();
    out.push_back(QVariantMap{{"label", QString::fromStdString(ui::tr(a.label))},
                              {"path", path},
                              {"enabled", submenu || static_cast<bool>(a.onSelected)},
                              {"destructive", a.destructive},
                              {"children", entry_maps(a.children, path)}});
  }
  return out;
}

}  // namespace

DesktopListContextMenuState::DesktopListContextMenuState(DesktopListActionsLoader load_actions,
                                                         SnackBarMessenger* messenger, bool open_on_long_press,
                                                         QObject* parent)
    : QObject(parent),
      load_actions_(std::move(load_actions)),
      messenger_(messenger),
      open_on_long_press_(open_on_long_press) {}

DesktopListContextMenuState::~DesktopListContextMenuState() = default;

QVariantList DesktopListContextMenuState::entries() const { return entry_maps(actions_, {}); }

void DesktopListContextMenuState::set_on_screen(bool on_screen) {
  if (on_screen_ == on_screen) return;
  on_screen_ = on_screen;
  emit onScreenChanged();
}

void DesktopListContextMenuState::secondaryClick(double x, double y) { request({x, y}); }

void DesktopListContextMenuState::longPress(double x, double y) {
  if (open_on_long_press_) request({x, y});
}

bool DesktopListContextMenuState::keyPressed(int key, int modifiers, bool auto_repeat) {
  if (auto_repeat) return false;
  const bool shift_f10 = key == Qt::Key_F10 && (modifiers & Qt::ShiftModifier);
  if (key != Qt::Key_Menu && !shift_f10) return false;
  // The key counts as consumed even if the request is dropped because a load is running.
  request({kKeyboardOffset, kKeyboardOffset});
  return true;
}

void DesktopListContextMenuState::request(QPointF at) {
  if (busy_ || !load_actions_) return;
  busy_ = true;
  emit busyChanged();
  std::weak_ptr<int> alive = alive_;
  load_actions_([this, alive, at](Result<DesktopListActions> loaded) {
    // The answer may come after this object is gone, so this test must stay ahead of any use of a
    // member.
    if (alive.expired()) return;
    if (!loaded.ok()) {
      if (on_screen_) report(loaded.error());
    } else if (on_screen_ && !loaded.value().empty()) {
      actions_ = std::move(loaded.value());
      emit entriesChanged();
      // The view builds the menu from the new entries in this frame; it
      // opens in the next, if the row is still there.
      QTimer::singleShot(0, this, [this, at] {
        // Asked again, because the row may have left in between. The timer is bound to this object
        // and dies with it.
        if (on_screen_) emit openRequested(at.x(), at.y());
      });
    }
    // Reached after failures and empty answers too; otherwise each later request would be dropped.
    busy_ = false;
    emit busyChanged();
  });
}

// Walks one level per part: "2/0" is entry 2, then its child 0. Anything not a number or out of
// range gives null. The pointer is good until the next load replaces the entries.
const DesktopListAction* DesktopListContextMenuState::at(const QString& path) const {
  const DesktopListActions* level = &actions_;
  const DesktopListAction* found = nullptr;
  for (const QString& part : path.split('/')) {
    bool number = false;
    const int i = part.toInt(&number);
    if (!number || !level || i < 0 || static_cast<size_t>(i) >= level->size()) return nullptr;
    found = &(*level)[static_cast<size_t>(i)];
    level = &found->children;
  }
  return found;
}

void DesktopListContextMenuState::choose(const QString& path) {
  const DesktopListAction* action = at(path);
  // A submenu's own callback is never used.
  if (!action || !action->children.empty() || !action->onSelected) return;
  std::weak_ptr<int> alive = alive_;
  // A copy: the next opening may replace the entries while this one runs.
  DesktopListAction::Run run = action->onSelected;
  run([this, alive](Status status) {
    if (alive.expired() || status.ok()) return;
    if (on_screen_) report(status.error());
  });
}

void DesktopListContextMenuState::report(const AppError& error) {
  if (!messenger_) return;
  messenger_->show(QString::fromStdString(ui::tr(kListActionFailed, {{"arg0", userFacingError(error)}})));
}

}  // namespace quillon::ui
