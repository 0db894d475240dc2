/*
 * Drives the provider sign-in page and its SIP login step from end to end, with a fake portal
 * answering the web requests and a scripted channel standing in for the native program. The
 * fixture starts the app's state over an empty account list until it shows the sign-in page, and
 * tests then make pages from it. Some tests build their own service and page to reach other modes,
 * and one loads the QML screen to check how the fields and the Enter key behave. Work finishes in
 * callbacks, so tests wait for a condition before they check results.
 */
#include "ui/settings/onboarding/provider_sign_in_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/app/app_test_engine.h"
#include "ui/app/startup_state.h"
#include "ui/platform/user_facing_error.h"
#include "ui/settings/provisioning_service.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using testing::FakeHostedPortal;
using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

constexpr char kAppId[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCd";
constexpr char kEmpty[] = R"({"accounts": [], "hostedProfiles": []})";
constexpr char kRoute[] = "POST /parse/functions/autoProvisioning";

// What a page's signals carried, in order.
struct Signals {
  int provisioned = 0;
  std::vector<QVariant> closes;
  // The lambdas keep this pointer, so the recorder cannot be moved, and the page must emit neither
  // signal once the recorder is gone. Tests declare the page first; it dies last, and its
  // destructor only disposes.
  explicit Signals(ProviderSignInState& page) {
    QObject::connect(&page, &ProviderSignInState::provisioned, [this] { ++provisioned; });
    QObject::connect(&page, &ProviderSignInState::closeRequested, [this](QVariant r) { closes.push_back(r); });
  }
};

// Claims to exist but drops every call, so a confirm callback is never answered and a test must
// not wait for one.
struct NoNavigator : Navigator {
  bool exists() const override { return true; }
  void confirm(const std::string&, const std::string&, const std::string&, const std::string&,
               std::function<void(bool)>) override {}
  void pushSignIn(const std::string&, std::function<void()>) override {}
  void popToFirst() override {}
};

// Carries a complete SIP account, so signing in finishes without the extra SIP login step.
Json automatic_reply() {
  return {{"result",
           {{"operatorcode", "acme"},
            {"version", 1},
            {"settings",
             {{"miscellaneous", {{"autoprov", "Enabled"}}},
              {"provisioning",
               {{"providername", "Acme"},
                {"transport", "udp"},
                {"externalsip", Json::array({{{"sipusername", "alice"}, {"sippassword", "alicepw"},
                                              {"domain", "127.0.0.1"}}})}}}}}}}};
}

// A provider that wants the SIP login fields of the given type.
Json pending_reply(const char* type, bool logo) {
  Json result = {{"version", 2},
                 {"settings",
                  {{"provisioning",
                    {{"Domain", "example.net"}, {"providername", "Acme"}, {"transport", "UDP"}}}}}};
  // A null type leaves the key out, which is a case of its own: the login then asks for user name
  // and password only.
  if (type) result["settings"]["provisioning"]["PreconfiguredType"] = type;
  if (logo) result["logo"] = {{"url", "https://logo.example/l.png"}};
  return {{"result", result}};
}

// The sign-in pages over the start-up state of an empty database, with the
// app's provisioning service pointed at the fake portal.
class OnboardingStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These replies must be in place before restart() builds the state, which reads from the
    // channel while it starts.
    for (const char* m : {"networkPath", "takePendingProvisioningLink", "callSnapshot", "provisioningRefreshFailure"})
      channel_.table().set_reply(m, MethodReply::success());
    channel_.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
    channel_.table().set_reply("uiSnapshot", MethodReply::success(Value(kEmpty)));
    channel_.table().set_reply("applyProvisioning", MethodReply::success(Value(int32_t{1})));
    channel_.table().set_reply("saveRemotePhoneBookIdentity", MethodReply::success(Value(true)));
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
  }
  // A failed assertion here returns from this helper only; state_ then stays null. Call it before
  // sign_in(), which uses state_.
  void start(const Json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    restart();
  }
  // Acts as a new launch of the app: the state is built anew while store_ and the portal stay, so
  // whatever was saved in the preferences is still there. The old state goes first, so two never
  // work on the same store.
  void restart() {
    state_.reset();
    options_.snapshots.retry_delay = std::chrono::milliseconds(1);
    options_.folders = {dir_.filePath("support").toStdString(), dir_.filePath("cache").toStdString()};
    // The port is known only once the portal has started, so the options are filled in here and
    // not in SetUp().
    options_.provisioning.portal = {"127.0.0.1:" + std::to_string(portal_.port()), kAppId, portal_.tls()};
    state_ = std::make_unique<StartupAppState>(
        channel_.startup(), *store_,
        [this] { return AppDependencies::production(channel_.startup(), *store_, options_); }, lifecycle_,
        navigator_, StartupTimings{});
    state_->initState();
    // The scripted snapshot has no accounts, which is what leads the start-up to the sign-in page.
    ASSERT_TRUE(wait_for([&] { return state_->page() == "signIn"; }, 20000));
  }
  // The caller owns the page. Tests drop it before restart() replaces the state that made it.
  std::unique_ptr<ProviderSignInState> sign_in(const QString& link = {}, bool pushed = false) {
    return std::unique_ptr<ProviderSignInState>(
        static_cast<ProviderSignInState*>(state_->makeSignInState(link, pushed)));
  }
  // Waits for at least n requests but returns all that arrived, so a caller that checks the size
  // also catches extra ones.
  std::vector<Json> portal_bodies(size_t n) {
    EXPECT_TRUE(wait_for([&] { return portal_.requests().size() >= n; }));
    std::vector<Json> out;
    for (const auto& r : portal_.requests()) out.push_back(Json::parse(r["body"].get<std::string>()));
    return out;
  }
  std::vector<Json> calls(const std::string& method) {
    std::vector<Json> out;
    for (const auto& c : channel_.table().calls()) {
      if (c.call.method == method) out.push_back(value_json(c.call.arguments));
    }
    return out;
  }
  // The wait's result is not checked: after a timeout this returns an empty text, and the caller's
  // comparison fails.
  static std::string failure(ProviderSignInState& s) {
    wait_for([&] { return !s.failure_message().isEmpty(); });
    return s.failure_message().toStdString();
  }

  QTemporaryDir dir_;
  testing::ScriptedChannel channel_;
  FakeHostedPortal portal_;
  AppLifecycleSource lifecycle_{false};
  NoNavigator navigator_;
  AppDependenciesOptions options_;
  std::unique_ptr<AppPreferenceStore> store_;
  // Declared last so that it is destroyed first, while the store, navigator, lifecycle source and
  // channel it uses still exist.
  std::unique_ptr<StartupAppState> state_;
};

