// The places of the QoS, HTTP SMS, messaging-setup and provider ops in the
// command order. Until those ops are built they answer nothing here, so
// the command goes on and ends as an unknown op.

#include <stdexcept>

#include "sip/simple/simple_command.h"

namespace quillon::sip {

OpReply answer_qos_op(SimpleCommand&) { return std::nullopt; }

OpReply answer_settings_op(SimpleCommand&) { return std::nullopt; }

OpReply answer_http_sms_completion(SimpleCommand&) { return std::nullopt; }

OpReply answer_http_sms_begin(SimpleCommand&) { return std::nullopt; }

std::string provider_path(SimpleCommand&) { throw std::runtime_error("Unknown SIP action"); }

}  // namespace quillon::sip
