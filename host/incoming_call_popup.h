#pragma once

// The incoming-call popup: a small dark window on top of the others in
// the bottom-right corner of the main window's screen, one per ringing
// call, that never takes the focus when it is shown. Widgets live on the
// GUI thread; the host thread steers them through PopupHost's handles.

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/alert_platform.h"

namespace quillon::host {

inline constexpr int kPopupWidth = 360;
inline constexpr int kPopupHeight = 224;

// Where the popup of a slot goes in a work area (logical pixels): up the
// right edge 236 apart, then a column further left.
QPoint popup_position(const QRect& work_area, int slot);

struct PopupButtonSpec {
  int id;
  const char* accessible_name;
  int x, y, diameter;
  unsigned fill;  // ARGB
  const char* image;  // empty for the dismiss cross
};
std::vector<PopupButtonSpec> popup_buttons(bool video);

// "<number>  ·  <call type>" when the number differs from the name.
QString popup_subtitle(const QString& display_name, const QString& number, bool video);

class IncomingCallPopupWindow : public QWidget {
 public:
  IncomingCallPopupWindow(QWindow* owner, const QString& display_name, const QString& number, bool video,
                          const QString& images_folder, std::function<void(const std::string&)> choice);

  void reposition(int slot);
  void dismiss();
  bool dismissed() const { return dismissed_; }
  int slot() const { return slot_; }
  QAbstractButton* button(int id) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take_focus();
  void follow_screen(QScreen* screen);
  void work_area_changed();
  void on_command(int id);

  QPointer<QWindow> owner_;
  QString display_name_;
  QString number_;
  bool video_;
  QImage logo_;
  std::function<void(const std::string&)> choice_;
  std::vector<QAbstractButton*> buttons_;  // in tab order
  bool dismissed_ = false;
  bool placed_ = false;
  int slot_ = 0;
};

// Owns the popup windows on the GUI thread; its maker, called on the host
// thread, gives handles that queue their work to it. It must outlive
// every handle, and is destroyed on the GUI thread.
class PopupHost : public QObject {
 public:
  PopupHost(QWindow* owner, QString images_folder);
  ~PopupHost() override;

  MakeCallPopup maker();
  // GUI thread: the windows that exist, oldest first.
  std::vector<IncomingCallPopupWindow*> windows() const;

 private:
  struct Slot;
  QPointer<QWindow> owner_;
  QString images_folder_;
  std::set<std::shared_ptr<Slot>> slots_;
};

}  // namespace quillon::host