TEST_F(OnboardingStateTest, AnEmptyProviderIdFailsOnTheFailurePageAndTryAgainReturnsToTheForm) {
  start({{kRoute, {{"json", automatic_reply()}}}});
  auto page = sign_in();
  Signals closes(*page);
  page->start();
  // The blanks are trimmed away before the service sees the ID, and the service then refuses it.
  page->continueSignIn("   ", "secret");
  EXPECT_TRUE(page->busy());
  EXPECT_EQ(failure(*page), "Enter your provider ID.");
  EXPECT_TRUE(page->busy());  // until the failure page is closed
  page->dismissFailure();
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->failure_message().isEmpty());
  EXPECT_TRUE(closes.closes.empty());  // the form stays
  // The refusal comes before any network traffic.
  EXPECT_TRUE(portal_.requests().empty());
}

TEST_F(OnboardingStateTest, TheIdIsTrimmedThePasswordIsNotAndEnterWhileBusyDoesNothing) {
  // The delay of 300 ms keeps the first sign-in running while the next calls try to interrupt it.
  start({{kRoute, {{"json", automatic_reply()}, {"delay_ms", 300}}}});
  auto page = sign_in();
  Signals provisioned(*page);
  page->continueSignIn("  acme \t", " pw ");
  page->continueSignIn("other", "x");  // Enter again while the first runs
  // The dialog is refused while busy, since a link entered there would start a second run.
  page->openLinkDialog();
  EXPECT_FALSE(page->link_dialog_open());
  ASSERT_TRUE(wait_for([&] { return provisioned.provisioned == 1; }));
  EXPECT_FALSE(page->busy());
  const auto bodies = portal_bodies(1);
  // A single body shows that the attempt as "other" never reached the portal.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["username"], "acme");
  EXPECT_EQ(bodies[0]["password"], " pw ");
  // The start-up state's handler then leaves onboarding.
  state_->handleProvisioned();
  EXPECT_EQ(state_->page().toStdString(), "permissions");
}

