// Messages fed to call control while calls ring, are answered, wait for a
// PRACK and are being dialled. The input is split at NUL bytes; each piece
// that parses as a SIP datagram is handed in as a request or a response.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sip/calls/call_control.h"
#include "sip/calls/registration_session.h"
#include "sip/core/message_parser.h"
#include "tests/calls/scripted_media.h"

namespace {

using namespace quillon::sip;

const char kRinging[] =
    "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-f1\r\n"
    "From: <sip:bob@127.0.0.1>;tag=r1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: f1\r\nCSeq: 1 INVITE\r\n"
    "Contact: <sip:bob@127.0.0.1:5999>\r\nContent-Length: 0\r\n\r\n";
const char kReliable[] =
    "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-f2\r\n"
    "From: <sip:bob@127.0.0.1>;tag=r2\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: f2\r\nCSeq: 1 INVITE\r\n"
    "Contact: <sip:bob@127.0.0.1:5999>\r\nRequire: 100rel\r\nContent-Length: 0\r\n\r\n";

struct World {
  World() {
    setenv("LOCALAPPDATA", "/tmp", 0);
    std::atomic<bool> cancel{false};
    std::string error;
    // The discard port: what call control writes goes nowhere.
    flow.connect_service("127.0.0.1", 9, "UDP", "", 0, false, cancel, error);
    account.username = "alice";
    account.domain = "127.0.0.1";
    account.transport = "UDP";
    context.make_media = scripted_media_factory(script);
  }
  SipFlow flow;
  quillon::storage::SipAccount account;
  ScriptedMediaScript script;
  CallControlContext context;
};

bool parse(const uint8_t* data, size_t size, Message& out) {
  std::string error;
  return parse_single_datagram(data, size, out, error, transport_parser_limits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  CallRuntimes calls;
  const CallStateCallback state = [](int, int, const std::string&, const std::string&) {};
  CallControlHooks hooks = make_call_control_hooks(world.context.make_media);
  std::string error;
  world.flow.server_transactions.clear();
  world.flow.server_transaction_call_ids.clear();
  world.flow.client_transactions.clear();
  for (const char* text : {kRinging, kReliable}) {
    Message m;
    std::string ignored;
    if (parse_single_datagram(std::string_view(text), m, ignored, transport_parser_limits())) {
      handle_incoming_request(world.context, world.flow, m, world.account, calls, state, error);
    }
  }
  CallCommand answer;
  answer.type = 1;
  answer.call_id = "f1";
  run_multi_call_command(world.context, world.flow, answer, world.account, calls, state, error);
  CallCommand dial;
  dial.type = 0;
  dial.call_id = "carol";
  run_multi_call_command(world.context, world.flow, dial, world.account, calls, state, error);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i != size && data[i] != 0) continue;
    Message m;
    if (i > start && parse(data + start, i - start, m)) {
      if (m.is_request) {
        handle_incoming_request(world.context, world.flow, m, world.account, calls, state, error);
      } else {
        dispatch_response(world.flow, m, world.account, calls, state, hooks, error);
      }
      calls.run_pending_actions();
      run_per_call_timers(world.context, world.flow, world.account, calls, state, error);
    }
    start = i + 1;
  }
  calls.fail_all(state, "done");
  return 0;
}
