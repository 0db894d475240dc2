/*
 * Drives the provisioning service end to end: a fake HTTPS portal answers its requests, a scripted
 * channel stands in for the native program, and preferences live in a temporary directory. A test
 * scripts the replies, calls the service, waits for the callback and then checks three records:
 * the requests the portal logged, the calls the channel received and the stored preferences. The
 * first fixture covers sign-in, links, QR content, pending setups and policies, and the second
 * covers the refresh of published settings. The tests between them set environment variables,
 * which belong to the whole process, and unset them at the end or once the settings are built.
 * Callbacks may come later than the call that caused them, so results are held in optionals and
 * waited for.
 */
#include "ui/settings/provisioning_service.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "ui/platform/clear_reset_local_caches.h"
#include "ui/platform/preference_store.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/python_fake.h"
#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using testing::FakeHostedPortal;
using testing::PythonFake;
using testing::ScriptedChannel;
using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Must reach the portal unchanged in the x-parse-application-id header of a cloud-function
// request.
constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";
// The failure shown when the native program answers false, rather than with an error, to saving
// the identity.
constexpr char kUnsaved[] = "Unable to save remote phonebook identity.";

// The portal's answer to a sign-in that yields one ready SIP account, so the service applies it at
// once. A reply without externalsip leads to a pending setup instead.
Json automatic_reply(const std::string& domain = "127.0.0.1", const std::string& user = "alice") {
  return {{"result",
           {{"operatorcode", "acme"},
            {"version", 1},
            {"settings",
             {{"miscellaneous", {{"autoprov", "Enabled"}}},
              {"provisioning",
               {{"providername", "Acme"},
                {"transport", "udp"},
                {"externalsip", Json::array({{{"sipusername", user}, {"sippassword", "alicepw"},
                                              {"domain", domain}}})}}}}}}}};
}

// One portal, one channel and one preference store for a test, with the application's service on
// top. Tests that need a second instance build it from the same channel, store and options_.
class ProvisioningServiceTest : public ::testing::Test {
 protected:
  // Both native calls succeed by default. A test that wants a failure replaces the reply before it
  // acts, and the new reply holds until it is replaced again.
  void SetUp() override {
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
    channel_.table().set_reply("applyProvisioning", MethodReply::success(Value(int32_t{1})));
    channel_.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::success(Value(true)));
  }

  // Must run before service_ is used, since the portal's port and certificate are known only after
  // it has started. The portal in the given options is overwritten, so callers fill in just the
  // time limits and leave that member empty.
  void start(const Json& routes, ProvisioningService::Options options = {}) {
    ASSERT_TRUE(portal_.start(routes));
    options.portal = {host(), kAppId, portal_.tls()};
    // Kept so that a test can build further instances against the same portal and limits.
    options_ = options;
    service_ = std::make_unique<ProvisioningService>(channel_.startup(), *store_, false, options);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(portal_.port()); }

  // Turns a callback method into a plain call: starts the work, waits until the callback has
  // stored its status and returns it. If no answer comes, the expectation fails and an error
  // status is returned, so the caller can still read the result.
  Status run(const std::function<void(ProvisioningService::StatusCallback)>& work) {
    std::optional<Status> result;
    work([&](Status s) { result.emplace(std::move(s)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Status(AppError{});
  }
  // Gives a success a text of its own, so comparing with an expected message also fails, legibly,
  // when the call succeeded.
  static std::string failure(const Status& s) { return s.ok() ? "(success)" : s.error().message; }

  // The arguments of each call to one native method, in call order. The record belongs to the
  // channel, so it mixes the calls of all service instances a test has built on it.
  std::vector<Json> calls(const std::string& method) {
    std::vector<Json> out;
    for (const auto& c : channel_.table().calls()) {
      if (c.call.method == method) out.push_back(value_json(c.call.arguments));
    }
    return out;
  }
  // The portal logs a request just after answering it.
  std::vector<nlohmann::json> logged(size_t n) {
    // Waits for at least n but returns everything logged, so a size check by the caller can still
    // reveal a request too many.
    EXPECT_TRUE(wait_for([&] { return portal_.requests().size() >= n; }));
    return portal_.requests();
  }
  // Here n counts the requests to all paths since the portal started, not just the ones that
  // match. Too small an n may return before the request of interest has been logged.
  std::vector<Json> portal_bodies(const std::string& path, size_t n) {
    std::vector<Json> out;
    for (const auto& r : logged(n)) {
      if (r["path"] == path) out.push_back(Json::parse(r["body"].get<std::string>()));
    }
    return out;
  }

  QTemporaryDir dir_;
  ScriptedChannel channel_;
  FakeHostedPortal portal_;
  std::unique_ptr<AppPreferenceStore> store_;
  ProvisioningService::Options options_;
  // Declared last and so destroyed first: the service holds references to the store and the
  // channel, which must outlive it.
  std::unique_ptr<ProvisioningService> service_;
};

// Covers what a sign-in sends and what it hands to the native program. Two sign-ins overlap on an
// empty store, when no device ID exists yet, and a third follows once one has been stored.
TEST_F(ProvisioningServiceTest, SignInSendsOneDeviceIdAndSplitsTheAccountName) {
  start({{"POST /parse/functions/autoProvisioning", {{"json", automatic_reply()}}}});
  std::optional<Status> first, second;
  // The provider ID is trimmed and split at the colon into username "acme" and account name
  // "alice". The password keeps its spaces, since they may be part of it.
  service_->signInProvider("  acme:alice ", " pw ", [&](Status s) { first.emplace(s); });
  // Starts before the first has answered, so both need the device ID at the same time. They have
  // to share one rather than each make its own.
  service_->signInProvider("acme", "pw2", [&](Status s) { second.emplace(s); });
  ASSERT_TRUE(wait_for([&] { return first && second; }));
  ASSERT_TRUE(first->ok()) << failure(*first);
  ASSERT_TRUE(second->ok()) << failure(*second);
  // With nothing before the colon there is no provider to split off, so the whole text is sent as
  // both username and account name.
  EXPECT_TRUE(run([&](auto done) { service_->signInProvider(":alice", "pw3", done); }).ok());

  const auto requests = logged(3);
  ASSERT_EQ(requests.size(), 3u);
  std::vector<Json> bodies;
  for (const auto& r : requests) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["headers"]["x-parse-application-id"], kAppId);
    EXPECT_EQ(r["headers"]["content-type"], "application/json; charset=utf-8");
    bodies.push_back(Json::parse(r["body"].get<std::string>()));
  }
  // The log is in answer order; the bodies say which sign-in they were.
  std::sort(bodies.begin(), bodies.end(), [](const Json& a, const Json& b) { return a["password"] < b["password"]; });
  const std::string id = bodies[0]["deviceId"];
  // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // Compared as text, so the order of the keys counts as well as their values; ordered_json keeps
  // the order of insertion.
  EXPECT_EQ(bodies[0].dump(), Json({{"username", "acme"}, {"password", " pw "}, {"accountName", "alice"},
                                    {"device", "windows"}, {"classtype", "Brevant"}, {"reprovision", false},
                                    {"deviceId", id}})
                                  .dump());
  EXPECT_EQ(bodies[1]["username"], "acme");
  EXPECT_EQ(bodies[1]["accountName"], "acme");
  EXPECT_EQ(bodies[2]["username"], ":alice");
  EXPECT_EQ(bodies[2]["accountName"], ":alice");
  for (const auto& body : bodies) EXPECT_EQ(body["deviceId"], id);
  // The ID is stored under its key, which lets later sign-ins and later runs send the same one.
  EXPECT_EQ(store_->get_string(kProvisioningDeviceIdKey), id);

  const auto applied = calls("applyProvisioning");
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0]["operatorCode"], "acme");
  // An account without a hosted profile still sends the "hosted" key, with null as its value.
  EXPECT_TRUE(applied[0]["hosted"].is_null());
  const Json& account = applied[0]["accounts"][0];
  EXPECT_EQ(account["accountName"], "Acme");
  EXPECT_EQ(account["username"], "alice");
  EXPECT_EQ(account["domain"], "127.0.0.1");
  // The portal sent "udp"; the native program gets the transport in capitals.
  EXPECT_EQ(account["transport"], "UDP");
  const auto identities = calls("saveRemotePhoneBookIdentity");
  ASSERT_EQ(identities.size(), 3u);
  // Sorted as text, the empty username comes first, since a closing quote sorts before a letter.
  // Among the two "acme" entries the password with the leading space comes next.
  std::vector<std::string> shown;
  for (const auto& i : identities) shown.push_back(i.dump());
  std::sort(shown.begin(), shown.end());
  // For ":alice" the saved username is what stands before the colon, so it is empty, although the
  // portal was sent the whole text. The operator code comes from the reply.
  EXPECT_EQ(shown[0], R"({"operatorCode":"acme","username":"","password":"pw3"})");
  EXPECT_EQ(shown[1], R"({"operatorCode":"acme","username":"acme","password":" pw "})");
}

