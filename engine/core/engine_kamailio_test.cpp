// The engine against kamailio on 127.0.0.1: three stored accounts, the
// active-account switch, reload and stop_registrations with the registrar
// up and down, a session that never acknowledges, the removal of a
// disabled account's binding, and a stop during a TLS handshake that never
// finishes.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/bindings/binding_store.h"
#include "engine/core/engine_test_util.h"
#include "platform/tls_trust.h"
#include "storage/account_loader.h"
#include "tests/peers/kamailio.h"
#include "tests/registration/session_runner.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;
using quillon::testing::Kamailio;
using quillon::testing::KamailioConfig;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class EngineKamailio : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
    config_.tls = false;
    kamailio_ = std::make_unique<Kamailio>(config_);
    std::string error;
    ASSERT_TRUE(kamailio_->start(error)) << error;
    config_ = kamailio_->config();
    folder_.prepare(true);
  }
  void TearDown() override {
    engine_.reset();
    if (kamailio_) kamailio_->stop();
  }

  int64_t add(const std::string& user) { return folder_.add_account(user, user + "pw", kamailio_->udp_port(), "UDP"); }

  size_t contacts(const std::string& user) {
    std::vector<std::string> list;
    std::string error;
    if (!quillon::testing::query_contacts(kamailio_->udp_port(), user, user + "pw", list, error)) return 99;
    return list.size();
  }

  void start_engine() {
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    ASSERT_EQ(qv_engine_use_stored_accounts(engine_.get()), 0);
    ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  }

  bool all_registered(size_t count) {
    return eventually([&] {
      auto json = nlohmann::json::parse(snapshot(engine_.get()));
      if (!json.contains("accounts") || json["accounts"].size() != count) return false;
      for (auto& a : json["accounts"]) {
        if (a["state"] != 4 || a["statusCode"] != 200) return false;
      }
      return true;
    });
  }

  KamailioConfig config_;
  std::unique_ptr<Kamailio> kamailio_;
  EngineFolder folder_;
  EnginePtr engine_;
};

TEST_F(EngineKamailio, ThreeUsersActiveFirstAndSwitchWithoutRegister) {
  const int64_t alice = add("alice");
  const int64_t bob = add("bob");
  const int64_t carol = add("carol");
  std::string error;
  ASSERT_TRUE(storage::set_active_sip_account(folder_.db(), bob, error)) << error;
  start_engine();
  ASSERT_TRUE(all_registered(3)) << snapshot(engine_.get()) << kamailio_->log_text();
  ASSERT_EQ(engine_->workers.size(), 3u);
  EXPECT_EQ(engine_->workers[0], &engine_->first_worker);
  EXPECT_EQ(engine_->workers[0]->registered_account_id.load(), bob);
  EXPECT_EQ(engine_->workers[1]->registered_account_id.load(), alice);
  EXPECT_EQ(engine_->workers[2]->registered_account_id.load(), carol);
  EXPECT_EQ(contacts("alice"), 1u);
  EXPECT_EQ(contacts("bob"), 1u);
  EXPECT_EQ(contacts("carol"), 1u);

  auto json = nlohmann::ordered_json::parse(snapshot(engine_.get()));
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "state", "statusCode", "detail", "accounts"}));
  EXPECT_EQ(json["accountId"], bob);
  EXPECT_EQ(json["state"], 4);
  EXPECT_EQ(json["statusCode"], 200);
  EXPECT_EQ(json["detail"], "Registered");
  for (auto& a : json["accounts"]) {
    std::vector<std::string> inner;
    for (auto& [k, v] : a.items()) inner.push_back(k);
    EXPECT_EQ(inner, (std::vector<std::string>{"accountId", "state", "statusCode"}));
  }

  const size_t registers = count_of(folder_.log_text(), " UTC SIP TX\nREGISTER ");
  ASSERT_EQ(qv_engine_set_active_sip_account(engine_.get(), alice), 0);
  EXPECT_EQ(engine_->active_worker.load()->registered_account_id.load(), alice);
  json = nlohmann::ordered_json::parse(snapshot(engine_.get()));
  EXPECT_EQ(json["accountId"], alice);
  EXPECT_EQ(json["state"], 4);
  EXPECT_EQ(qv_engine_registration_status_code(engine_.get()), 200);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count_of(folder_.log_text(), " UTC SIP TX\nREGISTER "), registers);
  EXPECT_EQ(qv_engine_set_active_sip_account(engine_.get(), 9999), -2);
  EXPECT_EQ(engine_->active_worker.load()->registered_account_id.load(), alice);
}

