#pragma once

// What the ICE agent needs of a media transport. The UDP media transport
// implements it; the agent never owns the transport.

#include <cstdint>
#include <string>

#include "engines/media/stun/stun_io.h"

namespace quillon::media {

class IceTransport {
 public:
  virtual ~IceTransport() = default;

  virtual bool is_open() = 0;
  virtual void set_media_send_permitted(bool permitted) = 0;
  virtual int set_remote_endpoint(const std::string& host, uint16_t rtp_port,
                                  uint16_t rtcp_port) = 0;
  virtual int start_media() = 0;

  virtual int enable_ice_answering(const IceAnsweringConfig& config) = 0;
  virtual void disable_ice_answering() = 0;
  virtual int set_ice_answer_role(uint32_t role) = 0;
  virtual void interrupt_ice_checks() = 0;
  // Blocks until an authenticated answer, the last timeout or an interruption.
  virtual int run_ice_check(const IceCheckTransaction& check, IceCheckOutcome* outcome) = 0;
};

}  // namespace quillon::media
