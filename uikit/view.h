#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QString;

namespace quillon::uikit {

// The UI view: the main window's Qt Quick scene with the QML engine of
// `app`. The root item that `app` sets fills the window's client area and
// takes the keyboard focus when the window is activated with nothing inside
// the root focused; an item inside it that held the focus keeps it. Lives
// on the GUI thread; the window is created hidden.
class View {
 public:
  View(int width, int height);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  QQuickWindow* window() const { return window_.get(); }
  QQmlEngine* engine() const { return engine_.get(); }

  // Takes ownership of the item; replaces (and destroys) an earlier one.
  void set_root_item(QQuickItem* item);
  QQuickItem* root_item() const { return root_; }

  // Runs once, on the first frame drawn after this call.
  void on_next_frame(std::function<void()> callback);
  // Asks for a frame to be drawn.
  void request_redraw();

  // Writes what the window shows as a PNG file.
  bool grab_png(const QString& path, std::string& error);

 private:
  void fit_root();
  void focus_root_when_unfocused();

  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
  std::vector<std::function<void()>> next_frame_;
};

}  // namespace quillon::uikit
