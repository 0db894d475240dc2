/*
 * Runs the root state against a scripted native channel, a recording navigator and a preference
 * file in a temporary folder, then checks page names, counters and how often native methods were
 * called. A test scripts its replies first and then calls start(); changing a reply later plays
 * the native side moving on. Results arrive through the event loop, so checks poll with wait_for,
 * and a wait on a condition that stays false gives unwanted work time to show up. The tests after
 * the fixture's load QML from the resources into a shared engine and look at real items.
 */
#include "ui/app/startup_state.h"

#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"
#include "ui/app/app_main.h"
#include "ui/app/app_test_engine.h"
#include "ui/settings/initial_permissions_state.h"
#include "ui/theme/app_theme.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Neither an account nor a hosted profile, which leads to the sign-in page. One entry in either
// list is enough for the shell, as the next two snapshots show.
constexpr char kEmpty[] = R"({"accounts": [], "hostedProfiles": []})";
constexpr char kHostedOnly[] =
    R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "extensionId": "e1", "apiUrl": "https://p.example"}]})";
// The branding matters as well: the reset test waits for it to move the brand colour away from the
// default.
constexpr char kWithAccount[] =
    R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}],
        "hostedProfiles": [], "branding": {"themeColor": "#7c3aed", "buttonColor": "#16a34a"}})";

// A navigator that records what the root state asks of it.
struct FakeNavigator : Navigator {
  bool attached = true;
  std::vector<std::string> confirmations;
  // The answer is held back instead of given at once, so a test can look at the state while the
  // question is still open.
  std::function<void(bool)> pending_answer;
  std::vector<std::string> pushed_links;
  std::function<void()> close_pushed;
  int pops_to_first = 0;

  bool exists() const override { return attached; }
  void confirm(const std::string& title, const std::string&, const std::string&, const std::string&,
               std::function<void(bool)> answer) override {
    confirmations.push_back(title);
    pending_answer = std::move(answer);
  }
  void pushSignIn(const std::string& link, std::function<void()> closed) override {
    pushed_links.push_back(link);
    close_pushed = std::move(closed);
  }
  void popToFirst() override { ++pops_to_first; }
};

class StartupStateTest : public ::testing::Test {
 protected:
  // Quiet replies for a start with nothing pending: a network path, no setup link, no calls and no
  // failures. A test overrides just the ones it is about.
  void SetUp() override {
    channel_.table().set_reply("networkPath", MethodReply::success(Value("wifi")));
    channel_.table().set_reply("takePendingProvisioningLink", MethodReply::success());
    channel_.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
    channel_.table().set_reply("callSnapshot", MethodReply::success());
    channel_.table().set_reply("resetApp", MethodReply::success());
    channel_.table().set_reply("provisioningRefreshFailure", MethodReply::success());
  }
  // The snapshot travels as JSON text. Replacing the reply affects later reads of the channel, not
  // a snapshot the repository has already cached.
  void snapshot(const char* json) { channel_.table().set_reply("uiSnapshot", MethodReply::success(Value(json))); }

  // May be called twice in one test, but the old state has to be destroyed first: it refers to the
  // store that is replaced here. Both stores use the same prefs.json, so saved preferences carry
  // over.
  void start(StartupTimings timings = {}) {
    timings.theme_retry = 1ms;
    // A short delay lets the repository use up its whole retry window quickly, which the load
    // error test depends on.
    options_.snapshots.retry_delay = 1ms;
    options_.folders = {dir_.filePath("support").toStdString(), dir_.filePath("cache").toStdString()};
    store_ = std::make_unique<AppPreferenceStore>(dir_.filePath("prefs.json"));
    state_ = std::make_unique<StartupAppState>(
        channel_.startup(), *store_,
        [this] { return AppDependencies::production(channel_.startup(), *store_, options_); }, lifecycle_,
        navigator_, timings);
    state_->initState();
  }
  // The 20 s are a ceiling for slow machines; the wait ends as soon as the page matches.
  bool page_becomes(const char* page) {
    return wait_for([&] { return state_->page() == page; }, 20000);
  }

  // The order of these members matters. They are destroyed from the last to the first, so the
  // state goes before the store, navigator, lifecycle source and channel it refers to, and the
  // folder is removed at the end.
  QTemporaryDir dir_;
  testing::ScriptedChannel channel_;
  AppLifecycleSource lifecycle_{false};
  FakeNavigator navigator_;
  AppDependenciesOptions options_;
  std::unique_ptr<AppPreferenceStore> store_;
  std::unique_ptr<StartupAppState> state_;
};

