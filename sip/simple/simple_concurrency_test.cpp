#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

// Stand-in registration sessions attach, take, post and end while the UI
// thread runs commands; run under ThreadSanitizer it also shows the lock
// order holds.
TEST_F(SimpleStoreTest, CommandsRunWhileSessionsAttachTakePostAndEnd) {
  enable_presence();
  exec("INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,Domain,Transport,SipPort,AccountEnabled,Config) "
       "VALUES(2,8,'1002','secret-pw','pbx.example','UDP',5060,1,0),(3,9,'1003','secret-pw','pbx.example','UDP',"
       "5060,1,0);"
       "INSERT INTO PersonModels(Id,FirstName,ContactIdentifier,PresenceEnabled) VALUES(1,'Ann','a',1);"
       "INSERT INTO PersonDetail(PersonModelId,Detail,DetailType) VALUES(1,'200',0)");
  const std::vector<int32_t> profiles = {7, 8, 9};
  std::vector<storage::SipAccount> accounts;
  for (int32_t profile : profiles) accounts.push_back(account(profile));
  SimpleStore& s = store();
  std::atomic<bool> done{false};
  std::atomic<int> attached{0};
  std::vector<std::thread> sessions;
  for (const storage::SipAccount& a : accounts) {
    sessions.emplace_back([&s, &done, &attached, a] {
      // Sessions come and go for as long as the commands run, each a few
      // passes long; every event is a write of its own, and the store
      // drains them all at the end.
      for (int session = 0; !done; ++session) {
        s.attach_session(a);
        if (session == 0) ++attached;
        s.post_event(a.profile_id, event("message", "sip:bob@pbx.example", "in", "", 200));
        for (int pass = 0; pass < 20 && !done; ++pass) {
          while (std::optional<SimpleEvent> action = s.take_action(a.profile_id)) {
            if (action->kind == "message") {
              s.post_event(a.profile_id, event("delivery", action->uri, "Sent", action->wire_id, 200));
            } else if (action->kind == "watch") {
              s.post_event(a.profile_id, event("presence", action->uri, "Available", "", 200));
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        s.fail_pending_messages(a.profile_id);
      }
    });
  }
  // However late the session threads start, the commands overlap them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (attached < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int sent = 0;
  for (int i = 0; i < 90 || (sent == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    const std::string profile = std::to_string(profiles[i % 3]);
    const std::string reply = cmd(R"({"op":"send","uri":"bob","text":"m","profileId":)" + profile + "}");
    sent += reply.starts_with(R"({"id":)");
    EXPECT_TRUE(reply.starts_with(R"({"id":)") || reply == R"({"error":"The SIP account is not registered"})")
        << reply;
    cmd(R"({"op":"snapshot","profileId":)" + profile + "}");
    cmd(R"({"op":"messages","uri":"bob","profileId":)" + profile + "}");
    if (i % 10 == 0) cmd(R"({"op":"presence","state":2})");
  }
  done = true;
  for (std::thread& session : sessions) session.join();
  // One more session each: a message that slipped into a detached queue
  // fails at its attach; the end fails what is left.
  for (const storage::SipAccount& a : accounts) {
    s.attach_session(a);
    s.fail_pending_messages(a.profile_id);
  }
  store_.reset();  // stores every event first
  EXPECT_GT(sent, 0);
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE Outgoing=1"), std::to_string(sent));
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages WHERE Outgoing=1 AND Status NOT IN (200,408)"), "0");
}

}  // namespace
}  // namespace quillon::sip::testing