// Each way a setup link's request can go wrong must end in one of a few readable sentences, never
// in a parser's or the network's own text.
TEST_F(ProvisioningServiceTest, EveryPortalAnswerHasItsSentence) {
  const std::string connection = kProvisioningConnectionMessage;
  const std::string expired = "This setup link has expired or was already used. Please ask your administrator to resend it.";
  const Json mfa = {{"mfa", "app_password_or_qr_required"}};
  // Well-formed JSON nested 100,000 objects deep. The service has to turn it into a failure
  // without exhausting the stack by recursing into it.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(100000, '}');
  // One route for each token, so one portal serves every case. The request limit is cut to 5 s
  // while "slow" answers after 30 s, so that case ends by the limit and not by an answer.
  start({{"GET /provision/v2/config?token=t401", {{"status", 401}, {"json", mfa}}},
         {"GET /provision/v2/config?token=t404", {{"status", 404}}},
         {"GET /provision/v2/config?token=t410", {{"status", 410}}},
         {"GET /provision/v2/config?token=t429", {{"status", 429}}},
         {"GET /provision/v2/config?token=t500", {{"status", 500}}},
         {"GET /provision/v2/config?token=text", {{"body", "not json"}}},
         {"GET /provision/v2/config?token=utf8", {{"body_hex", "7b2261223a22c328227d"}}},
         {"GET /provision/v2/config?token=deep", {{"body", deep}}},
         {"GET /provision/v2/config?token=slow", {{"delay_ms", 30000}}},
         {"GET /provision/v2/config?token=list", {{"json", Json::array()}}}},
        ProvisioningService::Options{{}, 5s, 12s});
  // The sentence expected for each token: 404 and 410 mean a used or expired link, 429 asks for
  // patience, and the rest share the connection message, a 401 with a JSON body included.
  struct Case {
    const char* token;
    std::string message;
  } const kCases[] = {
      {"t401", connection}, {"t404", expired},    {"t410", expired},    {"t500", connection}, {"text", connection},
      {"utf8", connection}, {"deep", connection}, {"slow", connection}, {"list", connection},
      {"t429", "Too many setup attempts. Please wait a moment and try again."},
  };
  for (const auto& c : kCases) {
    const auto status =
        run([&](auto done) { service_->provisionWithLink("bvteams:setup?token=" + std::string(c.token) + "&host=" + host(), done); });
    EXPECT_EQ(failure(status), c.message) << c.token;
    // The code marks the message as one that may be shown to the user, so it has to be present on
    // each of these failures.
    if (!status.ok()) EXPECT_EQ(status.error().code, "provisioning") << c.token;
  }
  // A failed fetch must leave the accounts as they are: nothing reaches the native program.
  EXPECT_TRUE(calls("applyProvisioning").empty());
}

// Separates two kinds of refusal: a reply whose fields have the wrong type, and an ID that is
// turned down before anything is sent.
TEST_F(ProvisioningServiceTest, ABadSignInReplyFailsWithoutApplying) {
  Json numeric = automatic_reply();
  // A number where text is expected. The reply is otherwise complete, so the failure comes from
  // this field alone.
  numeric["result"]["settings"]["provisioning"]["externalsip"][0]["sipusername"] = 42;
  start({{"POST /parse/functions/autoProvisioning", {{"json", numeric}}}});
  auto status = run([&](auto done) { service_->signInProvider("acme", "pw", done); });
  ASSERT_FALSE(status.ok());
  // A format error without the provisioning code, so callers can tell it from a failure whose
  // message is meant for the user.
  EXPECT_EQ(status.error().kind, AppError::Kind::kFormat);
  EXPECT_NE(status.error().code, "provisioning");
  // An empty ID and one of blanks alone ask for an ID, while "kxro_team" is refused as an invalid
  // setup code. The first letter picks the expected message.
  for (const char* id : {"", "   ", "kxro_team"}) {
    status = run([&](auto done) { service_->signInProvider(id, "pw", done); });
    EXPECT_EQ(failure(status), *id == 'k' ? kInvalidSetupCodeMessage : "Enter your provider ID.");
  }
  // Just the first sign-in was sent; the three refused IDs never reached the portal.
  EXPECT_EQ(logged(1).size(), 1u);
  EXPECT_TRUE(calls("applyProvisioning").empty());
}

// Unlike a wrongly typed field inside the settings, a result that is not an object at all gives
// the connection message.
TEST_F(ProvisioningServiceTest, AResultThatIsAListGivesTheConnectionMessage) {
  start({{"POST /parse/functions/autoProvisioning", {{"json", {{"result", Json::array({1})}}}}}});
  EXPECT_EQ(failure(run([&](auto done) { service_->signInProvider("acme", "pw", done); })),
            kProvisioningConnectionMessage);
}