// A hosted profile without any account still opens the shell, so the choice can't rest on the
// account list alone.
TEST_F(StartupStateTest, TheFirstSnapshotChoosesTheHomePage) {
  struct Case {
    const char* snapshot;
    const char* page;
  } const kCases[] = {{kEmpty, "signIn"}, {kHostedOnly, "shell"}, {kWithAccount, "shell"}};
  for (const auto& c : kCases) {
    snapshot(c.snapshot);
    start();
    // No event has been processed since start(), so the snapshot's answer can't have arrived and
    // the page is still undecided.
    EXPECT_EQ(state_->page().toStdString(), "empty");
    EXPECT_TRUE(page_becomes(c.page)) << c.snapshot << " gave " << state_->page().toStdString();
    // Destroys the state before the next round's start() replaces the store under it.
    state_.reset();
  }
}

TEST_F(StartupStateTest, NoSnapshotGivesTheLoadErrorThenRetryOrBackToSignIn) {
  channel_.table().set_reply("uiSnapshot", MethodReply::success(Value("")));  // the engine is not there yet
  start();
  ASSERT_TRUE(page_becomes("loadError"));
  EXPECT_GE(channel_.table().count("uiSnapshot"), 30u);  // the repository's whole retry window
  snapshot(kWithAccount);
  state_->retry();
  // The retry drops the error page at once, before the new answer is in.
  EXPECT_EQ(state_->page().toStdString(), "empty");
  ASSERT_TRUE(page_becomes("shell"));

  channel_.table().set_reply("uiSnapshot", MethodReply::success(Value("")));
  // The good snapshot is cached by now. Without this the retry would be served from the cache and
  // never see the blank reply.
  state_->dependencies().snapshots().invalidate();
  state_->retry();
  ASSERT_TRUE(page_becomes("loadError"));
  state_->backToSignIn();
  EXPECT_EQ(state_->page().toStdString(), "signIn");  // even though accounts may exist
}

// Covers both sources of a starting call: the list of current calls, and the single pending call
// that is used when the list has no fitting entry.
TEST_F(StartupStateTest, OnlyAConnectedIncomingCallBecomesTheInitialCall) {
  snapshot(kWithAccount);
  // Both calls carry the same state value, so the incoming flag alone separates them.
  const ValueMap incoming{{"callId", "c1"}, {"state", int64_t{3}}, {"incoming", true}, {"remote", "Ada"}};
  const ValueMap outgoing{{"callId", "c2"}, {"state", int64_t{3}}, {"incoming", false}, {"remote", "Bob"}};
  channel_.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(incoming)})));
  start();
  ASSERT_TRUE(page_becomes("shell"));
  ASSERT_TRUE(state_->initial_call().has_value());
  EXPECT_EQ(state_->initial_call()->callId, "c1");
  state_.reset();

  channel_.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(outgoing)})));
  // This time the pending call has an answer too. The outgoing call must not become the initial
  // call, and Eve's must come through as the incoming presentation.
  channel_.table().set_reply(
      "callSnapshot",
      MethodReply::success(Value(ValueMap{{"incoming", true}, {"callKitAnswered", true}, {"caller", "Eve"}})));
  start();
  ASSERT_TRUE(page_becomes("shell"));
  EXPECT_FALSE(state_->initial_call().has_value());
  ASSERT_TRUE(state_->initial_incoming_call().has_value());  // the pending incoming call instead
  EXPECT_EQ(state_->initial_incoming_call()->caller.displayName, "Eve");
}

// Follows the whole path from sign-in: the accounts appear, handleProvisioned moves on to the
// permissions page, and finishing that page opens the shell.
TEST_F(StartupStateTest, SignInIsFollowedByThePermissionsPageThenTheShell) {
  snapshot(kEmpty);
  start();
  ASSERT_TRUE(page_becomes("signIn"));
  // Taken before provisioning, so the check for shell + 1 below proves exactly one step.
  const int shell = state_->shell_generation();
  snapshot(kWithAccount);
  // The messaging refresh enrols and lists the bring-your-own accounts.
  EXPECT_EQ(channel_.table().count("sipSimple"), 0u);
  state_->handleProvisioned();
  // Two calls are needed because enrolling and listing go through the same native method.
  EXPECT_TRUE(wait_for([&] { return channel_.table().count("sipSimple") >= 2; }));
  EXPECT_EQ(state_->page().toStdString(), "permissions");
  EXPECT_EQ(state_->shell_generation(), shell + 1);
  // The permissions page completes at once when the host has nothing to decide.
  std::unique_ptr<QObject> permissions(state_->makePermissionsState());
  // Started by name through the meta-object, since the pointer is held as a plain QObject.
  QMetaObject::invokeMethod(permissions.get(), "start");
  ASSERT_TRUE(page_becomes("shell"));
  EXPECT_EQ(channel_.table().count("completePermissionSetup"), 1u);
}