TEST_F(OnboardingStateTest, APendingSetupShowsTheSipLoginAgainAfterARestartAndBackForgetsIt) {
  start({{kRoute, {{"json", pending_reply("0", false)}}}});
  auto page = sign_in();
  page->continueSignIn("acme", "webpw");
  ASSERT_TRUE(wait_for([&] { return page->needs_sip_login(); }));
  EXPECT_FALSE(page->busy());
  // The unfinished setup is written to the preferences, and that is how it outlives restart().
  ASSERT_TRUE(store_->get_string(kPendingProviderSetupKey));

  page.reset();
  restart();
  page = sign_in();
  // Building the page restores nothing; only start() asks the service for a saved setup.
  EXPECT_FALSE(page->needs_sip_login());
  page->start();  // the first frame
  ASSERT_TRUE(wait_for([&] { return page->needs_sip_login(); }));
  // Going back makes the service cancel the setup first; the login step disappears in the callback
  // that follows.
  page->sip_login_state()->back();
  ASSERT_TRUE(wait_for([&] { return !page->needs_sip_login(); }));
  EXPECT_FALSE(store_->get_string(kPendingProviderSetupKey));

  page.reset();
  restart();
  page = sign_in();
  page->start();
  // The condition is never true, so this runs the full 200 ms and gives an unwanted restore time
  // to show itself.
  wait_for([] { return false; }, 200);
  EXPECT_FALSE(page->needs_sip_login());  // nothing pending: the form
}

// Type 1 adds the authentication name, 2 the domain and 3 both; without a type neither is asked.
// The fixture's start() is not used here: each case has its own portal, service and page.
TEST_F(OnboardingStateTest, EachLoginFieldTypeAsksItsFieldsAndSubmits) {
  struct Case {
    const char* type;
    bool auth, domain;
    const char* sent_domain;
  } const kCases[] = {{nullptr, false, false, "example.net"},
                      {"1", true, false, "example.net"},
                      {"2", false, true, "sip.example.net"},
                      {"3", true, true, "sip.example.net"}};
  // The channel outlives the loop and its calls add up, so the expected count goes 1, 2, 3, 4.
  int applied = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type ? c.type : "none");
    FakeHostedPortal portal;
    ASSERT_TRUE(portal.start({{kRoute, {{"json", pending_reply(c.type, c.type != nullptr)}}}}));
    options_.provisioning.portal = {"127.0.0.1:" + std::to_string(portal.port()), kAppId, portal.tls()};
    // Declared before the page, which keeps a reference to it and must be destroyed first.
    ProvisioningService service(channel_.startup(), *store_, false, options_.provisioning);
    ProviderSignInState page(service, {});
    Signals provisioned(page);
    page.continueSignIn("acme", "webpw");
    ASSERT_TRUE(wait_for([&] { return page.needs_sip_login(); }));
    ProviderSipLoginState& login = *page.sip_login_state();
    EXPECT_EQ(login.needs_auth_username(), c.auth);
    EXPECT_EQ(login.needs_domain(), c.domain);
    // The scripted reply has a logo exactly when it has a type, so both outcomes are covered.
    EXPECT_EQ(login.logo_url().isEmpty(), c.type == nullptr);
    // The screen's own check, without the service.
    login.save("  ", "pw", "", "");
    EXPECT_EQ(login.error().toStdString(), "Enter your SIP username and password.");
    EXPECT_FALSE(login.saving());
    // A password of blanks is given, and sent as typed.
    login.save(" bob ", "   ", "authbob", "sip");
    EXPECT_TRUE(login.saving());
    login.back();  // not while saving
    ASSERT_TRUE(wait_for([&] { return provisioned.provisioned == 1; })) << login.error().toStdString();
    const auto sent = calls("applyProvisioning");
    ASSERT_EQ(sent.size(), size_t(++applied));
    const Json& account = sent.back()["accounts"][0];
    // save() passes " bob " on as typed, so the trimming seen here is the service's work.
    EXPECT_EQ(account["username"], "bob");
    EXPECT_EQ(account["password"], "   ");
    // The typed "sip" becomes "sip.example.net" where the domain was asked for. In the other cases
    // it is ignored and the provider's own "example.net" is sent.
    EXPECT_EQ(account["domain"], c.sent_domain);
  }
}

