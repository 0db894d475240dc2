#pragma once

// Test helpers: requests built by hand (the REGISTER builder lives with call
// control) and one blocking exchange over a flow.

#include <chrono>
#include <optional>
#include <string>

#include "sip/core/message.h"
#include "sip/core/message_parser.h"
#include "sip/transport/sip_flow.h"

namespace quillon::testing {

struct RequestFields {
  std::string method = "REGISTER";
  std::string request_uri = "sip:127.0.0.1";
  std::string user = "alice";
  std::string domain = "127.0.0.1";
  std::string call_id;
  std::string from_tag;
  uint32_t cseq = 1;
  std::string transport = "UDP";
};

sip::Message build_request(sip::SipFlow& flow, const RequestFields& fields);

// Sends the request and waits for its final response, running the filter on
// everything that arrives. False with `error` on a transport failure or when
// no final response came within `timeout`.
bool exchange(sip::SipFlow& flow, sip::MessageStreamParser& parser, const sip::Message& request,
              sip::Message& response, std::string& error,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace quillon::testing
