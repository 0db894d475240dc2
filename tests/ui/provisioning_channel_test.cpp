// The provisioning service over the program's own main channel object and the
// real engine (no window), against kamailio and the fake portal: a sign-in,
// a pending setup, a setup link from the launch-link queue, a refresh of
// published settings and the usage of a real call.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/pulseaudio.h"
#include "tests/ui/app_channel_harness.h"
#include "tests/ui/seeded_database.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/preference_store.h"
#include "ui/platform/sip_account_registration.h"
#include "ui/settings/portal_usage_service.h"
#include "ui/settings/provisioning_service.h"
#include "ui/testing/fake_hosted_portal.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using Json = nlohmann::ordered_json;
using uikit::Value;
using testing::query;
using uikit::testing::wait_until;

// An identifier these tests hand to the provisioning and usage services alike, as the application
// id of their portal settings.
constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";


// Runs one real engine per test, on a database of its own, with kamailio as the registrar and a
// sound daemon behind it. Services come from service(), each with its own fake portal, but they
// all share one engine channel and one preference store. What one service provisions is therefore
// still there for the next.
class ProvisioningChannelTest : public ::testing::Test {
 protected:
  // Starts the peers before the engine, so the registrar's port is known when a portal reply is
  // composed. LOCALAPPDATA must be set, because the database path is built from it.
  void SetUp() override {
    for (const char* p : {"kamailio", "baresip", "pulseaudio"}) {
      // GTEST_SKIP returns from SetUp at once, before anything has started. TearDown still runs
      // after a skip, which is why it tests kamailio_ for null.
      if (testing::find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    std::string error;
    ASSERT_TRUE(pulse_.start(error)) << error;
    testing::KamailioConfig config;
    config.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
    config.tls = false;
    kamailio_ = std::make_unique<testing::Kamailio>(config);
    ASSERT_TRUE(kamailio_->start(error)) << error;
    registrar_ = "127.0.0.1:" + std::to_string(kamailio_->udp_port());

    // The test's name is part of the path, so the two tests never open the same database.
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "provisioning-channel" /
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    harness_ = std::make_unique<testing::AppChannelHarness>(db_);
    store_ = std::make_unique<ui::AppPreferenceStore>(dir_.filePath("prefs.json"));
    // The engine starts in the background: wait until it answers.
    ASSERT_TRUE(wait_until([&] { return call("provisioningRefreshContext").has_value(); }, 120000));
  }
  // The usage and provisioning services were built on harness_->startup(), so they go before the
  // harness. The engine goes before kamailio and the sound daemon, which it uses while it runs.
  void TearDown() override {
    usage_.reset();
    services_.clear();
    harness_.reset();
    if (kamailio_) kamailio_->stop();
    pulse_.stop();
  }

  // A channel call's value; none for no value or an error.
  std::optional<Value> call(const std::string& method, Value arguments = {}) {
    std::optional<ui::Result<Value>> reply;
    ui::call_method(harness_->startup(), method, std::move(arguments), [&](ui::Result<Value> r) { reply.emplace(std::move(r)); });
    // Three outcomes collapse into none: no reply within 60 seconds, an error, and a null value. A
    // caller cannot tell a method that answers null from one that failed, so only calls with a
    // real value can be checked this way.
    if (!wait_until([&] { return reply.has_value(); }, 60000) || !reply->ok() || reply->value().is_null()) {
      return std::nullopt;
    }
    return reply->value();
  }
  // Gives -1 when there is no reply, no "state" entry, or a state that is not a 32-bit integer.
  // Polling can then simply go on, as no caller waits for -1.
  int64_t registration_state() {
    const auto status = call("registrationStatus");
    const Value* state = status ? status->find("state") : nullptr;
    return state && state->is_int32() ? state->as_int32() : -1;
  }
  // Polls until the engine reports state 4, for up to a minute. Registration goes on in the
  // background after a sign-in returns, so a single read could come too early.
  bool registers() {
    return wait_until([&] { return registration_state() == 4; }, 60000);
  }
  std::string accounts() { return query(db_, "SELECT Username,Domain,Proxy,Transport FROM SIPAccounts ORDER BY Id"); }

  // A service on a fake portal of its own that answers these routes.
  ui::ProvisioningService& service(const Json& routes) {
    // The vectors hold pointers, so a service or portal stays at its address when a later call
    // makes them grow, and references returned earlier remain valid. portals_.back() is the portal
    // of the latest service only.
    portals_.push_back(std::make_unique<ui::testing::FakeHostedPortal>());
    EXPECT_TRUE(portals_.back()->start(routes));
    ui::ProvisioningService::Options options;
    options.portal = {host_of(*portals_.back()), kAppId, portals_.back()->tls()};
    services_.push_back(std::make_unique<ui::ProvisioningService>(harness_->startup(), *store_, false, options));
    return *services_.back();
  }
  static std::string host_of(const ui::testing::FakeHostedPortal& portal) {
    return "127.0.0.1:" + std::to_string(portal.port());
  }
  // Turns a callback operation into a plain return value. When no answer comes within 90 seconds
  // the expectation fails and an error status is returned, so the caller's ok() check stops the
  // test too.
  ui::Status run(const std::function<void(ui::ProvisioningService::StatusCallback)>& work) {
    std::optional<ui::Status> result;
    work([&](ui::Status s) { result.emplace(std::move(s)); });
    EXPECT_TRUE(wait_until([&] { return result.has_value(); }, 90000));
    return result ? *result : ui::Status(ui::AppError{});
  }
  static std::string failure(const ui::Status& s) { return s.ok() ? "(success)" : s.error().message; }

  // A portal reply with complete SIP credentials, so that a sign-in needs no further input. The
  // version is 1 unless given, below the 2 that the refresh step publishes. Json::array is spelled
  // out because nlohmann otherwise picks object or array from the shape of the braces.
  Json automatic(const std::string& user, const std::string& password, int version = 1) const {
    return {{"result",
             {{"operatorcode", "acme"},
              {"version", version},
              {"settings",
               {{"miscellaneous", {{"autoprov", "Enabled"}}},
                {"provisioning",
                 {{"providername", "Acme"},
                  {"transport", "udp"},
                  {"externalsip",
                   Json::array({{{"sipusername", user}, {"sippassword", password}, {"domain", registrar_}}})}}}}}}}};
  }

  // Members are destroyed in reverse order, so the declarations keep dependents after what they
  // use: services_ after portals_ and store_, and harness_ after the peers.
  testing::PulseDaemon pulse_;
  std::unique_ptr<testing::Kamailio> kamailio_;
  std::string registrar_;
  std::string db_;
  QTemporaryDir dir_;
  std::unique_ptr<testing::AppChannelHarness> harness_;
  std::unique_ptr<ui::AppPreferenceStore> store_;
  std::vector<std::unique_ptr<ui::testing::FakeHostedPortal>> portals_;
  std::vector<std::unique_ptr<ui::ProvisioningService>> services_;
  std::unique_ptr<ui::PortalUsageService> usage_;
};

// The steps build on each other and must stay in this order: the accounts left by one sign-in are
// the ones that the refresh, the call and the usage report work with.
TEST_F(ProvisioningChannelTest, SignInSetupLinkRefreshAndUsageReachTheEngine) {
  // Signing in as "acme" provisions alice over UDP.
  auto& signed_in = service({{"POST /parse/functions/autoProvisioning", {{"json", automatic("alice", "alicepw")}}}});
  const auto first = run([&](auto done) { signed_in.signInProvider("acme", "webpw", done); });
  ASSERT_TRUE(first.ok()) << failure(first);
  // The whole text is compared, so this also proves that the sign-in stored one account and no
  // other.
  EXPECT_EQ(accounts(), "alice|" + registrar_ + "||UDP;");
  ASSERT_TRUE(registers()) << kamailio_->log_text();

  // A provider that needs SIP login fields: the setup waits for bob.
  const Json pending = {{"result",
                         {{"operatorcode", "acme"},
                          {"settings", {{"provisioning", {{"domain", registrar_}, {"transport", "udp"}}}}}}}};
  // The reply gives a domain and a transport but no "externalsip" entry, so no credentials. The
  // sign-in still counts as a success, and pendingSetup() is what tells the two outcomes apart.
  auto& manual = service({{"POST /parse/functions/autoProvisioning", {{"json", pending}}}});
  ASSERT_TRUE(run([&](auto done) { manual.signInProvider("acme", "webpw", done); }).ok());
  EXPECT_TRUE(manual.pendingSetup());
  // Only the password and the user name are filled in. Domain and transport come from the reply
  // kept since the sign-in, as the account row checked below shows.
  const auto completed = run([&](auto done) { manual.completeProviderSetup("", "bobpw", "", "bob", done); });
  ASSERT_TRUE(completed.ok()) << failure(completed);
  EXPECT_FALSE(manual.pendingSetup());
  EXPECT_NE(accounts().find("bob|" + registrar_ + "||UDP;"), std::string::npos) << accounts();
  ASSERT_TRUE(registers()) << kamailio_->log_text();

  // A setup link forwarded by a second instance comes back from the queue and is applied.
  const Json config = {{"providerId", "acme"},
                       {"sipaccounts", Json::array({{{"sipusername", "alice"}, {"sippassword", "alicepw"},
                                                     {"domain", registrar_}, {"transport", "UDP"}}})}};
  auto& linked = service({{"GET /provision/v2/config?token=one-time", {{"json", config}}},
                          {"POST /parse/functions/autoProvisioning", {{"json", automatic("alice", "alicepw")}}}});
  // The link must name the portal made for this service, so it has to be built before another
  // service() call changes portals_.back(). Its token is the one in the route above.
  const std::string link = "bvteams:setup?token=one-time&host=" + host_of(*portals_.back());
  ASSERT_TRUE(harness_->links().enqueue(link));
  std::optional<ui::Result<std::optional<std::string>>> taken;
  linked.takePendingLink([&](auto r) { taken.emplace(r); });
  ASSERT_TRUE(wait_until([&] { return taken.has_value(); }, 30000));
  // Two layers are checked: the call succeeded, and the optional inside it holds a link.
  ASSERT_TRUE(taken->ok() && taken->value());
  EXPECT_EQ(*taken->value(), link);
  const auto applied = run([&](auto done) { linked.provisionWithLink(*taken->value(), done); });
  ASSERT_TRUE(applied.ok()) << failure(applied);
  ASSERT_TRUE(registers()) << kamailio_->log_text();

  // Published version 2 with kamailio as the outbound proxy is applied.
  const Json published = {{"result",
                           {{"operatorcode", "acme"},
                            {"version", 2},
                            {"settingsOnly", true},
                            {"settings", {{"provisioning", {{"proxy", registrar_}, {"codec", "PCMU"}}}}}}}};
  // This reply carries settings but no credentials, so the accounts already in the engine are the
  // ones that must change.
  auto& refreshing = service({{"POST /parse/functions/autoProvisioning", {{"json", published}}}});
  std::optional<ui::Result<ui::ProvisioningRefreshResult>> refreshed;
  refreshing.refreshPublishedSettings([&](auto r) { refreshed.emplace(r); });
  ASSERT_TRUE(wait_until([&] { return refreshed.has_value(); }, 90000));
  ASSERT_TRUE(refreshed->ok()) << refreshed->error().message;
  EXPECT_EQ(refreshed->value(), ui::ProvisioningRefreshResult::kApplied);
  // Reads the result back from the engine rather than from the service, so the check covers what
  // was really stored.
  const auto context = call("provisioningRefreshContext");
  ASSERT_TRUE(context && context->is_string());
  const Json after = Json::parse(context->as_string());
  EXPECT_EQ(after["version"], 2) << after.dump();
  // Indexing an empty const array is undefined in nlohmann, so the test has to stop here before
  // [0] is used.
  ASSERT_FALSE(after["accounts"].empty());
  EXPECT_EQ(after["accounts"][0]["proxy"], registrar_) << after.dump();
  ASSERT_TRUE(registers()) << kamailio_->log_text();

  // A real call to carol leaves a usage row, posted to the portal and acknowledged.
  testing::BaresipConfig carol;
  // Carol registers with the same kamailio as the engine, which lets it route the call to her.
  carol.user = "carol";
  carol.password = "carolpw";
  carol.registrar_port = kamailio_->udp_port();
  testing::Baresip callee(carol);
  std::string error;
  ASSERT_TRUE(callee.start(error)) << error;
  ui::testing::FakeHostedPortal usage_portal;
  ASSERT_TRUE(usage_portal.start(
      {{"POST /parse/functions/addBrevantuser", {{"json", {{"result", {{"objectId", "u-1"}}}}}}}}));
  ui::PortalUsageService::Options usage_options;
  usage_options.portal = {host_of(usage_portal), kAppId, usage_portal.tls()};
  usage_ = std::make_unique<ui::PortalUsageService>(harness_->startup(), usage_options);

  // The reply is not checked. Success shows in the calls snapshot polled below.
  call("dial", Value("sip:carol@127.0.0.1"));
  std::string active;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto calls = call("callsSnapshot");
        if (!calls || !calls->is_list()) return false;
        for (const Value& c : calls->as_list()) {
          const Value* state = c.find("state");
          const Value* id = c.find("callId");
          // The integer may arrive in either width, so both are accepted. The id of the call in
          // state 3 is kept because endCall needs it.
          if (state && id && id->is_string() && ((state->is_int32() && state->as_int32() == 3) ||
                                                 (state->is_int64() && state->as_int64() == 3))) {
            active = id->as_string();
          }
        }
        return !active.empty();
      },
      60000))
      << callee.log_text();
  call("endCall", Value(active));
  // The usage row is written some time after the call ends, so it is polled for. The count reads
  // "1;" because query() closes each row with a semicolon.
  ASSERT_TRUE(wait_until([&] { return query(db_, "SELECT count(*) FROM PortalUsageOutbox") == "1;"; }, 30000));

  bool flushed = false;
  usage_->flush([&] { flushed = true; });
  ASSERT_TRUE(wait_until([&] { return flushed; }, 60000));
  ASSERT_TRUE(wait_until([&] { return usage_portal.requests().size() == 1; }, 30000));
  // The portal records the request body as text, so it is parsed a second time here.
  const Json body = Json::parse(usage_portal.requests()[0]["body"].get<std::string>());
  EXPECT_EQ(body["classtype"], "Brevant");
  EXPECT_EQ(body["providerId"], "acme");
  EXPECT_EQ(body["username"], "alice");
  // An empty list shows that the portal's answer was taken as an acknowledgement; a report still
  // waiting would be listed and sent again.
  const auto left = call("sipSimple", Value(R"({"op":"portalUsagePending"})"));
  ASSERT_TRUE(left && left->is_string());
  EXPECT_EQ(Json::parse(left->as_string())["reports"], Json::array());
}

