#pragma once

// The shared SIP snapshot stream for one view (a badge, the contact
// switches): listening while it lives, the last snapshot as a property.

#include <QObject>
#include <QVariantMap>

#include <memory>

#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {

class SipPresenceFeed : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap snapshot READ snapshot NOTIFY snapshotChanged)
  Q_PROPERTY(bool received READ received NOTIFY snapshotChanged)

 public:
  explicit SipPresenceFeed(uikit::UiChannel& channel, QObject* parent = nullptr);
  QVariantMap snapshot() const { return snapshot_; }
  bool received() const { return received_; }
  const nlohmann::json& json() const { return json_; }
  Q_INVOKABLE void refresh() { service_.refresh(); }
  SipSimpleService& service() { return service_; }

 signals:
  void snapshotChanged();

 private:
  SipSimpleService service_;
  QVariantMap snapshot_;
  nlohmann::json json_ = nlohmann::json::object();
  bool received_ = false;
  std::unique_ptr<SipSimpleService::Subscription> subscription_;
};

}  // namespace quillon::ui