TEST_F(OnboardingStateTest, SipLoginFailuresShowTheServiceMessageOrOneSentence) {
  start({{kRoute, {{"json", pending_reply("2", false)}}}});
  auto page = sign_in();
  page->continueSignIn("acme", "webpw");
  ASSERT_TRUE(wait_for([&] { return page->needs_sip_login(); }));
  ProviderSipLoginState& login = *page->sip_login_state();
  // The page checks only user name and password, so a blank domain gets through to the service,
  // whose message is shown unchanged.
  login.save("bob", "pw", "", " ");
  ASSERT_TRUE(wait_for([&] { return !login.saving(); }));
  EXPECT_EQ(login.error().toStdString(), "Enter your domain.");
  // The native program has no handler: not a provisioning error.
  channel_.table().remove("applyProvisioning");
  login.save("bob", "pw", "", "sip");
  ASSERT_TRUE(wait_for([&] { return !login.saving(); }));
  // Other kinds of error are replaced by this fixed sentence, so no technical text reaches the
  // user.
  EXPECT_EQ(login.error().toStdString(), "Unable to save this SIP account. Please try again.");
  // The step stays open after a failure, so the user can correct the fields and save again.
  EXPECT_TRUE(page->needs_sip_login());
}

TEST_F(OnboardingStateTest, AFailedLinkClosesThePageWithTheFailurePage) {
  start({{kRoute, {{"json", automatic_reply()}}}});
  // A non-empty link makes starting() true from construction on, before start() has run.
  auto page = sign_in("not a setup link", true);
  Signals closes(*page);
  EXPECT_TRUE(page->starting());
  page->start();
  EXPECT_EQ(failure(*page), kInvalidSetupCodeMessage);
  EXPECT_FALSE(page->starting());  // the form shows if the page stays
  page->dismissFailure();
  // The page closes because it was pushed, came with a link and is not in add-account mode;
  // dismissFailure() needs all three.
  ASSERT_EQ(closes.closes.size(), 1);
  // An invalid variant means closed without a result, unlike the false that a cancelled
  // add-account page sends.
  EXPECT_FALSE(closes.closes[0].isValid());
}

TEST_F(OnboardingStateTest, AddAccountModeClosesWithFalseOnCancelAndFailsAtTheNativeProgram) {
  start({{kRoute, {{"json", automatic_reply()}}}});
  ProvisioningService adding(channel_.startup(), *store_, true, options_.provisioning);
  // Both answers trim to nothing, which closeLinkDialog() takes as Cancel.
  for (const QString& answer : {QString(), QStringLiteral("  \t")}) {
    ProviderSignInState page(adding, {.add_account_mode = true, .open_link_dialog = true, .pushed = true});
    Signals closes(page);
    EXPECT_EQ(page.title(), "Add account");
    // In this mode start() opens the dialog and returns, without trying to restore a pending
    // setup.
    page.start();
    ASSERT_TRUE(page.link_dialog_open());
    page.closeLinkDialog(answer);
    ASSERT_EQ(closes.closes.size(), 1);
    EXPECT_EQ(closes.closes[0], QVariant(false));
  }
  // Adding by link ends at a native method the program does not have.
  ProviderSignInState page(adding, {.add_account_mode = true, .open_link_dialog = true, .pushed = true});
  Signals closes(page);
  page.start();
  page.closeLinkDialog(" bvsc:acme:pw ");
  EXPECT_EQ(failure(page), kDefaultErrorFallback);
  EXPECT_EQ(calls("addProvisionedAccounts").size(), 1u);
  // Clearing the failure ends busy as well, and without that cancel() below would be ignored.
  page.dismissFailure();
  EXPECT_TRUE(closes.closes.empty());  // the add-account page stays
  // Its back arrow closes it as Cancel does; the first-run page has none.
  page.cancel();
  ASSERT_EQ(closes.closes.size(), 1);
  EXPECT_EQ(closes.closes[0], QVariant(false));
  ProviderSignInState first_run(adding, {});
  Signals stays(first_run);
  // This page was not pushed, so there is nothing to go back to and cancel() returns early.
  first_run.cancel();
  EXPECT_TRUE(stays.closes.empty());
}