TEST_F(EngineKamailio, ReloadThenStopRegistrationsLeavesNoContact) {
  add("alice");
  add("bob");
  start_engine();
  ASSERT_TRUE(all_registered(2));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(qv_engine_reload_accounts(engine_.get()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
  EXPECT_EQ(qv_engine_state(engine_.get()), 0);

  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(2));
  ASSERT_EQ(qv_engine_stop_registrations(engine_.get()), 0) << engine_last_error(*engine_);
  EXPECT_EQ(contacts("alice"), 0u);
  EXPECT_EQ(contacts("bob"), 0u);
  EXPECT_EQ(detail(engine_.get()), "Not registered");
  EXPECT_EQ(qv_engine_registration_state(engine_.get()), 0);
  EXPECT_EQ(qv_engine_state(engine_.get()), 0);
}

TEST_F(EngineKamailio, RegistrarDownKeepsTheBindingForTheNextStart) {
  add("alice");
  start_engine();
  ASSERT_TRUE(all_registered(1));
  kamailio_->stop();
  EXPECT_EQ(qv_engine_stop_registrations(engine_.get()), -1);
  EXPECT_EQ(detail(engine_.get()), "PBX unregistration unconfirmed; settings refresh paused");
  EXPECT_EQ(qv_engine_state(engine_.get()), 0);
  EXPECT_EQ(engine_->first_worker.unregistration.load(), -1);
  EXPECT_NE(folder_.log_text().find(" PBX unregistration unconfirmed; binding retained"), std::string::npos);

  // The same registrar again: the next start removes the kept binding first.
  kamailio_ = std::make_unique<Kamailio>(config_);
  std::string error;
  ASSERT_TRUE(kamailio_->start(error)) << error;
  const size_t before = folder_.log_text().size();
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(1)) << snapshot(engine_.get());
  const std::string later = folder_.log_text().substr(before);
  EXPECT_NE(later.find("registration=2 Removing previous PBX registration"), std::string::npos) << later;
  EXPECT_EQ(contacts("alice"), 1u);
  qv_engine_stop(engine_.get());
}

TEST_F(EngineKamailio, SessionThatNeverAcknowledgesRefusesTheReload) {
  add("alice");
  const int64_t bob = add("bob");
  std::atomic<int> alice_sessions{0};
  std::atomic<int> bob_sessions{0};
  start_engine();
  ASSERT_TRUE(all_registered(2));
  qv_engine_stop(engine_.get());
  // Bob's session runs against a pause cell of its own, so it never sees
  // the reload.
  static std::atomic<int> deaf{0};
  engine_->session_entry = [&](sip::RegistrationSessionInputs& in) {
    if (in.account.id == bob) {
      ++bob_sessions;
      in.pause = &deaf;
    } else {
      ++alice_sessions;
    }
    return sip::run_registration_session(in);
  };
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(2));
  EXPECT_EQ(qv_engine_reload_accounts(engine_.get()), -1);
  EXPECT_EQ(qv_engine_state(engine_.get()), 2);
  ASSERT_TRUE(eventually([&] { return alice_sessions.load() == 2; }));  // restarted
  EXPECT_EQ(bob_sessions.load(), 1);                                      // left running
  ASSERT_TRUE(all_registered(2));
  EXPECT_EQ(engine_->workers[1]->reload.load(), 0);
  qv_engine_stop(engine_.get());
}

