#include "ui/messaging/sip/sip_presence_feed.h"

#include "ui/messaging/sip/sip_variant.h"

namespace quillon::ui {

SipPresenceFeed::SipPresenceFeed(uikit::UiChannel& channel, QObject* parent) : QObject(parent), service_(channel) {
  // The subscription goes with this object, so the listener never outlives it.
  subscription_ = service_.listen([this](const nlohmann::json& snapshot) {
    json_ = snapshot;
    snapshot_ = json_to_qvariant(snapshot).toMap();
    received_ = true;
    emit snapshotChanged();
  });
}

}  // namespace quillon::ui
