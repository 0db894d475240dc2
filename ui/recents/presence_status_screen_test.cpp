// The own availability picker: its rules over a held directory, the portal's
// replies through the real directory repository, the shell's dialog and the
// view offscreen.

#include "ui/recents/presence_status_screen_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "ui/platform/hosted_directory_repository.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Holds each availability request until the test answers it.
class HeldDirectory : public NativeHostedDirectoryRepository {
 public:
  // The calls these tests don't steer answer at once with empty results, so an availability
  // request is the one thing left waiting.
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override { done(std::vector<TeamMember>{}); }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string& status, ResultCallback<Ok> done) override {
    // Word and callback are pushed together and neither is removed, so sent[i] and held[i] belong
    // to the same request for the whole test, even when two states share the directory.
    sent.push_back(status);
    held.push_back(std::move(done));
  }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override {
    done(std::optional<AppBranding>());
  }

  std::vector<std::string> sent;
  std::vector<ResultCallback<Ok>> held;
};

// The value of the row marked current, or empty.
std::string marked(const PresenceStatusScreenState& s) {
  // Labels are appended instead of returning at the first hit, so two marked rows would give
  // joined text and fail a comparison with a single label.
  std::string out;
  for (const QVariant& row : s.statuses())
    if (row.toMap()["current"].toBool()) out += row.toMap()["label"].toString().toStdString();
  return out;
}

TEST(PresenceStatus, OffersTheFiveStatusesAndMarksOnlyTheExactWord) {
  HeldDirectory directory;
  std::vector<std::string> values;
  // statuses() returns its list by value, so the list being looped over outlives the temporary
  // state that built it.
  for (const QVariant& row : PresenceStatusScreenState(directory, "", true).statuses())
    values.push_back(row.toMap()["value"].toString().toStdString());
  EXPECT_EQ(values, (std::vector<std::string>{"available", "away", "busy", "dnd", "offline"}));

  // The current word is matched exactly: another case ("DND"), a leading space (" away"), an
  // unknown word and an empty one all leave the list without a mark.
  const std::pair<const char*, const char*> kCases[] = {
      {"dnd", "Do Not Disturb"}, {"offline", "Appear Offline"}, {"available", "Available"},
      {"DND", ""},               {"lunch", ""},                 {"", ""},
      {" away", ""},
  };
  for (const auto& [word, label] : kCases) {
    PresenceStatusScreenState s(directory, word, true);
    EXPECT_EQ(marked(s), label) << word;
  }
}

TEST(PresenceStatus, ASecondTapIsIgnoredAndCloseLeavesTheRequestToComplete) {
  HeldDirectory directory;
  PresenceStatusScreenState s(directory, "available", true);
  QSignalSpy closed(&s, &PresenceStatusScreenState::closeRequested);
  s.select("away");
  EXPECT_TRUE(s.busy());
  // This tap comes while "away" is unanswered. It is dropped and not queued, so the directory
  // still holds one word.
  s.select("busy");
  EXPECT_EQ(directory.sent, std::vector<std::string>{"away"});

  // Close stays usable while the request runs, and closes without a result.
  s.close();
  // close() emits during the call itself, so the count can be read without waiting.
  ASSERT_EQ(closed.count(), 1);
  EXPECT_FALSE(closed[0][0].isValid());
  EXPECT_FALSE(s.shown());
  // Either answer to the request now changes nothing on the gone dialog.
  directory.held[0](AppError::of(AppError::Kind::kHttp, "Hosted availability returned 403: no"));
  // The 403 reached a closed dialog: a second close signal or a snack bar here would mean the
  // answer still acted on it.
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(s.messenger()->shown_count(), 0);
  // A closed dialog sends nothing more, which also keeps the index of the next held request at 1.
  s.select("busy");
  EXPECT_EQ(directory.sent.size(), 1u);

  // A state deleted during its request is not called back into.
  auto gone = std::make_unique<PresenceStatusScreenState>(directory, "", true);
  // This is the second request the directory accepted, so its callback is held[1]. The state is
  // destroyed before that callback runs; no expectation follows, because a call into the deleted
  // object would itself be the failure.
  gone->select("dnd");
  gone.reset();
  directory.held[1](Ok{});
}