// The scripted reply is not used up: each take returns the same link. That is why a declined link
// brings a second question here.
TEST_F(StartupStateTest, ASetupLinkAsksFirstWhenAccountsExistAndNotDuringTheFirstSignIn) {
  snapshot(kWithAccount);
  channel_.table().set_reply("takePendingProvisioningLink", MethodReply::success(Value("bvsc:setup?x=1")));
  start({.link_check = 20ms});
  ASSERT_TRUE(page_becomes("shell"));
  ASSERT_TRUE(wait_for([&] { return navigator_.confirmations.size() == 1; }));
  EXPECT_EQ(navigator_.confirmations[0], "Set up Pellidor?");
  const size_t takes = channel_.table().count("takePendingProvisioningLink");
  // 100 ms would hold about five checks at 20 ms each. The count must stand still, because the
  // question above has no answer yet.
  wait_for([] { return false; }, 100);
  EXPECT_EQ(channel_.table().count("takePendingProvisioningLink"), takes);  // one check at a time
  // Declining opens no page but does end the check, which lets the timer take the link again and
  // ask a second time.
  navigator_.pending_answer(false);  // cancel or dismissal
  EXPECT_TRUE(navigator_.pushed_links.empty());
  EXPECT_EQ(state_->page().toStdString(), "shell");
  ASSERT_TRUE(wait_for([&] { return navigator_.confirmations.size() == 2; }));
  navigator_.pending_answer(true);
  ASSERT_EQ(navigator_.pushed_links, std::vector<std::string>{"bvsc:setup?x=1"});
  state_.reset();

  // A fresh recorder, so that the counts of the second half start from zero. The old state is
  // already gone and the new one gets the same navigator object.
  navigator_ = FakeNavigator{};
  snapshot(kEmpty);
  start({.link_check = 20ms});
  ASSERT_TRUE(page_becomes("signIn"));
  // The link from the first half is still scripted. With no accounts it goes straight to sign-in,
  // without a question.
  ASSERT_TRUE(wait_for([&] { return navigator_.pushed_links.size() == 1; }));
  EXPECT_TRUE(navigator_.confirmations.empty());
}

TEST_F(StartupStateTest, NotResumedTakesNoLinkAndRunsNoRefreshResumingDoesBoth) {
  snapshot(kWithAccount);
  // Set before start(), so the state finds itself inactive from the beginning rather than being
  // interrupted.
  lifecycle_.set_state(AppLifecycle::kInactive);  // an unfocused window on X11
  start({.link_check = 10ms, .refresh = 20ms, .early_refresh = 20ms});
  ASSERT_TRUE(page_becomes("shell"));
  // Long enough for about fifteen link checks at 10 ms and seven refreshes at 20 ms, had they been
  // running.
  wait_for([] { return false; }, 150);
  EXPECT_EQ(channel_.table().count("takePendingProvisioningLink"), 0u);
  const size_t snapshots = channel_.table().count("uiSnapshot");
  lifecycle_.set_state(AppLifecycle::kResumed);
  EXPECT_TRUE(wait_for([&] { return channel_.table().count("takePendingProvisioningLink") >= 1; }));
  // The refresh invalidated the cache: the next read asks the native program again.
  state_->dependencies().snapshots().metadata_snapshot([](const Outcome<UiSnapshot>&) {});
  EXPECT_TRUE(wait_for([&] { return channel_.table().count("uiSnapshot") > snapshots; }));
}

