// The busy lamp of a call between two baresip peers through kamailio,
// whose dialog module publishes the caller's dialogs to its presence
// server: idle before the call, ringing, on the phone, and idle again.

#include <gtest/gtest.h>

#include "sip/calls/call_control.h"
#include "sip/core/headers.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/sip_simple/simple_peer_fixture.h"

namespace quillon::testing {
namespace {

TEST(BaresipBusyLamp, AWatchIsIdleThenACallShowsRingingOnThePhoneAndIdle) {
  KamailioConfig config;
  config.tls = false;
  config.presence = true;
  config.users.push_back({"carol", "carolpw"});
  Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  BaresipConfig caller_config;
  caller_config.user = "alice";
  caller_config.password = "alicepw";
  caller_config.registrar_port = kamailio.udp_port();
  BaresipConfig callee_config;
  callee_config.user = "carol";
  callee_config.password = "carolpw";
  callee_config.registrar_port = kamailio.udp_port();
  callee_config.auto_answer = false;
  Baresip caller(caller_config);
  Baresip callee(callee_config);
  ASSERT_TRUE(caller.start(error, 60s)) << error;
  ASSERT_TRUE(callee.start(error, 60s)) << error;

  storage::SipAccount bob;
  bob.profile_id = 2;
  bob.username = "bob";
  bob.auth_user = "bob";
  bob.password = "bobpw";
  bob.domain = "127.0.0.1";
  bob.transport = "UDP";
  bob.sip_port = kamailio.udp_port();
  bob.reg_expiry = 300;
  ScriptedRuntime runtime;
  runtime.queue({"watch", "alice", "dialog", "", 0, "text/plain"});
  SessionRunner run(bob);
  run.simple_runtime = &runtime;
  run.hooks = sip::make_call_control_hooks({});
  run.hooks.make_simple_session = [](sip::SipFlow& flow, const storage::SipAccount& account,
                                     sip::SimpleSession::EventFunction on_event) {
    return std::make_unique<sip::SimpleSession>(flow, account, std::move(on_event));
  };
  run.start();
  ASSERT_TRUE(run.wait_state(4, 60s, "Registered")) << run.error;
  ASSERT_TRUE(eventually([&] {
    for (const sip::Message& r : run.received()) {
      if (!r.is_request && r.status == 200 && sip::header_value(r, "CSeq").find("SUBSCRIBE") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << kamailio.log_text();
  // Before any call kamailio tells a terminated dialog: the lamp is idle.
  ASSERT_TRUE(eventually([&] { return runtime.has("dialog:Idle:200"); }))
      << ::testing::PrintToString(runtime.events()) << kamailio.log_text();

  // On a loaded machine kamailio can publish the caller's new dialog and
  // never its early state (seen: a "Trying" document and nothing after it).
  // The lamp must ring for one of two calls; the first is given 20 s.
  bool ringing = false;
  for (int attempt = 0; attempt < 2 && !ringing; ++attempt) {
    if (attempt > 0) {
      ASSERT_TRUE(caller.command("hangup", "", error)) << error;
    }
    ASSERT_TRUE(caller.command("dial", "sip:carol@127.0.0.1", error)) << error;
    ringing = eventually([&] { return runtime.has("dialog:Ringing:200"); }, attempt == 0 ? 20s : 60s);
  }
  ASSERT_TRUE(ringing) << ::testing::PrintToString(runtime.events()) << kamailio.log_text();
  ASSERT_TRUE(callee.command("accept", "", error)) << error;
  ASSERT_TRUE(eventually([&] { return runtime.has("dialog:On The Phone:200"); }))
      << ::testing::PrintToString(runtime.events()) << callee.log_text();
  ASSERT_TRUE(caller.command("hangup", "", error)) << error;
  ASSERT_TRUE(eventually([&] {
    auto events = runtime.events();
    return !events.empty() && events.back() == "dialog:Idle:200";
  })) << ::testing::PrintToString(runtime.events());
  run.stop_and_join();
  EXPECT_TRUE(run.result) << run.error;
}

}  // namespace
}  // namespace quillon::testing