// Follows a provider that sends no account but asks the user for SIP details: sign-in leaves a
// pending setup, which is stored, restored by another instance, cancelled, and completed after
// several refused attempts.
TEST_F(ProvisioningServiceTest, APendingSetupIsStoredRestoredAndCompleted) {
  // There is no externalsip list here, so there is nothing to apply yet. Keys come in mixed case
  // and values carry stray spaces, both of which the service has to cope with.
  const Json reply = {{"result",
                       {{"version", 5},
                        {"logo", {{"url", " https://logo.example/l.png "}}},
                        {"settings",
                         {{"provisioning",
                           {{"Domain", " example.net "}, {"PreconfiguredType", "2"}, {"providername", "Acme"},
                            {"MemberToken", "tok-secret"}, {"otpcode", "9911"}, {"transport", "UDP"}}},
                          {"miscellaneous", {{"OtpChallengeId", "ch-1"}, {"shown", "yes"}}}}}}}};
  start({{"POST /parse/functions/autoProvisioning", {{"json", reply}}}});
  // The sign-in counts as a success although no account exists yet; the caller learns of the
  // further step from pendingSetup().
  ASSERT_TRUE(run([&](auto done) { service_->signInProvider("acme", "webpw", done); }).ok());
  EXPECT_TRUE(calls("applyProvisioning").empty());
  // The type "2" in the reply decides the form: two login fields, with a subdomain to enter and no
  // separate authentication name.
  EXPECT_EQ(service_->providerLoginFields(), 2);
  EXPECT_TRUE(service_->providerNeedsSubdomain());
  EXPECT_FALSE(service_->providerNeedsAuthUsername());
  EXPECT_EQ(service_->providerLogoUrl(), "https://logo.example/l.png");
  const auto stored = store_->get_string(kPendingProviderSetupKey);
  ASSERT_TRUE(stored);
  // The preferences must not hold the member token, the one-time code, the challenge ID or the
  // sign-in password. The harmless "shown" beside the challenge ID stays, so the removal works key
  // by key and not by dropping whole sections.
  for (const char* secret : {"tok-secret", "9911", "ch-1", "webpw"}) EXPECT_EQ(stored->find(secret), std::string::npos);
  EXPECT_NE(stored->find("\"shown\""), std::string::npos);

  // Another instance on the same preferences finds it.
  ProvisioningService later(channel_.startup(), *store_, false, options_);
  std::optional<Result<bool>> restored;
  later.restoreProviderSetup([&](Result<bool> r) { restored.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return restored.has_value(); }));
  EXPECT_TRUE(restored->ok() && restored->value());
  EXPECT_EQ(later.providerLoginFields(), 2);
  // A cancel while a restore reads the preferences wins.
  ProvisioningService racing(channel_.startup(), *store_, false, options_);
  restored.reset();
  racing.restoreProviderSetup([&](Result<bool> r) { restored.emplace(r); });
  // Called after the restore has started but before it has answered. The restore must then report
  // false and leave nothing pending, rather than bring back what was just cancelled.
  racing.cancelProviderSetup();
  ASSERT_TRUE(wait_for([&] { return restored.has_value(); }));
  EXPECT_FALSE(restored->value());
  EXPECT_FALSE(racing.pendingSetup());
  ASSERT_TRUE(wait_for([&] { return !store_->get_string(kPendingProviderSetupKey); }));
  // The cancel also deleted the stored setup, so the saved text is written back. Otherwise the
  // check at the end, that completing deletes it, would pass without proving anything.
  ASSERT_TRUE(run([&](auto done) {
                store_->set(kPendingProviderSetupKey, Json(*stored), [done](bool) { done(Ok{}); });
              }).ok());

  // A username of blanks counts as missing, just as an empty password does, and both give the same
  // sentence. The domain has its own. None of these attempts calls the native program.
  EXPECT_EQ(failure(run([&](auto d) { service_->completeProviderSetup("", "bobpw", "sip", "  ", d); })),
            "Enter your SIP username and password.");
  EXPECT_EQ(failure(run([&](auto d) { service_->completeProviderSetup("", "", "sip", "bob", d); })),
            "Enter your SIP username and password.");
  EXPECT_EQ(failure(run([&](auto d) { service_->completeProviderSetup("", "bobpw", " ", "bob", d); })),
            "Enter your domain.");
  // The accounts are applied first and the identity is saved after, so this attempt fails in the
  // second step. The setup must stay pending for the user to try again.
  channel_.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::success(Value(false)));
  EXPECT_EQ(failure(run([&](auto d) { service_->completeProviderSetup("", "bobpw", " sip ", " bob ", d); })), kUnsaved);
  EXPECT_TRUE(service_->pendingSetup());
  channel_.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::success(Value(true)));
  ASSERT_TRUE(run([&](auto d) { service_->completeProviderSetup("", "bobpw", " sip ", " bob ", d); }).ok());

  const auto applied = calls("applyProvisioning");
  // Two calls: the attempt whose identity was not saved, and the retry that succeeded. The refused
  // inputs before them added none.
  ASSERT_EQ(applied.size(), 2u);
  const Json& account = applied[1]["accounts"][0];
  EXPECT_EQ(account["accountName"], "Acme");
  EXPECT_EQ(account["username"], "bob");
  EXPECT_EQ(account["password"], "bobpw");
  // The entered subdomain " sip " and the provider's " example.net " are both trimmed and joined
  // with a dot.
  EXPECT_EQ(account["domain"], "sip.example.net");
  const Json policy = Json::parse(account["policy"].get<std::string>());
  EXPECT_EQ(policy["version"], 5);
  // The phone book identity uses the provider sign-in ("acme", "webpw"), not the SIP login "bob"
  // that was entered later. It therefore has to be held in memory from the sign-in until the
  // completion.
  EXPECT_EQ(calls("saveRemotePhoneBookIdentity").back().dump(),
            R"({"operatorCode":"acme","username":"acme","password":"webpw"})");
  // Success clears both copies, the one in memory at once and the stored one soon after, hence the
  // wait that follows.
  EXPECT_FALSE(service_->pendingSetup());
  ASSERT_TRUE(wait_for([&] { return !store_->get_string(kPendingProviderSetupKey); }));
}