// The stored context is at version 1 and the portal offers version 2. What decides the outcome is
// whether the native side can take the new settings: first it can't, later it can.
TEST_F(StartupStateTest, ThePortalRefreshRetriesSoonAfterAFailureAndAppliesANewerVersion) {
  using Json = nlohmann::ordered_json;
  const Json stored = {{"profileId", 4}, {"domain", "pbx.example"}, {"transport", "UDP"}, {"sipPort", 0},
                       {"policy", "{}"}};
  const Json context = {{"operatorCode", "acme"}, {"version", 1}, {"accounts", Json::array({stored})}};
  const Json reply = {{"result",
                       {{"operatorcode", "acme"},
                        {"version", 2},
                        {"settingsOnly", true},
                        {"settings", {{"provisioning", {{"domain", "pbx.example"}, {"codec", "opus"}}}}}}}};
  testing::FakeHostedPortal portal;
  ASSERT_TRUE(portal.start({{"POST /parse/functions/autoProvisioning", {{"json", reply}}}}));
  // Points the provisioning service at the local fake portal, with that portal's own TLS settings.
  // This has to come before start(), which builds the container from these options.
  options_.provisioning.portal = {"127.0.0.1:" + std::to_string(portal.port()), "AppId", portal.tls()};
  channel_.table().set_reply("provisioningRefreshContext", MethodReply::success(Value(context.dump())));
  snapshot(kWithAccount);
  // The two intervals lie far apart on purpose: with an hour for the normal one, a repeated run
  // during this test can only come from the early one.
  start({.refresh = std::chrono::hours(1), .early_refresh = 30ms});
  ASSERT_TRUE(page_becomes("shell"));
  // No refresh method on the native side: reported, then tried again 15 s (here 30 ms) later.
  ASSERT_TRUE(wait_for([&] { return channel_.table().count("provisioningRefreshFailure") >= 2; }));
  // Other calls are mixed into the log, so they are skipped. Each reported failure must carry this
  // same text, the repeated ones included.
  for (const auto& c : channel_.table().calls()) {
    if (c.call.method != "provisioningRefreshFailure") continue;
    EXPECT_EQ(c.call.arguments,
              Value("Portal settings deferred: this app cannot yet confirm removal of the previous push binding."));
  }
  // Failed attempts must not move the revision, because it stands for settings that were applied.
  EXPECT_EQ(state_->portal_revision(), 0);
  channel_.table().set_reply("refreshProvisioning", MethodReply::success(Value(true)));
  ASSERT_TRUE(wait_for([&] { return state_->portal_revision() == 1; }));
  // Applied: the next run waits the long interval.
  const size_t contexts = channel_.table().count("provisioningRefreshContext");
  // 200 ms would fit six early intervals of 30 ms, so a count that stands still shows the timer
  // went back to the hour.
  wait_for([] { return false; }, 200);
  EXPECT_EQ(channel_.table().count("provisioningRefreshContext"), contexts);
}

// The second request comes while the first is still running, and both callbacks must be answered
// although one native reset is made.
TEST_F(StartupStateTest, ASecondResetIsIgnoredAndAResetStartsOver) {
  // The theme colours are shared by the whole process. Clearing what an earlier test left is
  // needed before the default can be read.
  AppThemeColors::reset();
  const auto default_brand = AppThemeColors::brand();
  snapshot(kWithAccount);
  start();
  ASSERT_TRUE(page_becomes("shell"));
  ASSERT_TRUE(wait_for([&] { return AppThemeColors::brand() != default_brand; }));  // the portal's colour
  const int shell = state_->shell_generation();
  // Used for its address alone. The replaced container is kept until dispose, so the new one can't
  // land at the same address and pass for the old.
  auto* old = &state_->dependencies();
  int answers = 0;
  bool ok = false;
  // Scripted before the reset, because the new container reads its first snapshot from this reply
  // and then has to land on the sign-in page.
  snapshot(kEmpty);
  state_->resetApp([&](Status s) {
    ++answers;
    ok = s.ok();
  });
  EXPECT_TRUE(state_->resetting());
  state_->resetApp([&](Status) { ++answers; });  // ignored: answers at once
  // The ignored request accounts for the first answer and the finished reset for the second.
  // Waiting for the flag too makes sure the state has settled.
  ASSERT_TRUE(wait_for([&] { return answers == 2 && !state_->resetting(); }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(channel_.table().count("resetApp"), 1u);
  EXPECT_EQ(state_->page().toStdString(), "signIn");
  EXPECT_GT(state_->shell_generation(), shell);
  EXPECT_NE(&state_->dependencies(), old);
  EXPECT_EQ(navigator_.pops_to_first, 1);
  EXPECT_EQ(AppThemeColors::brand(), default_brand);
}

TEST_F(StartupStateTest, AFailedResetKeepsThePageAndReportsTheFailure) {
  snapshot(kWithAccount);
  channel_.table().set_reply("resetApp", MethodReply::error("reset_failed", "The reset failed."));
  start();
  ASSERT_TRUE(page_becomes("shell"));
  // Empty until the callback runs, so "not answered yet" can't be mistaken for a status.
  std::optional<Status> result;
  state_->resetApp([&](Status s) { result = s; });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().code, "reset_failed");
  EXPECT_EQ(state_->page().toStdString(), "shell");
  EXPECT_TRUE(state_->dependencies().realtime().started());  // started again
}

TEST_F(StartupStateTest, DisposingDuringAThemeRetryEndsTheLoad) {
  channel_.table().set_reply("uiSnapshot", MethodReply::success(Value("")));
  // With a single attempt a blank reply ends a read at once, so any further request belongs to a
  // later read.
  options_.snapshots.attempts = 1;
  start({.theme_retry = 1h});
  wait_for([&] { return channel_.table().count("uiSnapshot") >= 2; });
  state_->dispose();
  // Counted after dispose, so that requests already sent are included and just new ones could
  // change the number.
  const size_t asked = channel_.table().count("uiSnapshot");
  wait_for([] { return false; }, 100);
  EXPECT_EQ(channel_.table().count("uiSnapshot"), asked);
  state_.reset();  // nothing waits on the destroyed state
}

TEST_F(StartupStateTest, TheCallerLookupFindsALocalContact) {
  snapshot(R"({"accounts": [], "hostedProfiles": [], "contacts": [
    {"id": 1, "firstName": "Ada", "lastName": "Lovelace", "number": "+44 20 7946 0018"}]})");
  start();
  // Filled with misses as well as hits: an unknown or empty address stores an empty optional, so a
  // size of 3 means that all three lookups were answered.
  std::map<std::string, std::optional<CallContact>> found;
  for (const char* address : {"+44 20 7946 0018", "5550100", ""}) {
    // The address is captured by value because the callback may run after the loop variable has
    // moved on. The map is captured by reference and outlives the wait.
    state_->resolveCallContact(address, [&, address](std::optional<CallContact> c) { found[address] = std::move(c); });
  }
  ASSERT_TRUE(wait_for([&] { return found.size() == 3; }));
  ASSERT_TRUE(found["+44 20 7946 0018"].has_value());
  EXPECT_EQ(found["+44 20 7946 0018"]->name.toStdString(), "Ada Lovelace");
  EXPECT_FALSE(found["5550100"].has_value());
  EXPECT_FALSE(found[""].has_value());
}