// Puts the state on the real directory repository, with a fake portal behind it, so that the
// request on the wire and the handling of HTTP replies are tested together. Each test gives
// start() its routes before it touches state_, repo_ or spy_, which are null until then.
class PresencePortalTest : public ::testing::Test {
 protected:
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    // The profile carries the portal's address, so it is filled in after the portal has started.
    // The repository gets its profiles through a callback that reads profiles_ at each call, which
    // lets a test empty the list later.
    profiles_ = {{1, true, "e-1", "101", "Me", portal_.base_url() + "/", false, 0}};
    // This token is what the tests expect back in the x-bv-member-token header.
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    AppHostedDirectoryRepository::Options options;
    options.tls = portal_.tls();
    repo_ = std::make_unique<AppHostedDirectoryRepository>(
        [this](ResultCallback<std::vector<HostedProfileSummary>> done) { done(profiles_); }, channel_.startup(),
        options);
    state_ = std::make_unique<PresenceStatusScreenState>(*repo_, "busy", true);
    spy_ = std::make_unique<QSignalSpy>(state_.get(), &PresenceStatusScreenState::closeRequested);
  }
  // Picks out the availability updates, so that other requests reaching the portal don't disturb
  // the counts.
  std::vector<json> puts() const {
    std::vector<json> out;
    for (const auto& r : portal_.requests())
      if (r["method"] == "PUT" && r["path"] == "/presence/availability") out.push_back(r);
    return out;
  }

  // Members are destroyed in reverse order: the spy goes before the state, the state before the
  // repository it refers to, and the repository before the profile list its callback reads. Keep
  // that order when adding members.
  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  std::vector<HostedProfileSummary> profiles_;
  std::unique_ptr<AppHostedDirectoryRepository> repo_;
  std::unique_ptr<PresenceStatusScreenState> state_;
  std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(PresencePortalTest, AppearOfflineSendsOfflineAndClosesWithIt) {
  start({{"PUT /presence/availability", {{"status", 204}}}});
  state_->select("offline");
  ASSERT_TRUE(wait_for([&] { return spy_->count() == 1; }));
  EXPECT_EQ((*spy_)[0][0].toString(), "offline");
  EXPECT_TRUE(state_->busy());  // the dialog is gone; nothing clears it
  const auto sent = puts();
  ASSERT_EQ(sent.size(), 1u);
  // The body is compared as a whole, so the empty statusMessage is part of what must be sent, not
  // just the status word.
  EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>()), (json{{"status", "offline"}, {"statusMessage", ""}}));
  EXPECT_EQ(sent[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_EQ(state_->messenger()->shown_count(), 0);
}

TEST_F(PresencePortalTest, AnyFailureKeepsTheDialogAndItsMarkWithOneSentence) {
  start({{"PUT /presence/availability", {{"status", 403}, {"body", "forbidden <b>x</b>"}}}});
  state_->select("dnd");
  // A failure emits no close signal, so the test waits for busy to fall instead.
  ASSERT_TRUE(wait_for([&] { return !state_->busy(); }));
  // The reply's own text, markup included, does not reach the user; the fixed sentence stands for
  // it.
  EXPECT_EQ(state_->messenger()->text().toStdString(), "Unable to update presence status");
  EXPECT_EQ(spy_->count(), 0);
  EXPECT_TRUE(state_->shown());
  // The mark follows the word the state was built with, "busy", and not the "dnd" that was tapped.
  EXPECT_EQ(marked(*state_), "Busy");
  EXPECT_EQ(puts().size(), 1u);

  // Without a hosted profile nothing is sent and the sentence is the same.
  profiles_.clear();
  state_->select("away");
  ASSERT_TRUE(wait_for([&] { return !state_->busy(); }));
  // The text is the same as before, so the count of 2 is what proves that the second failure was
  // shown too.
  EXPECT_EQ(state_->messenger()->shown_count(), 2);
  EXPECT_EQ(state_->messenger()->text().toStdString(), "Unable to update presence status");
  EXPECT_EQ(spy_->count(), 0);
  EXPECT_EQ(puts().size(), 1u);
}

TEST_F(PresencePortalTest, CloseDuringTheRequestStillSendsIt) {
  start({{"PUT /presence/availability", {{"status", 200}}}});
  state_->select("away");
  state_->close();
  ASSERT_EQ(spy_->count(), 1);
  EXPECT_FALSE((*spy_)[0][0].isValid());
  // Closing does not cancel the request: the portal still receives "away" after the dialog has
  // reported that it closed without a result.
  ASSERT_TRUE(wait_for([&] { return puts().size() == 1; }));
  EXPECT_EQ(json::parse(puts()[0]["body"].get<std::string>())["status"], "away");
  EXPECT_EQ(spy_->count(), 1);
}

TEST(PresenceStatusShell, TheBadgeOpensTheRealDialogAndItsCloseReloadsTheIdentity) {
  testing::ShellFixture f;
  f.set_snapshot(R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "displayName": "Desk"}]})");
  TeamMember me;
  me.display_name = "Ann";
  me.availability = "dnd";
  int loads = 0;
  // Counts the identity loads, so that the reload after closing can be told from the first one.
  f.services.hostedSelf = [&](auto done) {
    ++loads;
    done(std::optional<TeamMember>(me));
  };
  auto& shell = f.start();
  ASSERT_TRUE(wait_for([&] { return shell.member().has_value(); }));
  shell.openRegistrationOrStatus();
  const auto* page = f.app_view->last("/presence-status");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->properties["qml"].toString().endsWith("PresenceStatusScreen.qml"));
  EXPECT_EQ(page->properties["availability"].toString(), "dnd");
  EXPECT_TRUE(page->properties["dialogForm"].toBool());
  EXPECT_TRUE(page->properties["overlay"].toBool());
  // The guarded pointer turns null when the state is deleted, which is how the wait below sees
  // that closing the page released it.
  QPointer<PresenceStatusScreenState> state =
      qobject_cast<PresenceStatusScreenState*>(page->properties["presence"].value<QObject*>());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(marked(*state), "Do Not Disturb");

  const int before = loads;
  f.app_view->close_last("/presence-status");
  // Deferred deletes are delivered by hand in each poll, because Qt otherwise leaves them pending
  // until control returns to a suitable event loop. Both conditions must hold: the identity was
  // loaded again and the state is gone.
  ASSERT_TRUE(wait_for([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return loads > before && !state;
  }));
}

