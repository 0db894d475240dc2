#pragma once

// The context menu of a list row: opened by a right click, a long press
// (when the list wants it) or the keyboard, with entries the list works out
// only when the menu opens. The row's QML draws the menu this state asks for.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

// One menu entry (a value).
struct DesktopListAction {
  using Run = std::function<void(std::function<void(Status)> done)>;

  std::string label;  // English; translated when shown
  Run onSelected;     // none: the entry is disabled
  // Not empty: the entry opens a submenu and onSelected is never used.
  std::vector<DesktopListAction> children;
  bool destructive = false;  // drawn in the error colour
};

using DesktopListActions = std::vector<DesktopListAction>;
using DesktopListActionsLoader = std::function<void(std::function<void(Result<DesktopListActions>)> done)>;

inline constexpr char kListActionFailed[] = "Unable to complete action: {arg0}";

class DesktopListContextMenuState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool openOnLongPress READ open_on_long_press CONSTANT)
  // The entries of the last opening, as the view draws them: maps of
  // `label` (translated), `path`, `enabled`, `destructive` and `children`.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  // Whether the row is on screen; the view sets it.
  Q_PROPERTY(bool onScreen READ on_screen WRITE set_on_screen NOTIFY onScreenChanged)

 public:
  // messenger: where failures are shown (may be null).
  DesktopListContextMenuState(DesktopListActionsLoader load_actions, SnackBarMessenger* messenger,
                         bool open_on_long_press, QObject* parent = nullptr);
  ~DesktopListContextMenuState() override;

  bool busy() const { return busy_; }
  bool open_on_long_press() const { return open_on_long_press_; }
  QVariantList entries() const;
  const DesktopListActions& actions() const { return actions_; }
  bool on_screen() const { return on_screen_; }
  void set_on_screen(bool on_screen);

  // Triggers, in the row's coordinates. The key handler answers whether the
  // key is consumed.
  Q_INVOKABLE void secondaryClick(double x, double y);
  Q_INVOKABLE void longPress(double x, double y);
  Q_INVOKABLE bool keyPressed(int key, int modifiers, bool auto_repeat);
  // An opening request: dropped while a load runs.
  void request(QPointF at);

  // The item at `path` ("2" or "2/0") was chosen; the view has closed the menu.
  Q_INVOKABLE void choose(const QString& path);

 signals:
  void busyChanged();
  void entriesChanged();
  void onScreenChanged();
  // Open the menu at this point of the row (after the frame with the entries).
  void openRequested(double x, double y);

 private:
  void report(const AppError& error);
  const DesktopListAction* at(const QString& path) const;

  DesktopListActionsLoader load_actions_;
  SnackBarMessenger* messenger_;
  bool open_on_long_press_;
  bool busy_ = false;
  bool on_screen_ = false;
  DesktopListActions actions_;
  // Dropped with this object: answers arriving later find it gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillon::ui
