/*
 * Queues work on the application object's event loop, so post_to_ui returns before it runs.
 */
#include "ui/platform/async.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillon::ui {

void post_to_ui(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace quillon::ui