// A native error while saving is wrapped in one sentence that carries its message, whichever of
// the two calls failed.
TEST_F(ProvisioningServiceTest, ChannelErrorsWhileSavingBecomeOneSentence) {
  start({{"POST /parse/functions/autoProvisioning", {{"json", automatic_reply()}}}});
  channel_.table().set_reply("applyProvisioning",
                             MethodReply::error("account_change_pending", "An account update is finishing."));
  EXPECT_EQ(failure(run([&](auto d) { service_->signInProvider("acme", "pw", d); })),
            "The account could not be saved: An account update is finishing..");
  // With an empty message the error's code is shown instead, so the sentence still says something.
  channel_.table().set_reply("applyProvisioning", MethodReply::error("provisioning_unavailable", std::string()));
  EXPECT_EQ(failure(run([&](auto d) { service_->signInProvider("acme", "pw", d); })),
            "The account could not be saved: provisioning_unavailable.");
  channel_.table().set_reply("applyProvisioning", MethodReply::success(Value(int32_t{1})));
  // Here the accounts are applied and saving the identity fails with an error. The user sees the
  // same kind of sentence, not the one for an answer of false.
  channel_.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::error("store_failed", "Store failed"));
  EXPECT_EQ(failure(run([&](auto d) { service_->signInProvider("acme", "pw", d); })),
            "The account could not be saved: Store failed.");
  EXPECT_EQ(calls("applyProvisioning").size(), 3u);
  // No accounts at all is the connection message, before any native call.
  EXPECT_EQ(failure(run([&](auto d) { service_->provisionWithQrCode(R"(bvloc:{"providerId":"acme"})", d); })),
            kProvisioningConnectionMessage);
  EXPECT_EQ(calls("applyProvisioning").size(), 3u);
}

// An instance built with addAccounts set uses addProvisionedAccounts, leaves the current project
// and its phone book identity alone, and refuses setups that carry a hosted profile. The
// application's own instance then takes the same QR content as a contrast.
TEST_F(ProvisioningServiceTest, TheAddAccountInstanceKeepsTheProjectAndRefusesHostedProfiles) {
  start({{"POST /parse/functions/autoProvisioning", {{"json", automatic_reply()}}}});
  ProvisioningService adding(channel_.startup(), *store_, true, options_);
  auto status = run([&](auto d) { adding.signInProvider("acme", "pw", d); });
  ASSERT_FALSE(status.ok());
  // No reply is scripted for the method yet. A missing handler keeps its own kind and is not
  // turned into the sentence about saving.
  EXPECT_EQ(status.error().kind, AppError::Kind::kMissingHandler);
  channel_.table().set_reply("addProvisionedAccounts", MethodReply::success(Value(int32_t{1})));
  ASSERT_TRUE(run([&](auto d) { adding.signInProvider("acme", "pw", d); }).ok());
  const auto added = calls("addProvisionedAccounts");
  // The channel also records the call that found no handler, so the successful one is the second.
  ASSERT_EQ(added.size(), 2u);
  const Json policy = Json::parse(added[1]["accounts"][0]["policy"].get<std::string>());
  EXPECT_EQ(policy["operatorCode"], "acme");
  // Tells the native program, through the policy, that the account joins the existing project and
  // does not replace it.
  EXPECT_EQ(policy["preserveProject"], true);
  EXPECT_TRUE(calls("applyProvisioning").empty());
  EXPECT_TRUE(calls("saveRemotePhoneBookIdentity").empty());

  // A setup object with a hosted profile: signed in (with its provider), then refused.
  const std::string hosted =
      R"(bvloc:given|{"providerId":"own","messaging":{"apiUrl":"https://api","memberToken":"t"},)"
      R"("sipaccounts":[{"sipusername":"u","domain":"h"}]})";
  EXPECT_EQ(failure(run([&](auto d) { adding.provisionWithQrCode(hosted, d); })),
            "This QR code is for Zezod Ovezid. Only additional SIP accounts can be added here.");
  // The third request in all, after the two sign-ins above. The object's own providerId "own" wins
  // over the "given" before the bar, and the refusal comes only after this sign-in.
  EXPECT_EQ(portal_bodies("/parse/functions/autoProvisioning", 3).back()["username"], "own");
  // The application instance takes it, with the hosted profile.
  ASSERT_TRUE(run([&](auto d) { service_->provisionWithQrCode(hosted, d); }).ok());
  const auto applied = calls("applyProvisioning");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["hosted"]["memberToken"], "t");
  // With a hosted profile no phone book identity is saved, even by the application's instance.
  EXPECT_TRUE(calls("saveRemotePhoneBookIdentity").empty());
  // Without its own providerId the one before the bar is used; none at all sends an empty one.
  ASSERT_TRUE(run([&](auto d) {
                service_->provisionWithQrCode(R"(bvloc:given|{"sipaccounts":[{"sipusername":"u","domain":"h"}]})", d);
              }).ok());
  // The fifth request: the application's instance made the fourth with the hosted content.
  EXPECT_EQ(portal_bodies("/parse/functions/autoProvisioning", 5).back()["username"], "given");
  ASSERT_TRUE(run([&](auto d) {
                service_->provisionWithQrCode(R"(bvloc:{"sipaccounts":[{"sipusername":"u","domain":"h"}]})", d);
              }).ok());
  EXPECT_EQ(portal_bodies("/parse/functions/autoProvisioning", 6).back()["username"], "");
  // Text after the prefix that is not JSON is an invalid setup code, not a connection problem.
  EXPECT_EQ(failure(run([&](auto d) { service_->provisionWithQrCode("bvloc:{not json", d); })), kInvalidSetupCodeMessage);
}

