#include "host/outlook_channel.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "platform/settings_store.h"

namespace quillon::host {

OutlookChannel::OutlookChannel(uikit::NativeEnd& end, Operations operations, OfficePipeServer::Options server)
    : operations_(std::move(operations)), server_(std::move(server)) {
  channel_ = std::make_unique<uikit::NativeChannel>(end, uikit::kOutlookChannel);
  channel_->set_method_call_handler(
      [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result) {
        handle(call, std::move(result));
      });
}

OutlookChannel::~OutlookChannel() {
  channel_->set_method_call_handler({});
  server_.stop();
  channel_.reset();
}

OutlookChannel::Operations OutlookChannel::system_operations() {
  Operations ops;
  ops.companion_installed = [] {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"),
                 QStringLiteral("x-scheme-handler/brevant-office-settings")});
    if (!query.waitForFinished(10000)) {
      query.kill();
      query.waitForFinished();
      return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
  };
  ops.open_settings = [] { return QDesktopServices::openUrl(QUrl(QStringLiteral("brevant-office-settings:"))); };
  ops.integration_enabled = [] {
    return platform::SettingsStore().read_dword("Software\\Quillon\\OfficeIntegration", "Brevant") == 1u;
  };
  return ops;
}

void OutlookChannel::handle(const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> result) {
  const std::string& m = call.method;
  if (m == "status") {
    result->success(uikit::Value(uikit::ValueMap{{"installed", operations_.companion_installed()},
                                                 {"enabled", operations_.integration_enabled()}}));
  } else if (m == "openSettings") {
    // Without a registered handler the link would open nothing.
    if (operations_.companion_installed() && operations_.open_settings()) {
      result->success();
    } else {
      result->error("office_not_installed", "Install the Outlook Integration companion first.");
    }
  } else if (m == "isEnabled") {
    const bool enabled = operations_.integration_enabled();
    if (!enabled) server_.stop();
    result->success(uikit::Value(enabled));
  } else if (m == "publish") {
    const auto* text = call.arguments.get_if<std::string>();
    if (!text || text->size() > kMaxOfficeSnapshot || !operations_.integration_enabled()) {
      server_.stop();
      result->error("outlook_disabled", "Office integration is disabled or the snapshot is too large.");
    } else if (server_.publish(*text)) {
      result->success();
    } else {
      result->error("outlook_unavailable", "Unable to publish Office state.");
    }
  } else if (m == "clear") {
    server_.stop();
    result->success();
  } else {
    result->not_implemented();
  }
}

}  // namespace quillon::host
