#pragma once

#include <QEvent>

#include "uikit/messenger.h"

namespace quillon::uikit {

// A packet on its way to an end's thread.
class PacketEvent : public QEvent {
 public:
  explicit PacketEvent(Packet packet) : QEvent(type()), packet(std::move(packet)) {}
  static QEvent::Type type();

  Packet packet;
};

}  // namespace quillon::uikit