// A setup link leads to two requests: the configuration from the host in the link, then a sign-in
// with the provider it names. The account comes from the first and the policy from both.
TEST_F(ProvisioningServiceTest, ATokenLinkIsFetchedFromItsHostAndCompletedByTheOperatorsReply) {
  // Names the provider and one account but has no version and no codec, so those can be traced to
  // the operator's reply further down.
  const Json config = {{"providerId", "acme"},
                       {"sipaccounts", Json::array({{{"sipusername", "carol"}, {"domain", "127.0.0.1"}}})}};
  Json portal = automatic_reply();
  portal["result"]["version"] = 7;
  portal["result"]["settings"]["provisioning"]["codec"] = "opus";
  start({{"GET /provision/v2/config?token=tok%2B1", {{"json", config}}},
         {"POST /parse/functions/autoProvisioning", {{"json", portal}}}});
  // The token "tok%2B1" stands for "tok+1". It must go out percent-encoded again, because a bare
  // plus in a query is often read as a space.
  ASSERT_TRUE(run([&](auto d) { service_->provisionWithLink(" bvteams:setup?token=tok%2B1&host=" + host() + " ", d); }).ok());
  const auto requests = logged(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/provision/v2/config?token=tok%2B1");
  EXPECT_EQ(Json::parse(requests[1]["body"].get<std::string>())["username"], "acme");
  // A link carries no password, so the sign-in sends an empty one.
  EXPECT_EQ(Json::parse(requests[1]["body"].get<std::string>())["password"], "");
  const auto applied = calls("applyProvisioning");
  ASSERT_EQ(applied.size(), 1u);
  // The link's "carol" is kept; the "alice" account in the operator's reply does not replace it.
  EXPECT_EQ(applied[0]["accounts"][0]["username"], "carol");
  const Json policy = Json::parse(applied[0]["accounts"][0]["policy"].get<std::string>());
  EXPECT_EQ(policy["version"], 7);
  EXPECT_EQ(policy["provisioning"]["codec"], "opus");

  // A host that would change the server or the path is refused before any request.
  for (const char* bad : {"evil.example%40127.0.0.1", "127.0.0.1%2Fx", "a%20b", "h:0"}) {
    EXPECT_EQ(failure(run([&](auto d) { service_->provisionWithLink(std::string("bvteams:x?token=t&host=") + bad, d); })),
              kInvalidSetupCodeMessage);
  }
  // Still the two requests of the link that worked, so the refused hosts caused no traffic.
  EXPECT_EQ(portal_.requests().size(), 2u);
}

// The policy functions have a limit of their own and must return a policy for the provider that
// was asked about, not for another.
TEST_F(ProvisioningServiceTest, PortalPoliciesAnswerForTheirProviderWithinTheirLimit) {
  // The contact tabs answer after 20 s, between the policy limit of 5 s and the request limit of
  // 30 s. A time-out therefore shows that the shorter limit applies to them.
  start({{"POST /parse/functions/getBrevantAppearance",
          {{"json", {{"result", {{"providerId", "acme"}, {"mode", "dark"}, {"allowOverride", false}, {"version", 3}}}}}}},
         {"POST /parse/functions/getBrevantContactTabs",
          {{"json", {{"result", {{"providerId", "acme"}, {"tabs", Json::array({"team"})}}}}}, {"delay_ms", 20000}}}},
        ProvisioningService::Options{{}, 30s, 5s});
  std::optional<std::optional<std::string>> policy;
  service_->appearancePolicy("acme", [&](std::optional<std::string> p) { policy.emplace(p); });
  ASSERT_TRUE(wait_for([&] { return policy.has_value(); }));
  ASSERT_TRUE(*policy);
  // The keys stand in a different order from the portal's reply: the service builds the policy
  // anew from the fields it knows and does not pass the text through.
  EXPECT_EQ(**policy, R"({"providerId":"acme","version":3,"mode":"dark","allowOverride":false})");
  EXPECT_EQ(portal_bodies("/parse/functions/getBrevantAppearance", 1)[0].dump(),
            R"({"providerId":"acme","classtype":"Brevant"})");
  std::optional<Result<std::optional<Json>>> other;
  // The portal answers for "acme" whatever it is asked, so this reply names the wrong provider and
  // has to be an error, not a policy.
  service_->appearancePolicyResult("other", [&](Result<std::optional<Json>> r) { other.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return other.has_value(); }));
  ASSERT_FALSE(other->ok());
  EXPECT_EQ(other->error().message, "Appearance policy provider mismatch.");
  other.reset();
  // Without a provider there is no policy to ask for; the answer is a success that holds nothing.
  service_->appearancePolicyResult("", [&](Result<std::optional<Json>> r) { other.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return other.has_value(); }));
  EXPECT_TRUE(other->ok() && !other->value());

  std::optional<Result<Json>> tabs;
  service_->contactTabsPolicy("acme", [&](Result<Json> r) { tabs.emplace(r); });
  ASSERT_TRUE(wait_for([&] { return tabs.has_value(); }));
  ASSERT_FALSE(tabs->ok());
  // A time-out keeps its own kind here, whereas a setup request that runs out of time gives the
  // connection message.
  EXPECT_EQ(tabs->error().kind, AppError::Kind::kTimeout);
  // The empty provider asked nothing.
  EXPECT_EQ(portal_bodies("/parse/functions/getBrevantAppearance", 2).size(), 2u);
}

// Checks that the default options read the test variables when a service is built, and that the
// portal's certificate is accepted only once its CA file is named.
TEST(ProvisioningTestHooks, ATestBuildTrustsTheCaFileAndPortalTheEnvironmentNames) {
  FakeHostedPortal portal;
  ASSERT_TRUE(portal.start({{"POST /parse/functions/getBrevantAppearance",
                             {{"json", {{"result", {{"providerId", "acme"}}}}}}}}));
  QTemporaryDir dir;
  const QString ca = dir.filePath("ca.pem");
  {
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the fake portal's CA as PEM, the form in which the CA file is read.
    for (const auto& certificate : portal.tls().caCertificates()) file.write(certificate.toPem());
  }
  const std::string host = "127.0.0.1:" + std::to_string(portal.port());
  ScriptedChannel channel;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  // Each call builds a new service with default options, so it sees the environment as it is at
  // that moment. The outer optional says that an answer came and the inner one that it held a
  // policy; a failed connection gives true for the first and false for the second.
  auto policy_with_defaults = [&] {
    ProvisioningService service(channel.startup(), store);
    EXPECT_EQ(service.portal().host, host);
    std::optional<std::optional<std::string>> policy;
    service.appearancePolicy("acme", [&](std::optional<std::string> p) { policy.emplace(p); });
    EXPECT_TRUE(wait_for([&] { return policy.has_value(); }));
    return policy && *policy;
  };
  ::setenv("QUILLON_TEST_PORTAL_HOST", host.c_str(), 1);
  ::unsetenv("QUILLON_TEST_CA_FILE");
  // With no file named there is no special trust, and the system's applies.
  EXPECT_FALSE(test_ca_tls());
  EXPECT_FALSE(policy_with_defaults());  // the system does not trust the test CA
  ::setenv("QUILLON_TEST_CA_FILE", ca.toLocal8Bit().constData(), 1);
  ASSERT_TRUE(test_ca_tls());
  EXPECT_TRUE(policy_with_defaults());
  ::unsetenv("QUILLON_TEST_CA_FILE");
  ::unsetenv("QUILLON_TEST_PORTAL_HOST");
}