// A caller shown before a change is looked up again after it, also with the
// container a reset builds.
TEST_F(StartupStateTest, EachSnapshotEventAsksEveryCallerAgain) {
  snapshot(kWithAccount);
  start();
  ASSERT_TRUE(page_becomes("shell"));
  CallContactResolver& resolver = state_->call_contact_resolver();
  int revision = resolver.revision();
  state_->dependencies().snapshots().invalidate();
  ASSERT_TRUE(wait_for([&] { return resolver.revision() > revision; }));
  bool reset = false;
  state_->resetApp([&](Status s) { reset = s.ok(); });
  ASSERT_TRUE(wait_for([&] { return reset; }));
  // Read again because the reset may have moved the revision itself. The last check must see a
  // step caused by the new container's repository.
  revision = resolver.revision();
  state_->dependencies().snapshots().invalidate();
  EXPECT_TRUE(wait_for([&] { return resolver.revision() > revision; }));
}

TEST_F(StartupStateTest, TheCallerLookupGoesOnToTheDirectoriesInOrder) {
  // Ada has a picture; Bob only a name, whose picture comes from the team; 300 is a member by
  // extension and 7f3 by its id; 400 is in the phone book and the server contacts.
  snapshot(R"({"accounts": [], "hostedProfiles": [], "contacts": [
    {"id": 1, "firstName": "Ada", "number": "100", "imageHex": "89504e47"},
    {"id": 2, "firstName": "Bob", "number": "200"}]})");
  start();
  int team_reads = 0;
  // The directory sources are plain functions in the container, so the test swaps them in place.
  // The state keeps using this container as long as no reset happens.
  auto& sources = state_->dependencies().directories();
  auto member = [](std::string id, std::string ext, std::string name, std::string avatar) {
    TeamMember m;
    m.extension_id = std::move(id);
    m.extension = std::move(ext);
    m.display_name = std::move(name);
    m.avatar_url = std::move(avatar);
    return m;
  };
  auto hosted_contact = [](std::string name, std::string number, std::string avatar) {
    HostedContact c;
    c.display_name = std::move(name);
    c.numbers = {{"work", "", std::move(number), true}};
    c.avatar_url = std::move(avatar);
    return c;
  };
  sources.teamMembers = [&](auto done) {
    // Counts how often a lookup gets as far as the team list, which is checked after the loop.
    ++team_reads;
    done(std::vector<TeamMember>{member("m2", "200", "Robert", "https://pics.example/bob.png"),
                                 member("m3", "300", "Cleo", ""), member("7f3", "", "Dan", "")});
  };
  // Stored as "+400" while the lookup asks for "400", so the match has to overlook the plus sign.
  sources.remotePhoneBook = [&](auto done) { done(std::vector<HostedContact>{hosted_contact("Erin", "+400", "")}); };
  sources.serverContacts = [&](auto done) {
    done(std::vector<HostedContact>{hosted_contact("Server Erin", "400", "https://pics.example/erin.png"),
                                    hosted_contact("Fay", "500", "")});
  };
  // A lookup goes on until it has both a name and a picture or runs out of sources, and the first
  // name found is kept. For 400 the team has nobody, the phone book gives Erin without a picture,
  // and the server contacts add erin.png but not the name "Server Erin".
  struct Case {
    const char* address;
    std::optional<std::string> name;
    std::string image_url;
  } cases[] = {
      {"100", "Ada", ""},                                   // a local picture ends the lookup
      {"200", "Bob", "https://pics.example/bob.png"},       // the local name stays
      {"300", "Cleo", ""},                                  // a member by extension
      {"7f3", "Dan", ""},                                   // a member by its id
      {"400", "Erin", "https://pics.example/erin.png"},     // phone book name, server picture
      {"500", "Fay", ""},
      {"600", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The outer optional says that an answer came, the inner one whether a contact was found. For
    // 600 the outer one is set and the inner one is empty.
    std::optional<std::optional<CallContact>> got;
    state_->resolveCallContact(c.address, [&](std::optional<CallContact> r) { got = std::move(r); });
    ASSERT_TRUE(wait_for([&] { return got.has_value(); }));
    ASSERT_EQ(got->has_value(), c.name.has_value());
    if (!c.name) continue;
    EXPECT_EQ((*got)->name.toStdString(), *c.name);
    EXPECT_EQ((*got)->image_url.toString().toStdString(), c.image_url);
  }
  // Seven addresses were asked and 100 stopped at the local contact, which leaves six. It also
  // shows that each lookup reads the team list anew.
  const int reads = team_reads;
  EXPECT_EQ(reads, 6);  // not for Ada, whose picture is local
  // A failing source leaves the others to answer.
  sources.teamMembers = [](auto done) { done(AppError::of(AppError::Kind::kNetwork, "down")); };
  // Fay is in the last source asked, so finding her shows that the lookup went on past the failed
  // team list.
  std::optional<std::optional<CallContact>> got;
  state_->resolveCallContact("500", [&](std::optional<CallContact> r) { got = std::move(r); });
  ASSERT_TRUE(wait_for([&] { return got.has_value(); }));
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->name.toStdString(), "Fay");
}