// The sign-in page in an offscreen window, over a given state.
struct SignInView {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  explicit SignInView(QObject* state) {
    QQmlComponent component(&testing::app_test_engine(), QUrl("qrc:/qt/qml/Quillon/App/ProviderSignInScreen.qml"));
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"signIn", QVariant::fromValue(state)}}));
    // A constructor cannot use a fatal assertion, so this records the failure and leaves root null
    // for the test to check.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 700);
    // The item is drawn only once it is part of the window's item tree.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 700));
    window.show();
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  // Runs before the window member is destroyed, so the root is gone before the content item it
  // sits in.
  ~SignInView() { delete root; }
  QObject* find(const char* name) { return testing::find_named(root, QString::fromLatin1(name)); }
  bool shown(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    // isVisible() also takes the parents into account, so a field inside a hidden form counts as
    // not shown.
    return item && item->isVisible();
  }
};

TEST_F(OnboardingStateTest, TheFormMasksThePasswordAndKeepsItAfterAFailure) {
  start({{kRoute, {{"json", pending_reply("3", false)}}}});
  auto page = sign_in();
  SignInView view(page.get());
  ASSERT_TRUE(view.root);
  QObject* password = view.find("providerPasswordInput");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->property("passwordCharacter").toString(), QString::fromUtf8("•"));
  EXPECT_EQ(password->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_FALSE(view.shown("useSetupLinkButton"));
  password->setProperty("text", " secret ");
  // Enter in the password field runs Continue with an empty provider ID.
  QMetaObject::invokeMethod(password, "accepted");
  ASSERT_TRUE(wait_for([&] { return view.shown("ProvisioningFailedScreen"); }));
  EXPECT_EQ(view.find("failureMessage")->property("text").toString(), "Enter your provider ID.");
  QMetaObject::invokeMethod(view.find("tryAgainButton"), "clicked");
  ASSERT_TRUE(wait_for([&] { return !view.shown("ProvisioningFailedScreen"); }));
  // The blanks around the password survive too, as the form stays loaded behind the failure page.
  EXPECT_EQ(password->property("text").toString(), " secret ");

  // Type 3: both extra fields; only Domain submits.
  view.find("providerIdInput")->setProperty("text", "acme");
  QMetaObject::invokeMethod(password, "accepted");
  ASSERT_TRUE(wait_for([&] { return view.shown("ProviderSipLoginScreen"); }));
  EXPECT_FALSE(view.shown("signInForm"));
  for (const char* field : {"sipUsername", "sipPassword", "sipAuthUsername", "sipDomain"}) {
    EXPECT_TRUE(view.shown(field)) << field;
  }
  EXPECT_FALSE(view.shown("providerLogo"));
  view.find("sipUsernameInput")->setProperty("text", "bob");
  view.find("sipPasswordInput")->setProperty("text", "pw");
  QMetaObject::invokeMethod(view.find("sipPasswordInput"), "accepted");
  QMetaObject::invokeMethod(view.find("sipAuthUsernameInput"), "accepted");
  // Gives a wrong submission 100 ms to appear, since the checks below expect that nothing happens.
  wait_for([] { return false; }, 100);
  EXPECT_FALSE(page->sip_login_state()->saving());
  // Enter in the password and authentication fields must not send a login that still lacks its
  // domain.
  EXPECT_TRUE(calls("applyProvisioning").empty());
  view.find("sipAuthUsernameInput")->setProperty("text", "bob-auth");
  view.find("sipDomainInput")->setProperty("text", "sip");
  QMetaObject::invokeMethod(view.find("sipDomainInput"), "accepted");
  ASSERT_TRUE(wait_for([&] { return calls("applyProvisioning").size() == 1; }))
      << page->sip_login_state()->error().toStdString();
}

TEST(OnboardingFormTopOffset, CentresTheFormBelowWhatIsReserved) {
  // With 411 for the form, a height of 611 leaves 200, half of which plus the margin of 16 gives
  // 116. At 491 with 80 reserved nothing is left, and at 300 the rest is negative; both end at 16.
  struct Case {
    double height, reserved, offset;
  } const kCases[] = {{0, 0, 16}, {411, 0, 16}, {611, 0, 116}, {611, 80, 76}, {491, 80, 16}, {300, 80, 16}};
  for (const auto& c : kCases) {
    EXPECT_DOUBLE_EQ(onboardingFormTopOffset(c.height, c.reserved), c.offset) << c.height << " " << c.reserved;
  }
}

}  // namespace
}  // namespace quillon::ui
