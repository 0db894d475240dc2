#include "engines/media/transport/owned_zrtp_session.h"

#include <mutex>

namespace quillon::media {
namespace {

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

OwnedZrtpSessionFactory& factory_slot() {
  static OwnedZrtpSessionFactory factory;
  return factory;
}

}  // namespace

bool OwnedZrtpSession::is_zrtp_packet(const uint8_t* data, size_t length) {
  return data != nullptr && length >= 12 && data[0] == 0x10 && data[1] == 0x00 && data[4] == 'Z' &&
         data[5] == 'R' && data[6] == 'T' && data[7] == 'P';
}

void set_owned_zrtp_session_factory(OwnedZrtpSessionFactory factory) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  factory_slot() = std::move(factory);
}

std::unique_ptr<OwnedZrtpSession> make_owned_zrtp_session() {
  OwnedZrtpSessionFactory factory;
  {
    std::lock_guard<std::mutex> lock(factory_mutex());
    factory = factory_slot();
  }
  return factory ? factory() : nullptr;
}

}  // namespace quillon::media