// The argument has to match as a whole: one extra letter at the end makes it a different word. It
// may stand anywhere in the list.
TEST(AppEntry, ChoosesTheWallboardByItsArgumentAndWritesTimingsWithAFraction) {
  EXPECT_TRUE(wants_wallboard({"tel:1", "--wallboard-window"}));
  EXPECT_FALSE(wants_wallboard({"--wallboard-windows", "tel:1"}));
  EXPECT_FALSE(wants_wallboard({}));
  // The input is a thousand times finer than the output: 412517 becomes 412.517. Trailing zeros
  // are dropped, yet one decimal stays, so 400000 gives 400.0 and 1500 gives 1.5.
  EXPECT_EQ(milliseconds_text(412517), "412.517");
  EXPECT_EQ(milliseconds_text(400000), "400.0");
  EXPECT_EQ(milliseconds_text(1500), "1.5");
}

// The load-error page: its text and both buttons share the page's centre line.
TEST(LoadErrorPageView, RetryAndBackToSignInAreCentred) {
  QQmlEngine& engine = testing::app_test_engine();
  QObject startup;
  // The shared engine outlives this test's root state.
  QQmlContext context(engine.rootContext());
  context.setContextProperty("startup", &startup);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Quillon/App/LoadErrorPage.qml"));
  std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create(&context)));
  ASSERT_TRUE(page) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(500, 600);
  // Sets the visual parent, not the QObject parent, so the unique_ptr remains the owner of the
  // page.
  page->setParentItem(window.contentItem());
  page->setSize(QSizeF(500, 600));
  window.show();
  // A window has to be exposed before it renders, and grabbing an image of it below depends on
  // that. The long limit is for slow displays.
  ASSERT_TRUE(wait_for([&] { return window.isExposed(); }, 60000));
  for (const char* name : {"retryButton", "backToSignInButton"}) {
    auto* button = page->findChild<QQuickItem*>(name);
    ASSERT_TRUE(button) << name;
    // The width is zero until the layout has run, and measuring earlier would give a wrong centre.
    ASSERT_TRUE(wait_for([&] { return button->width() > 0; }));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, 0));
    // The page is 500 wide, so its centre line is at 250.
    EXPECT_NEAR(centre.x(), 250, 0.5) << name;
    // The label is drawn in the middle of the button: the rows and columns
    // whose pixels differ from the button's fill are centred on it.
    const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
    const QImage shot = window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Sampled two pixels below the top edge in the middle column, above the label, to get the
    // button's plain colour.
    const QRgb fill = shot.pixel(area.center().x(), area.top() + 2);
    // The bounds start inside out, with top at the lower edge and left at the right one. The first
    // label pixel then sets all four, and if none is found top stays greater than bottom, which
    // the assertion after the loops catches.
    int top = area.bottom(), bottom = area.top(), left = area.right(), right = area.left();
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
      // Leaves out twelve columns on both sides, so that the button's edges don't count as part of
      // the label.
      for (int x = area.left() + 12; x < area.right() - 12; ++x) {
        const QRgb p = shot.pixel(x, y);
        // Adds up the differences of the three colour channels. A pixel off by 20, 20 and 19 gives
        // 59 and still counts as fill; from 60 on it belongs to the label.
        if (std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill)) + std::abs(qBlue(p) - qBlue(fill)) < 60) {
          continue;
        }
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    ASSERT_LE(top, bottom) << name << ": no label drawn";
    EXPECT_NEAR((top + bottom) / 2.0, area.top() + area.height() / 2.0, 2.0) << name;
    EXPECT_NEAR((left + right) / 2.0, area.left() + area.width() / 2.0, 2.0) << name;
  }
}