// The dialog offscreen over a held directory, with a navigator to pop.
struct PresenceView {
  explicit PresenceView(const char* availability) : state(directory, availability, true) {
    EXPECT_NE(view.root, nullptr);
    // An EXPECT does not end the constructor, so it returns here before a null root is used.
    if (!view.root) return;
    view.root->setProperty("navigator", QVariant::fromValue<QObject*>(&navigator));
    // "offline" is the last of the five statuses, so once its row is there the rows before it are
    // expected too.
    EXPECT_TRUE(wait_for([&] { return item("presence-offline") != nullptr; }));
  }
  QQuickItem* item(const QString& name) const { return testing::find_item(view.root, name); }

  // The order is needed: the state refers to the directory, and the view, which gets a pointer to
  // the state, is built last and destroyed first.
  HeldDirectory directory;
  PresenceStatusScreenState state;
  PageStack navigator;
  QSignalSpy pops{&navigator, &PageStack::popRequested};
  testing::OffscreenView view{"PresenceStatusScreen.qml", "presence", &state};
};

TEST(PresenceStatusView, RowsMarkTheCurrentOneAndAreDisabledWhileSending) {
  PresenceView v("dnd");
  ASSERT_NE(v.item("presence-offline"), nullptr);
  for (const char* value : {"available", "away", "busy", "dnd", "offline"}) {
    // The check item exists in each of the five rows; the current row differs from the others only
    // in that its check is visible.
    QQuickItem* check = v.item(QString("presenceCheck-") + value);
    ASSERT_NE(check, nullptr) << value;
    EXPECT_EQ(check->isVisible(), std::string(value) == "dnd") << value;
  }
  EXPECT_EQ(testing::OffscreenView::accessible_name(v.item("presence-dnd")), "Do Not Disturb");
  EXPECT_TRUE(v.view.all("presenceProgress").empty());

  QQuickItem* away = v.item("presence-away");
  // A row spans the dialog's content, so it can be seen and tapped.
  EXPECT_EQ(away->width(), 320);
  EXPECT_EQ(away->height(), 48);
  QMetaObject::invokeMethod(away, "accessiblePress");
  EXPECT_EQ(v.directory.sent, std::vector<std::string>{"away"});
  // Even the tapped row is disabled while its word is being sent.
  ASSERT_TRUE(wait_for([&] { return !away->isEnabled(); }));
  EXPECT_FALSE(v.view.all("presenceProgress").empty());
  QMetaObject::invokeMethod(v.item("presence-busy"), "accessiblePress");
  EXPECT_EQ(v.directory.sent.size(), 1u);

  // The portal took it: the page pops with the word.
  v.directory.held[0](Ok{});
  // Answering the held request leads to the pop within the same call, so no wait is needed.
  ASSERT_EQ(v.pops.count(), 1);
  EXPECT_EQ(v.pops[0][0].toString(), "away");
}

TEST(PresenceStatusView, CloseWorksWhileSendingAndAFailureShowsInTheDialog) {
  // The snack bar stays up however slowly the test runs.
  SnackBarMessenger::set_display_ms(3'600'000);
  // The display time is a static setting shared with later tests. The destructor puts it back even
  // when an ASSERT leaves the test early.
  struct Restore {
    ~Restore() { SnackBarMessenger::set_display_ms(4000); }
  } restore;
  PresenceView v("busy");
  ASSERT_NE(v.item("presence-dnd"), nullptr);
  v.state.select("dnd");
  v.directory.held[0](AppError::of(AppError::Kind::kNetwork, "dropped"));
  ASSERT_TRUE(wait_for([&] { return !v.view.all("snackBarText").empty(); }));
  EXPECT_EQ(v.view.all("snackBarText")[0]->property("text").toString(), "Unable to update presence status");
  EXPECT_TRUE(v.item("presenceCheck-busy")->isVisible());
  EXPECT_EQ(v.pops.count(), 0);

  // The failure cleared busy, so this select is accepted. Its request stays unanswered, which
  // keeps the dialog sending while Close is pressed.
  v.state.select("away");
  QQuickItem* close = v.item("presenceClose");
  ASSERT_TRUE(close->isEnabled());
  QMetaObject::invokeMethod(close, "accessiblePress");
  ASSERT_EQ(v.pops.count(), 1);
  EXPECT_FALSE(v.pops[0][0].isValid());
}

}  // namespace
}  // namespace quillon::ui