// kamailio refuses the password: the retry's report carries no status, yet the
// accounts page and the account page still read the registrar's 401.
TEST_F(ProvisioningChannelTest, ARefusedPasswordKeepsItsStatusThroughTheRetries) {
  // Kamailio knows alice by "alicepw", so the account is provisioned with a password it refuses.
  // The sign-in itself succeeds, since the portal's answer does not depend on the registrar.
  auto& signed_in = service({{"POST /parse/functions/autoProvisioning", {{"json", automatic("alice", "wrongpw")}}}});
  const auto first = run([&](auto done) { signed_in.signInProvider("acme", "webpw", done); });
  ASSERT_TRUE(first.ok()) << failure(first);
  // The query gives text such as "7;", and stoll stops at the semicolon, leaving 7. This relies on
  // there being exactly one account.
  const int64_t id = std::stoll(query(db_, "SELECT Id FROM SIPAccounts"));
  // One snapshot of the engine holds the retry's text and the status read from it.
  std::string text;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto status = call("accountRegistrationStatus");
        text = status && status->is_string() ? status->as_string() : "";
        // With exceptions turned off, empty or broken text parses to a discarded value. That is
        // not an object, so the wait goes on instead of throwing.
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        return parsed.is_object() && parsed.value("detail", "").find("Retrying in") != std::string::npos;
      },
      120000))
      << text << kamailio_->log_text();
  // Text still holds the very snapshot that ended the wait. Asking the engine again could return a
  // later state, and the label and code would no longer belong to the retry.
  const auto seen = ui::SipAccountRegistration::parse(text);
  ASSERT_TRUE(seen);
  const ui::RegistrationAccount account{id, true, true};
  EXPECT_EQ(seen->labelFor(account), "Registration failed") << text;
  EXPECT_EQ(seen->errorCodeFor(account), std::optional<int64_t>(401)) << text;
}

}  // namespace
}  // namespace quillon
