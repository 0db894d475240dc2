#include "ui/settings/provisioning_service.h"

#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include "ui/platform/channel_call.h"

namespace quillon::ui {

void ProvisioningService::refreshPublishedSettings(std::function<void(Result<ProvisioningRefreshResult>)> done) {
  const int generation = refresh_generation_;
  QTimer::singleShot(0, this, [this, generation, done = std::move(done)] {
    done(generation == refresh_generation_ ? ProvisioningRefreshResult::kUnchanged
                                           : ProvisioningRefreshResult::kDeferred);
  });
}

void ProvisioningService::reportRefreshFailure(const AppError& error, std::function<void()> done) {
  const std::string text = error.code == "provisioning" ? error.message : kRefreshFailureText;
  call_method(channel_, "provisioningRefreshFailure", uikit::Value(text),
              [text, done = std::move(done)](Result<uikit::Value> reply) {
                if (!reply.ok()) qDebug("%s", text.c_str());
                if (done) done();
              });
}

void ProvisioningService::appearancePolicy(const std::string&, std::function<void(std::optional<std::string>)> done) {
  QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
}

void ProvisioningService::takePendingLink(std::function<void(Result<std::optional<std::string>>)> done) {
  call_method(channel_, "takePendingProvisioningLink", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    const auto* text = reply.value().get_if<std::string>();
    done(text ? std::optional<std::string>(*text) : std::nullopt);
  });
}

}  // namespace quillon::ui