// The demo provider's portal is taken only from 127.0.0.1 with a CA that
// holds a certificate, and then its CA is the only one trusted.
TEST(DemoPortal, ALoopbackPortalWithItsOwnCaStandsInForTheBuildsNone) {
  FakeHostedPortal portal;
  ASSERT_TRUE(portal.start({{"POST /parse/functions/getBrevantAppearance",
                             {{"json", {{"result", {{"providerId", "demo"}}}}}}}}));
  QTemporaryDir dir;
  const QString ca = dir.filePath("ca.pem");
  {
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const auto& certificate : portal.tls().caCertificates()) file.write(certificate.toPem());
  }
  // A file that exists and can be read but holds no certificate.
  const QString empty = dir.filePath("empty.pem");
  {
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const std::string host = "127.0.0.1:" + std::to_string(portal.port());
  const struct {
    const char* host;
    QString ca;
    bool taken;
  } cases[] = {{host.c_str(), ca, true},       {"", ca, false},
               {host.c_str(), "", false},      {host.c_str(), empty, false},
               {"portal.example:443", ca, false}, {"127.0.0.1:0", ca, false},
               {"127.0.0.1", ca, false}};
  for (const auto& c : cases) {
    ::setenv("QUILLON_DEMO_PORTAL_HOST", c.host, 1);
    ::setenv("QUILLON_DEMO_PORTAL_CA_FILE", c.ca.toLocal8Bit().constData(), 1);
    PortalSettings settings;
    settings.host = "";
    use_demo_portal(settings);
    // When a row is refused the settings must stay as they were, with an empty host and no TLS
    // configuration. Half a change would leave a portal without its trust, or the reverse.
    EXPECT_EQ(settings.host, c.taken ? host : "") << c.host;
    EXPECT_EQ(settings.tls.has_value(), c.taken) << c.host;
  }
  ::setenv("QUILLON_DEMO_PORTAL_HOST", host.c_str(), 1);
  ::setenv("QUILLON_DEMO_PORTAL_CA_FILE", ca.toLocal8Bit().constData(), 1);
  PortalSettings settings;
  use_demo_portal(settings);
  ::unsetenv("QUILLON_DEMO_PORTAL_HOST");
  ::unsetenv("QUILLON_DEMO_PORTAL_CA_FILE");
  // The variables are already unset. What follows works from the host and trust held in the
  // settings.
  ASSERT_TRUE(settings.tls);
  // Exactly one: the demo's CA replaces the system's list and is not added to it.
  EXPECT_EQ(settings.tls->caCertificates().size(), 1);
  ScriptedChannel channel;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  ProvisioningService::Options options;
  options.portal = settings;
  ProvisioningService service(channel.startup(), store, false, options);
  std::optional<std::optional<std::string>> policy;
  service.appearancePolicy("demo", [&](std::optional<std::string> p) { policy.emplace(p); });
  ASSERT_TRUE(wait_for([&] { return policy.has_value(); }));
  // A policy can arrive only if the TLS connection was accepted with that single CA.
  EXPECT_TRUE(*policy);
}

// The demo's CA vouches for the demo's own host alone: a link that names
// another host (here the same server under a name the CA also signed) is
// checked against the system's trust and never reached.
TEST(DemoPortal, ItsCaIsTrustedForTheDemoHostAlone) {
  FakeHostedPortal portal;
  // The extra name makes the certificate valid for localhost too, and the route answers any GET.
  // Nothing but the missing trust can then stop the link's request.
  ASSERT_TRUE(portal.start({{"GET *", {{"json", {{"operatorcode", ""}}}}}}, "localhost"));
  QTemporaryDir dir;
  const QString ca = dir.filePath("ca.pem");
  {
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const auto& certificate : portal.tls().caCertificates()) file.write(certificate.toPem());
  }
  const std::string host = "127.0.0.1:" + std::to_string(portal.port());
  ::setenv("QUILLON_DEMO_PORTAL_HOST", host.c_str(), 1);
  ::setenv("QUILLON_DEMO_PORTAL_CA_FILE", ca.toLocal8Bit().constData(), 1);
  PortalSettings settings;
  use_demo_portal(settings);
  ::unsetenv("QUILLON_DEMO_PORTAL_HOST");
  ::unsetenv("QUILLON_DEMO_PORTAL_CA_FILE");
  // This field is what ties the trust to one host. It holds the port as well, in the same form as
  // the portal's host.
  ASSERT_EQ(settings.tls_host, host);
  ScriptedChannel channel;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  ProvisioningService::Options options;
  options.portal = settings;
  ProvisioningService service(channel.startup(), store, false, options);
  std::optional<Status> status;
  service.provisionWithLink("bvteams:setup?token=t&host=localhost:" + std::to_string(portal.port()),
                            [&](Status s) { status.emplace(std::move(s)); });
  ASSERT_TRUE(wait_for([&] { return status.has_value(); }));
  EXPECT_FALSE(status->ok());
  // Expects the wait to run out. The portal logs a request after answering it, so looking once,
  // right away, could miss one.
  EXPECT_FALSE(wait_for([&] { return !portal.requests().empty(); }, 1000)) << portal.requests().size();
}

// The demo's own portal: its CA may vouch for 127.0.0.1 alone and keeps no
// key once the portal's certificate is signed; the program trusts it there.
TEST(DemoPortal, TheDemosCaIsConstrainedAndKeepsNoKey) {
  QTemporaryDir dir;
  const QString provider = dir.filePath("provider.json");
  {
    // The least the demo needs here: a provider with its ID and password, a registrar and one
    // account.
    QFile file(provider);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"providerId": "demo", "password": "demo", "registrar": "127.0.0.1:5060",
                   "account": {"user": "u", "password": "p"}})");
  }
  PythonFake demo;
  ASSERT_TRUE(demo.start(QUILLON_DEMO_PORTAL, {"--provider", provider}));
  // Hidden files are listed too, so a key kept under a dotted name would be found.
  const QStringList kept = QDir(demo.file("")).entryList(QDir::Files | QDir::Hidden);
  EXPECT_FALSE(kept.contains("ca.key")) << kept.join(" ").toStdString();
  EXPECT_EQ(kept.filter(".key").size(), 1) << kept.join(" ").toStdString();  // the portal's own
  const auto authority = QSslCertificate::fromPath(demo.file("ca.pem"));
  ASSERT_EQ(authority.size(), 1);
  bool constrained = false;
  for (const QSslCertificateExtension& e : authority[0].extensions()) {
    if (e.oid() == "2.5.29.30") constrained = e.isCritical() && e.value().toString().contains("127.0.0.1");
  }
  EXPECT_TRUE(constrained);

  const std::string host = "127.0.0.1:" + std::to_string(demo.port());
  ::setenv("QUILLON_DEMO_PORTAL_HOST", host.c_str(), 1);
  ::setenv("QUILLON_DEMO_PORTAL_CA_FILE", demo.file("ca.pem").toLocal8Bit().constData(), 1);
  PortalSettings settings;
  use_demo_portal(settings);
  ::unsetenv("QUILLON_DEMO_PORTAL_HOST");
  ::unsetenv("QUILLON_DEMO_PORTAL_CA_FILE");
  ScriptedChannel channel;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  ProvisioningService::Options options;
  options.portal = settings;
  ProvisioningService service(channel.startup(), store, false, options);
  std::optional<std::optional<std::string>> policy;
  service.appearancePolicy("demo", [&](std::optional<std::string> p) { policy.emplace(p); });
  ASSERT_TRUE(wait_for([&] { return policy.has_value(); }));
  EXPECT_TRUE(*policy);
}

