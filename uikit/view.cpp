#include "uikit/view.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillon::uikit {

View::View(int width, int height) : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>()) {
  window_->resize(width, height);
  QObject::connect(window_.get(), &QWindow::widthChanged, window_.get(), [this] { fit_root(); });
  QObject::connect(window_.get(), &QWindow::heightChanged, window_.get(), [this] { fit_root(); });
  QObject::connect(window_.get(), &QWindow::activeChanged, window_.get(), [this] {
    if (window_->isActive() && root_) root_->forceActiveFocus(Qt::ActiveWindowFocusReason);
  });
  // Queued, so the callbacks run after the frame is on screen and may
  // themselves ask for the next one.
  QObject::connect(
      window_.get(), &QQuickWindow::frameSwapped, window_.get(),
      [this] {
        auto callbacks = std::move(next_frame_);
        next_frame_.clear();
        for (auto& callback : callbacks) callback();
      },
      Qt::QueuedConnection);
}

View::~View() {
  next_frame_.clear();
  // Items go before the window that draws them and the engine that made them.
  delete root_;
  root_ = nullptr;
  window_.reset();
  engine_.reset();
}

void View::set_root_item(QQuickItem* item) {
  if (item == root_) return;
  delete root_;
  root_ = item;
  if (!root_) return;
  QQmlEngine::setObjectOwnership(root_, QQmlEngine::CppOwnership);
  root_->setParentItem(window_->contentItem());
  fit_root();
  if (window_->isActive()) root_->forceActiveFocus(Qt::ActiveWindowFocusReason);
}

void View::on_next_frame(std::function<void()> callback) { next_frame_.push_back(std::move(callback)); }

void View::request_redraw() { window_->update(); }

void View::fit_root() {
  if (root_) root_->setSize(QSizeF(window_->width(), window_->height()));
}

bool View::grab_png(const QString& path, std::string& error) {
  const QImage image = window_->grabWindow();
  if (image.isNull()) {
    error = "The window could not be grabbed.";
    return false;
  }
  if (!image.save(path, "PNG")) {
    error = "The picture could not be saved to " + path.toStdString() + ".";
    return false;
  }
  return true;
}

}  // namespace quillon::uikit
