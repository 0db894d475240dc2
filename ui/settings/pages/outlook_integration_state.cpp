/*
 * Asks the Outlook channel for the companion's status and keeps the answer as two flags, a loading
 * flag and a message. start() hooks the lifecycle and does the first read, each resume reads
 * again, and dispose() ends both. Replies come later, so the reply callbacks check the QPointer
 * and disposed_ before they touch the object.
 */
#include "ui/settings/pages/outlook_integration_state.h"

#include <QDebug>
#include <QPointer>

#include "ui/platform/channel_call.h"

namespace quillon::ui {

OutlookIntegrationState::OutlookIntegrationState(uikit::UiChannel* outlook, AppLifecycleSource& lifecycle,
                                                 QObject* parent)
    : QObject(parent), outlook_(outlook), lifecycle_(lifecycle) {}

QString OutlookIntegrationState::state_text() const {
  if (installed_ && enabled_) return QStringLiteral("Integration enabled");
  if (installed_) return QStringLiteral("Companion installed; integration disabled");
  return QStringLiteral(
      "Install the Quillon Outlook Integration companion supplied with your Windows download, then refresh.");
}

void OutlookIntegrationState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  connect(&lifecycle_, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
    if (state == AppLifecycle::kResumed) refresh();
  });
  refresh();
}

void OutlookIntegrationState::dispose() {
  // Disconnecting stops further reads on resume; the flag is needed as well, because a reply
  // already on its way is not cancelled and must be dropped.
  disposed_ = true;
  disconnect(&lifecycle_, nullptr, this, nullptr);
}

void OutlookIntegrationState::refresh() {
  if (disposed_) return;
  auto fail = [this] {
    loading_ = false;
    message_ = QStringLiteral("Unable to check Outlook integration.");
    emit changed();
  };
  // Without a channel the failure is reported at once, before refresh() returns. The installed and
  // enabled flags keep their last values on failure.
  if (!outlook_) return fail();
  call_method(*outlook_, "status", {}, [guard = QPointer(this), fail](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_) return;
    const auto* map = reply.ok() ? reply.value().get_if<uikit::Value::Map>() : nullptr;
    // fail holds a plain this, so it may run only after the guard check above.
    if (!map) return fail();
    // A missing or non-bool value is false.
    auto flag = [map](const char* key) {
      const uikit::Value* value = map->find(key);
      return value && value->get_if<bool>() && *value->get_if<bool>();
    };
    guard->installed_ = flag("installed");
    guard->enabled_ = flag("enabled");
    guard->loading_ = false;
    guard->message_.clear();
    emit guard->changed();
  });
}

void OutlookIntegrationState::configure() {
  if (disposed_ || !installed_ || !outlook_) return;
  call_method(*outlook_, "openSettings", {}, [guard = QPointer(this)](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_ || reply.ok()) return;
    // Only a platform error is shown on the page; other kinds go to the debug log.
    if (reply.error().kind != AppError::Kind::kPlatform) {
      qDebug().noquote() << "openSettings:" << QString::fromStdString(reply.error().message);
      return;
    }
    guard->message_ = QString::fromStdString(reply.error().message);
    emit guard->changed();
  });
}

}  // namespace quillon::ui