// The refresh against a portal started for each case.
class PortalRefreshTest : public ::testing::Test {
 protected:
  // An account as the native program reports it for a refresh. The policy is JSON held as text,
  // and its overrides include a domain so that a test can see it dropped. A sipPort of 0 means
  // that none is stored.
  static Json stored_account(int64_t id, const std::string& domain, int64_t port, const std::string& transport) {
    const Json policy = {{"provisioning", {{"domain", domain}}}, {"overrides", {{"color", "red"}, {"domain", "x"}}}};
    return {{"profileId", id}, {"domain", domain}, {"proxy", ""}, {"transport", transport}, {"sipPort", port},
            {"pushMode", "standard"}, {"pushPrivateIp", 1}, {"incomingCalls", 0}, {"policy", policy.dump()}};
  }
  // The stored project at version 2, the number a published version is compared with.
  static Json context(Json accounts = Json::array({stored_account(4, "pbx.example", 0, "TLS")})) {
    return {{"operatorCode", "acme"}, {"version", 2}, {"privatePush", 1}, {"pushHost", "push.example"},
            {"accounts", std::move(accounts)}};
  }
  // The version is a double so that a test can publish 3.5, and so that a whole number may arrive
  // as 3.0. The AutoProv value "Disabled" lets the reply through; without it the refresh is
  // rejected.
  static Json reply(double version, Json provisioning = {{"domain", "pbx.example"}, {"codec", "opus"}}) {
    return {{"result",
             {{"operatorcode", "acme"},
              {"version", version},
              {"settings", {{"provisioning", std::move(provisioning)}, {"miscellaneous", {{"AutoProv", "Disabled"}}}}}}}};
  }

  // Leaves provisioningRefreshContext without a reply, and there is no service until serve() is
  // called.
  void SetUp() override {
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
    channel_.table().set_reply("refreshProvisioning", MethodReply::success(Value(true)));
    channel_.table().set_reply("clearProvisioningRefreshPause", MethodReply::success(Value(true)));
  }
  // Replaces both the portal and the service, so the portal's log starts empty. The channel stays,
  // and its record of calls goes on growing across several uses in one test.
  void serve(const Json& portal_reply, int delay_ms = 0) {
    portal_ = std::make_unique<FakeHostedPortal>();
    ASSERT_TRUE(portal_->start(
        {{"POST /parse/functions/autoProvisioning", {{"json", portal_reply}, {"delay_ms", delay_ms}}}}));
    ProvisioningService::Options options;
    options.portal = {"127.0.0.1:" + std::to_string(portal_->port()), kAppId, portal_->tls()};
    service_ = std::make_unique<ProvisioningService>(channel_.startup(), *store_, false, options);
  }
  // The context travels as text, and the service has to hand back the very same text with its
  // later calls.
  void set_context(const Json& c) {
    channel_.table().set_reply("provisioningRefreshContext", MethodReply::success(Value(c.dump())));
  }
  Result<ProvisioningRefreshResult> refresh() {
    std::optional<Result<ProvisioningRefreshResult>> result;
    service_->refreshPublishedSettings([&](Result<ProvisioningRefreshResult> r) { result.emplace(r); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? *result : Result<ProvisioningRefreshResult>(AppError{});
  }
  // One string for success and failure alike, so a table of cases can compare outcomes directly.
  static std::string describe(const Result<ProvisioningRefreshResult>& r) {
    if (!r.ok()) return r.error().message;
    switch (r.value()) {
      case ProvisioningRefreshResult::kApplied:
        return "applied";
      case ProvisioningRefreshResult::kDeferred:
        return "deferred";
      case ProvisioningRefreshResult::kUnchanged:
        return "unchanged";
    }
    return "?";
  }
  std::vector<Json> refreshes() {
    std::vector<Json> out;
    for (const auto& c : channel_.table().calls()) {
      if (c.call.method == "refreshProvisioning") out.push_back(value_json(c.call.arguments));
    }
    return out;
  }

  QTemporaryDir dir_;
  ScriptedChannel channel_;
  std::unique_ptr<AppPreferenceStore> store_;
  std::unique_ptr<FakeHostedPortal> portal_;
  std::unique_ptr<ProvisioningService> service_;
};

// Each case ends before the portal is asked, because there is no project that published settings
// could update.
TEST_F(PortalRefreshTest, NothingToRefreshAsksThePortalNothing) {
  serve(reply(3));
  EXPECT_EQ(describe(refresh()), "unchanged");  // no context method
  Json special = context();
  special["operatorCode"] = "kxro_team";
  Json hosted = context();
  hosted["hosted"] = true;
  // In turn: the provider "kxro_team", a hosted project, a project without accounts, and a context
  // with no operator code whose account is not an object.
  for (const Json& c : {special, hosted, context(Json::array()), Json{{"accounts", Json::array({1})}}}) {
    set_context(c);
    EXPECT_EQ(describe(refresh()), "unchanged") << c.dump();
  }
  // A method that exists but returns nothing is a delay and not an absence, so the refresh is
  // deferred and can be tried again.
  channel_.table().set_reply("provisioningRefreshContext", MethodReply::success());
  EXPECT_EQ(describe(refresh()), "deferred");
  // Lets some time pass so that a request sent late would be in the log by the check below.
  wait_for([] { return false; }, 200);
  EXPECT_TRUE(portal_->requests().empty());
}

// When the portal publishes the version already stored, the accounts are left alone and the native
// program is told just to end its pause.
TEST_F(PortalRefreshTest, AnEqualVersionOnlyReleasesThePause) {
  serve(reply(2.0));
  set_context(context());
  EXPECT_EQ(describe(refresh()), "unchanged");
  // An answer of false means the pause was not released, so the refresh may not report that it is
  // done.
  channel_.table().set_reply("clearProvisioningRefreshPause", MethodReply::success(Value(false)));
  EXPECT_EQ(describe(refresh()), "deferred");
  EXPECT_TRUE(refreshes().empty());
  std::vector<Json> pauses;
  for (const auto& c : channel_.table().calls()) {
    if (c.call.method == "clearProvisioningRefreshPause") pauses.push_back(value_json(c.call.arguments));
  }
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[0], Json({{"context", context().dump()}}));
  ASSERT_TRUE(wait_for([&] { return portal_->requests().size() == 2; }));
  // A refresh sends the stored version, an empty password and the settingsOnly flag, and no device
  // ID.
  EXPECT_EQ(Json::parse(portal_->requests()[0]["body"].get<std::string>()).dump(),
            R"({"username":"acme","password":"","accountName":"acme","classtype":"Brevant","settingsOnly":true,)"
            R"("reprovision":true,"version":2})");
}

// A newer version replaces the policy of each stored account. Secrets in the portal's reply must
// not reach the native program, while what the device has stored is carried over.
TEST_F(PortalRefreshTest, ANewerVersionRebuildsEachAccountWithoutItsSecrets) {
  // The secret keys are in mixed case, and one sits in an object inside a list inside an object,
  // so the removal has to ignore case and go through arrays too.
  Json provisioning = {{"Domain", "pbx.example"},
                       {"SipPassword", "secret-1"},
                       {"nested", {{"list", Json::array({{{"MemberToken", "secret-2"}, {"keep", 1}}})}}},
                       {"OtpCode", "secret-3"}};
  serve(reply(3.0, provisioning));
  set_context(context());
  EXPECT_EQ(describe(refresh()), "applied");
  const auto sent = refreshes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["context"], context().dump());
  EXPECT_FALSE(sent[0].contains("endpointChangedProfileIds"));  // TLS without a port is 5061 on both sides
  // The accounts are sent as JSON text, so searching that text finds a secret at whatever depth it
  // may be, the nested policy included.
  const std::string text = sent[0]["accounts"];
  for (const char* secret : {"secret-1", "secret-2", "secret-3"}) EXPECT_EQ(text.find(secret), std::string::npos);
  const Json accounts = Json::parse(text);
  ASSERT_EQ(accounts.size(), 1u);
  const Json& a = accounts[0];
  // The first 14 characters, which shows that profileId is the first key.
  EXPECT_EQ(a.dump().substr(0, 14), R"({"profileId":4)");
  EXPECT_EQ(a["domain"], "pbx.example");
  EXPECT_EQ(a["transport"], "TLS");
  const Json policy = Json::parse(a["policy"].get<std::string>());
  EXPECT_EQ(policy["version"], 3);
  // The override of the domain is gone, and the colour stays.
  EXPECT_EQ(policy["overrides"], Json({{"color", "red"}}));
  const Json& p = policy["provisioning"];
  // These come from the stored data and not from the portal: pushPrivateIp 1 becomes "Enabled" and
  // incomingCalls 0 "Disabled" from the account, and the private push and its server come from the
  // context.
  EXPECT_EQ(p["pushregistrationmode"], "standard");
  EXPECT_EQ(p["push_simulate_nat"], "Enabled");
  EXPECT_EQ(p["incomingcalls"], "Disabled");
  EXPECT_EQ(p["privatepush"], "Enabled");
  EXPECT_EQ(p["pushserverv2"], "push.example");
  // Just the token was taken out of the list's object; the key beside it survives.
  EXPECT_EQ(p["nested"], Json({{"list", Json::array({{{"keep", 1}}})}}));