TEST_F(EngineKamailio, FirstWorkerRemovesTheBindingOfADisabledAccount) {
  add("alice");
  const int64_t bob = add("bob");
  start_engine();
  ASSERT_TRUE(all_registered(2));
  qv_engine_stop(engine_.get());
  const std::string row = "SELECT Contact FROM SipRegistrationBindings WHERE ProfileId=(SELECT ProfileId FROM "
                          "SIPAccounts WHERE Id=" + std::to_string(bob) + ")";
  // The engine's workers may hold the write lock for a moment, so the read
  // waits for it; an error is never taken for a missing row.
  auto bob_row = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(folder_.db().c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* s = nullptr;
    std::string out = "none";
    int rc = sqlite3_prepare_v2(db, row.c_str(), -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    } else if (rc != SQLITE_DONE) {
      out = std::string("error: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  };
  ASSERT_NE(bob_row(), "none");
  ASSERT_NE(bob_row(), "");  // the stop left the row for recovery
  std::string error;
  ASSERT_TRUE(storage::set_sip_account_enabled(folder_.db(), bob, false, error)) << error;
  const size_t before = folder_.log_text().size();
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(1));
  EXPECT_EQ(engine_->workers.size(), 1u);
  ASSERT_TRUE(eventually([&] { const std::string r = bob_row(); return r == "none" || r.empty(); }));
  const std::string later = folder_.log_text().substr(before);
  EXPECT_NE(later.find("From: <sip:bob@"), std::string::npos);
  EXPECT_EQ(contacts("bob"), 0u);
  qv_engine_stop(engine_.get());
}

struct CredentialEdit {
  const char* name;
  const char* username;
  const char* password;  // changed at the registrar too when not the user's own
  int enabled;
};

class EngineKamailioEdit : public EngineKamailio, public ::testing::WithParamInterface<CredentialEdit> {};

// The host's account edit (reload, save, start) keeps the binding made with
// the old credentials; the edited account registers with the new ones.
TEST_P(EngineKamailioEdit, EditedCredentialsRegisterAgain) {
  const CredentialEdit& c = GetParam();
  const int64_t alice = add("alice");
  if (c.enabled == 0) add("bob");
  start_engine();
  ASSERT_TRUE(all_registered(c.enabled == 0 ? 2 : 1)) << snapshot(engine_.get());
  ASSERT_EQ(qv_engine_reload_accounts(engine_.get()), 0);
  const std::string password = c.password;
  std::string error;
  if (password != std::string(c.username) + "pw") {
    kamailio_->stop();
    config_.users[0].password = password;
    kamailio_ = std::make_unique<Kamailio>(config_);
    ASSERT_TRUE(kamailio_->start(error)) << error;
  }
  ASSERT_EQ(qv_engine_update_sip_account(engine_.get(), alice, "alice", c.username, c.password, "127.0.0.1", "UDP",
                                         kamailio_->udp_port(), c.enabled),
            alice)
      << engine_last_error(*engine_);
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(1)) << snapshot(engine_.get()) << folder_.log_text();
  const std::string user = c.enabled == 0 ? "bob" : c.username;
  std::vector<std::string> list;
  ASSERT_TRUE(quillon::testing::query_contacts(kamailio_->udp_port(), user, user == "alice" ? password : user + "pw",
                                               list, error))
      << error;
  EXPECT_EQ(list.size(), 1u);
  if (user == "carol") {
    EXPECT_EQ(contacts("alice"), 0u);  // removed under the old credentials
  }
  qv_engine_stop(engine_.get());
}

INSTANTIATE_TEST_SUITE_P(Edits, EngineKamailioEdit,
                         ::testing::Values(CredentialEdit{"Password", "alice", "alicenew", -1},
                                           CredentialEdit{"UserName", "carol", "carolpw", -1},
                                           CredentialEdit{"PasswordAndDisabled", "alice", "alicenew", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An edit that also disables an account that is not the first: the first
// worker removes the kept binding (the reload's unregistration is never
// confirmed) under the credentials it was made with, which the registrar
// still takes, rather than dropping it unconfirmed.
TEST_F(EngineKamailio, EditThatDisablesAnAccountRemovesItsBindingUnderTheOldCredentials) {
  add("alice");
  const int64_t bob = add("bob");
  start_engine();
  ASSERT_TRUE(all_registered(2));
  ASSERT_EQ(engine_->workers[1]->registered_account_id.load(), bob);
  ASSERT_EQ(qv_engine_reload_accounts(engine_.get()), 0);
  ASSERT_EQ(qv_engine_update_sip_account(engine_.get(), bob, "bob", "bob", "bobnew", "127.0.0.1", "UDP",
                                         kamailio_->udp_port(), 0),
            bob)
      << engine_last_error(*engine_);
  ASSERT_EQ(qv_engine_start(engine_.get()), 0);
  ASSERT_TRUE(all_registered(1)) << snapshot(engine_.get());
  EXPECT_TRUE(eventually([&] { return contacts("bob") == 0; })) << folder_.log_text();
  EXPECT_NE(folder_.log_text().find("Account " + std::to_string(bob) + " binding of the previous credentials removed"),
            std::string::npos);
  qv_engine_stop(engine_.get());
}

// A listener that accepts and then says nothing: the TLS handshake hangs.
TEST(EngineTls, StopDuringAHandshakeThatNeverEnds) {
  int port = 0;
  const int listener = quillon::testing::loopback_listener(4, port);
  ASSERT_GE(listener, 0);
  EngineFolder folder;
  folder.prepare(true);
  folder.add_account("alice", "alicepw", port, "TLS");
  EnginePtr engine = folder.create();
  qv_engine_use_stored_accounts(engine.get());
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  ASSERT_TRUE(eventually([&] { return detail(engine.get()) == "Connecting"; }));
  std::this_thread::sleep_for(300ms);  // inside the handshake
  const auto asked = std::chrono::steady_clock::now();
  qv_engine_stop(engine.get());
  // The handshake alone would hold the stop for its whole 10 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
  ::close(listener);
}

// The first worker removes a disabled account's kept binding before its own
// account registers; a stop while that removal's handshake hangs does not
// wait for the handshake's deadline.
TEST(EngineTls, StopDuringADisabledAccountsBindingRemoval) {
  int port = 0;
  const int listener = quillon::testing::loopback_listener(4, port);
  ASSERT_GE(listener, 0);
  EngineFolder folder;
  folder.prepare(true);
  folder.add_account("alice", "alicepw", port, "UDP");
  const int64_t bob = folder.add_account("bob", "bobpw", port, "TLS");
  // Bob's binding as a stop with his registrar away leaves it, then he is
  // disabled.
  std::string error;
  storage::SipAccount account;
  ASSERT_TRUE(storage::load_primary_sip_account(folder.db(), account, error, 0, true, bob)) << error;
  sip::RegistrationBinding binding;
  binding.contact = "<sip:bob@127.0.0.1:5071;transport=tls>";
  binding.account = account;
  binding.expires_at = sip::steady_ns(std::chrono::steady_clock::now() + 1h);
  ASSERT_TRUE(write_registration_binding(folder.db(), account.profile_id, binding, error)) << error;
  ASSERT_TRUE(storage::set_sip_account_enabled(folder.db(), bob, false, error)) << error;
  EnginePtr engine = folder.create();
  qv_engine_use_stored_accounts(engine.get());
  ASSERT_EQ(qv_engine_start(engine.get()), 0);
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 60000), 1) << "the removal never connected";
  const int removal = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(removal, 0);
  std::this_thread::sleep_for(300ms);  // inside the handshake
  const auto asked = std::chrono::steady_clock::now();
  qv_engine_stop(engine.get());
  // The handshake alone would hold the stop for its whole 10 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
  // The binding was not removed, so it stays for the next start.
  EXPECT_EQ(query(folder.db(), "SELECT count(*) FROM SipRegistrationBindings WHERE ProfileId=" +
                                   std::to_string(account.profile_id)),
            "1;");
  ::close(removal);
  ::close(listener);
}

}  // namespace
}  // namespace quillon::engine::testing