// The root's page stack: closing a page takes every page and dialog page
// above it first, clearing the stack with a dialog page open returns, and
// a page removed under another is not forgotten.
TEST(RootPageStack, ClosingFromAPageTakesWhatStandsAboveIt) {
  QQmlEngine& engine = testing::app_test_engine();
  QObject startup;
  QObject shell_host;
  PageStack pages;
  SnackBarMessenger messenger;
  QQmlContext context(engine.rootContext());
  context.setContextProperty("startup", &startup);
  context.setContextProperty("pageStack", &pages);
  context.setContextProperty("snackBarMessenger", &messenger);
  context.setContextProperty("shellHost", &shell_host);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Quillon/App/Root.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(&context)));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  std::vector<QString> closed;
  const QString page = QStringLiteral("qrc:/qt/qml/Quillon/App/EmptyPage.qml");
  // All pages show the same empty QML, so the route alone tells them apart. The returned id is
  // what closeFrom and remove take.
  auto open = [&](const QString& route, bool overlay) {
    QVariantMap properties{{"qml", page}};
    if (overlay) properties.insert("overlay", true);
    return pages.push(route, properties, false, [&closed, route](QVariant) { closed.push_back(route); });
  };
  open("/below", false);
  const int call = open("/call", false);
  open("/roster", false);
  open("/dialog", true);
  // Depth counts the root page and the ordinary pages, not dialog pages: four here are the root,
  // /below, /call and /roster, with /dialog left out.
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 4; }));
  pages.closeFrom(call);
  ASSERT_TRUE(wait_for([&] { return closed.size() == 3; })) << closed.size();
  EXPECT_EQ(closed, (std::vector<QString>{"/dialog", "/roster", "/call"}));
  // Ids count up from 1, so this is /below, the page under the closed ones.
  EXPECT_TRUE(pages.isOpen(1));
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 2; }));

  open("/another-dialog", true);
  // The dialog page has to go before the ordinary one beneath it, hence the order of the next two
  // entries.
  pages.popToFirst();
  ASSERT_TRUE(wait_for([&] { return closed.size() == 5; }));
  EXPECT_EQ(closed[3], "/another-dialog");
  EXPECT_EQ(closed[4], "/below");

  // A page removed under another goes once it is on top again; a dialog
  // page goes wherever it lies.
  closed.clear();
  const int lower = open("/lower", false);
  open("/upper", false);
  const int prompt = open("/prompt", true);
  open("/over-prompt", true);
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 3; }));
  // Both pages lie under another one, but the dialog page leaves at once while /lower has to wait
  // until it is uncovered.
  pages.remove(prompt);
  pages.remove(lower);
  ASSERT_TRUE(wait_for([&] { return closed.size() == 1; }));
  EXPECT_EQ(closed[0], "/prompt");
  // Gives a wrong removal of /lower time to show. Depth 3 is the root, /lower and /upper.
  wait_for([] { return false; }, 50);
  EXPECT_EQ(pages.depth(), 3) << "the page above stays";
  pages.pop();  // the dialog page over the prompt
  // Two pops close three pages: uncovering /lower completes the removal asked for earlier, which
  // brings the depth down to the root alone.
  pages.pop();  // the upper page, uncovering the lower
  ASSERT_TRUE(wait_for([&] { return closed.size() == 4 && pages.depth() == 1; })) << closed.size();
  // The upper page's close waits for its fade; the lower one goes at once.
  std::sort(closed.begin() + 2, closed.end());
  EXPECT_EQ(closed, (std::vector<QString>{"/prompt", "/over-prompt", "/lower", "/upper"}));
}

// What a page's script asks for its state: a QObject the script engine
// owns, as the shell hands out its settings pages' states.
class ScriptOwnedStates : public QObject {
  Q_OBJECT

 public:
  // Goes up in make() and down when a state is destroyed, whereas made just grows. Together they
  // tell "none left" from "none created".
  int live = 0;
  int made = 0;
  Q_INVOKABLE QObject* make() {
    auto* state = new QObject;
    ++live;
    ++made;
    // Using this object as the context ends the connection if the counter is destroyed before a
    // state is.
    connect(state, &QObject::destroyed, this, [this] { --live; });
    // Hands the state to the script engine's garbage collector. No C++ code deletes it, so the
    // live count depends on the engine letting go.
    QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
    return state;
  }
};