  // A stored port of 5080 against a portal domain without one is an endpoint change.
  serve(reply(3, {{"domain", "pbx.example"}}));
  // Account 4 matches the portal's endpoint and must not be reported; account 9, on port 5080,
  // must.
  set_context(context(Json::array({stored_account(4, "pbx.example", 0, "TLS"), stored_account(9, "pbx.example", 5080, "UDP")})));
  EXPECT_EQ(describe(refresh()), "applied");
  EXPECT_EQ(refreshes().back()["endpointChangedProfileIds"], Json::array({9}));
  channel_.table().set_reply("refreshProvisioning", MethodReply::success(Value(false)));
  EXPECT_EQ(describe(refresh()), "deferred");
  // Without the handler the refresh ends as an error that explains the delay, whereas an answer of
  // false just above is a plain deferral.
  channel_.table().remove("refreshProvisioning");
  EXPECT_EQ(describe(refresh()),
            "Portal settings deferred: this app cannot yet confirm removal of the previous push binding.");
}

// Each reply publishes something that must not be written into this project. The outcome names the
// reason, and no account is touched.
TEST_F(PortalRefreshTest, RepliesThatCannotUpdateTheProjectAreRejected) {
  Json other = reply(3);
  other["result"]["operatorcode"] = "other";
  Json hosted = reply(3);
  hosted["result"]["settings"]["provisioning"]["messaging"] = {{"apiurl", "https://x"}};
  Json otp = reply(3);
  otp["result"]["otpRequired"] = true;
  Json automatic = reply(3);
  // With neither AutoProv "Disabled" nor the settingsOnly mark, the reply is not accepted as an
  // update of settings alone.
  automatic["result"]["settings"]["miscellaneous"] = Json::object();
  // Marked as settings only but with no provisioning settings in it, so there is nothing to apply.
  Json settings_only = reply(3, Json::object());
  settings_only["result"]["settingsOnly"] = true;
  struct Case {
    Json reply;
    std::string outcome;
  } const kCases[] = {
      {reply(3.5), "Portal refresh rejected: the published version is invalid."},
      {reply(-1), "Portal refresh rejected: the published version is invalid."},
      {other, "Portal refresh rejected: the response does not match this provider."},
      {Json::array(), "Portal refresh rejected: the response does not match this provider."},
      {hosted, "Portal refresh rejected: Hosted or login settings cannot update a BYO project."},
      {otp, "Portal refresh rejected: Hosted or login settings cannot update a BYO project."},
      {automatic, "Portal refresh requires the settings-only API for external provisioning."},
      {settings_only, kProvisioningConnectionMessage},
  };
  for (const auto& c : kCases) {
    // A new portal and service for each case, so no state is left over from the one before.
    serve(c.reply);
    set_context(context());
    EXPECT_EQ(describe(refresh()), c.outcome) << c.reply.dump();
  }
  EXPECT_TRUE(refreshes().empty());
}

// Two callers share one run, and a cancel in the middle of it has to reach both.
TEST_F(PortalRefreshTest, ACancelDuringTheRequestDefersAndOneRefreshRunsAtATime) {
  // The delay keeps the portal's answer back long enough for the cancel to come first.
  serve(reply(3), 600);
  set_context(context());
  std::optional<Result<ProvisioningRefreshResult>> first, second;
  service_->refreshPublishedSettings([&](Result<ProvisioningRefreshResult> r) { first.emplace(r); });
  service_->refreshPublishedSettings([&](Result<ProvisioningRefreshResult> r) { second.emplace(r); });
  // By now the refresh has asked for its context and is under way, so the cancel meets a running
  // refresh and not one that has yet to start.
  ASSERT_TRUE(wait_for([&] { return channel_.table().count("provisioningRefreshContext") == 1; }));
  // Raises the refresh generation. The run still holds the old number, so it ends as deferred and
  // applies nothing when the portal's answer comes.
  service_->cancelRefresh();
  ASSERT_TRUE(wait_for([&] { return first && second; }));
  EXPECT_EQ(describe(*first), "deferred");
  EXPECT_EQ(describe(*second), "deferred");
  // A single context call for two requests shows that the second caller joined the first run.
  EXPECT_EQ(channel_.table().count("provisioningRefreshContext"), 1u);
  EXPECT_TRUE(refreshes().empty());
  // The next one runs afresh.
  EXPECT_EQ(describe(refresh()), "applied");
}

}  // namespace
}  // namespace quillon::ui
