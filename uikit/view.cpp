#include "uikit/view.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace quillon::uikit {
namespace {

// Whole-program tests read from standard output which item holds the keys
// before they type.
bool trace_focus() {
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  return on;
}

}  // namespace

View::View(int width, int height) : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>()) {
  window_->resize(width, height);
  QObject::connect(window_.get(), &QWindow::widthChanged, window_.get(), [this] { fit_root(); });
  QObject::connect(window_.get(), &QWindow::heightChanged, window_.get(), [this] { fit_root(); });
  QObject::connect(window_.get(), &QWindow::activeChanged, window_.get(), [this] { focus_root_when_unfocused(); });
  if (trace_focus()) {
    const auto log_focus = [this] {
      const QQuickItem* item = window_->activeFocusItem();
      const QString name = !item ? QStringLiteral("none")
                           : item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                          : item->objectName();
      std::printf("QV_FOCUS item=%s active=%d\n", qPrintable(name), window_->isActive() ? 1 : 0);
      std::fflush(stdout);
    };
    QObject::connect(window_.get(), &QQuickWindow::activeFocusItemChanged, window_.get(), log_focus);
    QObject::connect(window_.get(), &QWindow::activeChanged, window_.get(), log_focus);
  }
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
  focus_root_when_unfocused();
}

// The scene gets its focus back by itself when the window is activated
// again: the field the user was typing in keeps it. Only a scene where
// nothing inside the root holds the focus hands it to the root.
void View::focus_root_when_unfocused() {
  if (!root_ || !window_->isActive()) return;
  QQuickItem* focused = window_->activeFocusItem();
  if (focused && (focused == root_ || root_->isAncestorOf(focused))) return;
  root_->forceActiveFocus(Qt::ActiveWindowFocusReason);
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