// Pages opened and closed one after another leave none of their states
// behind: the engine would collect them only once its own heap fills,
// whatever C++ memory they hold.
TEST(RootPageStack, ClosedPagesLeaveNoStatesBehind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString qml = dir.filePath("StatePage.qml");
  {
    // The inner block closes the file, so its content is written out before the engine loads it.
    QFile file(qml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The state property calls make() while the page is being created, so the number of states
    // made follows the number of pages opened.
    file.write("import QtQuick\nItem { property var navigator: null; property int pageId: 0; "
               "property var args: ({}); property QtObject state: pageStates.make() }\n");
  }
  QQmlEngine& engine = testing::app_test_engine();
  QObject startup;
  QObject shell_host;
  PageStack pages;
  SnackBarMessenger messenger;
  ScriptOwnedStates states;
  QQmlContext context(engine.rootContext());
  context.setContextProperty("startup", &startup);
  context.setContextProperty("pageStack", &pages);
  context.setContextProperty("snackBarMessenger", &messenger);
  context.setContextProperty("shellHost", &shell_host);
  context.setContextProperty("pageStates", &states);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Quillon/App/Root.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(&context)));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  // The program's event loop deletes what was given to deleteLater (the
  // dialog pages' loaders); the test's waits do not on their own.
  const auto deleted = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The fixed result lets the call stand before && in a wait, so the deferred deletions are
    // handled on every poll.
    return true;
  };
  constexpr int kRounds = 8;
  int closed = 0;
  // Eight rounds alternate between the two kinds: even ones open an ordinary page, odd ones a
  // dialog page, four of each.
  for (int i = 0; i < kRounds; ++i) {
    const bool overlay = i % 2 == 1;  // the dialog pages' way out as well
    QVariantMap properties{{"qml", QUrl::fromLocalFile(qml).toString()}};
    if (overlay) properties.insert("overlay", true);
    pages.push("/state", properties, false, [&closed](QVariant) { ++closed; });
    // Waits until the page exists before closing it; a page popped too early might not have made a
    // state at all.
    ASSERT_TRUE(wait_for([&] { return states.made == i + 1; })) << i;
    pages.pop();
    ASSERT_TRUE(wait_for([&] { return deleted() && closed == i + 1; })) << i;
  }
  EXPECT_TRUE(wait_for([&] { return deleted() && states.live == 0; }, 5000)) << states.live << " states left";
  // The engine might have collected on its own, so the stack's own release count is checked as
  // well.
  EXPECT_TRUE(wait_for([&] { return pages.releases() >= 1; }, 5000));
}

// The permission page: a panel with "Open Settings" for each permission that
// waits for a decision, and Continue.
TEST(InitialPermissionsView, ShowsThePanelsThatNeedADecision) {
  testing::ScriptedChannel channel;
  // One permission for each case: granted, still undecided and not available. Only the undecided
  // microphone may produce a panel.
  channel.table().set_reply(
      "permissionStatuses",
      MethodReply::success(Value(ValueMap{{"camera", "granted"}, {"microphone", "notDetermined"}, {"contacts", "unavailable"}})));
  channel.table().set_reply("completePermissionSetup", MethodReply::success());
  NativePermissionService service(channel.startup());
  bool completed = false;
  InitialPermissionsState state(service, [&] { completed = true; });
  QQmlComponent component(&testing::app_test_engine(), QUrl("qrc:/qt/qml/Quillon/App/InitialPermissionsScreen.qml"));
  // The state is passed as an initial property, so the page's bindings find it from the start.
  // Both the state and the flag it sets are declared earlier and outlive the page.
  std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"permissions", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(page) << component.errorString().toStdString();
  ASSERT_TRUE(wait_for([&] { return state.needs_decision(); }));
  // Searches again on each call, because the panels appear only after the statuses have arrived.
  auto find = [&](const char* name) { return testing::find_named(page.get(), QString::fromLatin1(name)); };
  ASSERT_TRUE(wait_for([&] { return find("permissionPanel-microphone") != nullptr; }));
  EXPECT_FALSE(find("permissionPanel-camera"));  // granted
  EXPECT_FALSE(find("permissionPanel-contacts"));
  auto* button = qobject_cast<QQuickItem*>(find("permissionButton-microphone"));
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->property("visible").toBool());
  // Raises the button's signal directly. The page is in no window here, so there is no real mouse
  // click to send.
  QMetaObject::invokeMethod(find("permissionsContinue"), "clicked");
  // Completion goes through the native channel first, so the callback can't be expected right
  // after the click.
  ASSERT_TRUE(wait_for([&] { return completed; }));
}

}  // namespace
}  // namespace quillon::ui

#include "startup_state_test.moc"
