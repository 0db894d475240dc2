// Call control cost: an incoming INVITE to its 180 (screening, dialog,
// call entry), and one response offered to six calls.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "sip/calls/call_control.h"
#include "sip/calls/registration_session.h"
#include "sip/core/builders.h"
#include "sip/core/message_parser.h"
#include "tests/calls/scripted_media.h"

namespace {

using namespace quillon::sip;

const char kInvite[] =
    "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-b1\r\n"
    "From: \"Bob\" <sip:bob@127.0.0.1>;tag=r1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: bench-1\r\n"
    "CSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1:5999>\r\nRecord-Route: <sip:127.0.0.1:5998;lr>\r\n"
    "Content-Type: application/sdp\r\nContent-Length: 118\r\n\r\n"
    "v=0\r\no=- 5 5 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// What both benchmarks need before timing starts: a flow, an account, a scripted media factory and
// the INVITE. script is declared before context, so it is destroyed after the context that holds
// its factory.
struct Bench {
  Bench() {
    // The final 0 keeps a value that the environment already has.
    setenv("LOCALAPPDATA", "/tmp", 0);
    std::atomic<bool> cancel{false};
    std::string error;
    flow.connect_service("127.0.0.1", 9, "UDP", "", 0, false, cancel, error);
    account.username = "alice";
    account.domain = "127.0.0.1";
    account.transport = "UDP";
    context.make_media = scripted_media_factory(script);
    parse_single_datagram(std::string_view(kInvite), invite, error);
  }
  SipFlow flow;
  quillon::storage::SipAccount account;
  ScriptedMediaScript script;
  CallControlContext context;
  Message invite;
  // Does nothing, so the timings hold call control and not the work of a listener.
  CallStateCallback state = [](int, int, const std::string&, const std::string&) {};
};

void BM_IncomingInviteToRinging(benchmark::State& s) {
  Bench b;
  std::string error;
  for (auto _ : s) {
    CallRuntimes calls;
    // The same INVITE, with the same branch and Call-ID, comes round in each iteration. Without
    // clearing both containers and starting from a fresh CallRuntimes, an iteration would meet
    // what the one before it left behind. This cleaning is timed with the rest.
    b.flow.server_transactions.clear();
    b.flow.server_transaction_call_ids.clear();
    handle_incoming_request(b.context, b.flow, b.invite, b.account, calls, b.state, error);
    // Inside the loop, so that work the handler put off is part of the measured cost.
    calls.run_pending_actions();
    benchmark::DoNotOptimize(calls.entries.size());
  }
}
BENCHMARK(BM_IncomingInviteToRinging);

void BM_ResponseOverSixCalls(benchmark::State& s) {
  Bench b;
  std::string error;
  CallRuntimes calls;
  CallControlHooks hooks = make_call_control_hooks(b.context.make_media);
  // Dials bob0 to bob5 before the timing starts, through the same flow and account.
  for (int i = 0; i < 6; ++i) {
    CallCommand dial;
    dial.type = 0;
    dial.call_id = "bob" + std::to_string(i);
    run_multi_call_command(b.context, b.flow, dial, b.account, calls, b.state, error);
  }
  // A provisional response for the last call: every call looks at it.
  Message ringing = make_response(calls.entries.back()->client_dialog->last_invite, 180, "Ringing", "t1");
  ringing.headers.push_back({"Contact", "<sip:bob@127.0.0.1:5999>"});
  // The calls are kept between iterations, so from the second one on this measures a 180 that has
  // already been delivered, not the first change to ringing.
  for (auto _ : s) {
    dispatch_response(b.flow, ringing, b.account, calls, b.state, hooks, error);
    benchmark::DoNotOptimize(calls.entries.size());
  }
}
BENCHMARK(BM_ResponseOverSixCalls);

}  // namespace
