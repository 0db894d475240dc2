// Dial links, the voicemail button, notification targets and XMPP
// invitations of the shell, over the scripted channel.

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "ui/shell/dialer_shell_state.h"
#include "ui/recents/voice_messages_screen_state.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace testing;

// The native side of a dial: `failures` answers of not_registered, then the
// new call appears in the one-call snapshot.
struct DialScript {
  // Counts down with each dial. With 3, dials one to three are refused and the fourth goes
  // through; values below zero refuse nothing.
  std::atomic<int> failures{0};
  std::atomic<int> dials{0};
  std::atomic<bool> created{false};
  std::string last_destination;
  // Guards last_destination, the one field here that is not atomic, between the handlers and the
  // test.
  std::mutex mutex;

  // The handlers keep a pointer to this object, so the channel must be closed before the object
  // goes away; LinkFixture does so in its destructor.
  void install(uikit::testing::ReplyTable& table) {
    table.set_handler("dial", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      record(call);
      // fetch_sub gives the value before the subtraction, so the dial that finds 1 is still
      // refused and the one that finds 0 succeeds.
      if (failures.fetch_sub(1) > 0) return r->error("not_registered", "The account is not registered.");
      created = true;
      r->success();
    });
    table.set_handler("dialVideo", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      record(call);
      created = true;
      r->success();
    });
    table.set_handler("callSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      // Before a dial succeeds there is no call, and the answer is an empty success, not an error.
      if (!created) return r->success();
      r->success(call_map("d1", 1, false));
    });
    // The dial takes the first outgoing call it did not know before.
    table.set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      if (!created) return r->success(Value(Value::List{}));
      r->success(Value(Value::List{call_map("d1", 1, false)}));
    });
  }
  void record(const uikit::MethodCall& call) {
    // Counted before the outcome is known, so refused attempts are included.
    ++dials;
    std::lock_guard lock(mutex);
    // An argument that is not plain text leaves the last destination as it was.
    if (const auto* t = call.arguments.get_if<std::string>()) last_destination = *t;
  }
  std::string destination() {
    std::lock_guard lock(mutex);
    return last_destination;
  }
};

// The shell fixture with a scripted dial and a record of the call errors shown. Its destructor
// disposes the shell and closes the channel itself, because dial is destroyed before the base
// class and the handlers point into it.
struct LinkFixture : ShellFixture {
  DialScript dial;
  std::vector<std::pair<QString, QString>> errors;
  LinkFixture() { dial.install(channel.table()); }
  ~LinkFixture() {
    if (shell) shell->dispose();
    channel.close();
  }
  DialerShellState& go() {
    auto& s = start();
    // Connected after the start, so errors shown from then on are recorded.
    QObject::connect(&s, &DialerShellState::callErrorShown, &app_pages,
                     [this](const QString& title, const QString& text) { errors.push_back({title, text}); });
    return s;
  }
  void link(Value value) {
    // Shared by the copies of the handler, so the link is handed out once however the table stores
    // it. The first poll gets the value and later ones an empty success, like a queue that has
    // been emptied.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    channel.table().set_handler("takePendingDialLink",
                                [value, sent](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
                                  if (sent->exchange(true)) return r->success();
                                  r->success(value);
                                });
  }
};

TEST(DialerShellLinks, DialLinkTable) {
  struct Case {
    const char* name;
    Value value;
    std::string snapshot;
    bool video_enabled;
    const char* dialled;  // nullptr: no dial
    const char* error;    // nullptr: none
  };
  const std::string tls = account_snapshot(true, "TLS");
  const Case cases[] = {
      {"text", Value("tel:+1 (555) 0100"), account_snapshot(), false, "+15550100", nullptr},
      {"invalid value", Value(int64_t{5}), account_snapshot(), false, nullptr, "Invalid telephone link request."},
      {"sips on UDP", Value("sips:bob@pbx.example"), account_snapshot(), false, nullptr,
       "This secure SIP link requires an active account using TLS."},
      {"sips on TLS", Value("sips:bob@pbx.example"), tls, false, "sips:bob@pbx.example", nullptr},
      {"brand video, video off", Value("brevant-call://video?uri=tel%3A300&account=sip%3A100%40pbx.example"),
       account_snapshot(), false, nullptr, "Video calling is disabled for this account."},
      {"brand video", Value("brevant-call://video?uri=tel%3A300&account=sip%3A100%40pbx.example"), account_snapshot(),
       true, "300", nullptr},
      {"brand video, another account", Value("brevant-call://video?uri=tel%3A300&account=sip%3A999%40pbx.example"),
       account_snapshot(), true, nullptr, "The Outlook account has changed. Reopen the contact card."},
      {"brand message to an address", Value("brevant-call://message?uri=sip%3Abob%40pbx.example&account=sip%3A100%40pbx.example"),
       account_snapshot(), false, nullptr, "Invalid Outlook message recipient."},
      {"brand message without messaging", Value("brevant-call://message?uri=contact%3A12&account=sip%3A100%40pbx.example"),
       account_snapshot(), false, nullptr, "Messaging is no longer available for this Outlook contact."},
      {"tel link with markup", Value("tel:<img src=x>"), account_snapshot(), false, nullptr,
       "Invalid or unsupported telephone link."},
      {"number with an extension", Value("tel:5550100;ext=12"), account_snapshot(), false, "5550100", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each row, so dial counts, errors and the link queue start empty.
    LinkFixture f;
    f.set_snapshot(c.snapshot);
    f.channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(c.video_enabled)));
    f.link(c.value);
    auto& shell = f.go();
    // Waits for the end of the check and, where a dial is expected, for the call page too, so the
    // assertions below do not run ahead of either.
    ASSERT_TRUE(wait_for([&] {
      return f.channel.table().count("takePendingDialLink") >= 1 && !shell.checking_dial_link() &&
             (c.dialled == nullptr || f.detail_view->pushed(kCallRoute) == 1);
    }));
    if (c.dialled) {
      EXPECT_EQ(f.dial.destination(), c.dialled);
      const auto* page = f.detail_view->last(kCallRoute);
      EXPECT_FALSE(page->animated);
      // The identifier comes from the scripted snapshot, which shows that the page got the call
      // the dial created.
      EXPECT_EQ(page->properties.value("call").toMap().value("callId").toString(), "d1");
    } else {
      EXPECT_EQ(f.dial.dials.load(), 0);
    }
    if (c.error) {
      ASSERT_EQ(f.errors.size(), 1u);
      EXPECT_EQ(f.errors[0].first, "Unable to call");
      EXPECT_EQ(f.errors[0].second.toStdString(), c.error);
      // The same error goes out twice: as a title and text by signal, and joined into one line in
      // the messenger.
      EXPECT_EQ(f.messenger.text().toStdString(), std::string("Unable to call: ") + c.error);
    } else {
      EXPECT_TRUE(f.errors.empty());
    }
  }
}

// While the app resets, the host refuses the link queue; nothing was
// queued to report, so no call error reaches the sign-in page. Other
// refusals are still shown.
TEST(DialerShellLinks, ALinkQueueRefusedDuringAResetShowsNoError) {
  // Both codes come with the same text, so a difference in what is shown can come from the code
  // alone.
  for (const char* code : {"reset_in_progress", "engine_unavailable"}) {
    SCOPED_TRACE(code);
    LinkFixture f;
    f.set_snapshot(account_snapshot());
    f.channel.table().set_reply("takePendingDialLink", MethodReply::error(code, "App reset is in progress."));
    auto& shell = f.go();
    // The queue is polled again and again; each refused poll stands alone, so
    // count polls, not time: several refusals during a reset, one or more
    // reports of any other refusal.
    const bool reset = std::string(code) == "reset_in_progress";
    ASSERT_TRUE(wait_for([&] {
      return f.channel.table().count("takePendingDialLink") >= 3 && !shell.checking_dial_link() &&
             (reset || !f.errors.empty());
    }));
    if (reset) {
      EXPECT_TRUE(f.errors.empty());
    } else {
      // A refused poll may report at most one error.
      EXPECT_LE(f.errors.size(), f.channel.table().count("takePendingDialLink"));
      for (const auto& e : f.errors) EXPECT_EQ(e.second.toStdString(), "App reset is in progress.");
    }
    EXPECT_EQ(f.dial.dials.load(), 0);
  }
}

// The messaging snapshot names the account by its profile id, which is not
// its row id; the screen gets the profile id its commands carry.
TEST(DialerShellLinks, AnOutlookMessageLinkOpensTheContactsSipConversation) {
  LinkFixture f;
  f.set_snapshot(R"({"accounts": [{"id": 4, "profileId": 40, "name": "Desk", "username": "100", "domain": "pbx.example",
    "enabled": true, "active": true}], "hostedProfiles": [], "contacts": [{"id": 7, "firstName": "Ann", "number": "301"}]})");
  f.channel.table().set_reply(
      "sipSimple", MethodReply::success(Value(R"({"profileId": 40, "enabled": true, "presenceEnabled": true,
        "contacts": [{"id": 7, "presence": 1, "messagePeer": "sip:301@pbx.example"}]})")));
  f.link(Value("brevant-call://message?uri=contact%3A7&account=sip%3A100%40pbx.example"));
  auto& shell = f.go();
  // The conversation takes the detail pane's place.
  shell.pushShellRoute("/voicemail", {}, true, [](QVariant) {});
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed("/sip-message") == 1 && !shell.checking_dial_link(); }));
  // The voicemail page was closed when the conversation opened, not left below it.
  EXPECT_EQ(f.detail_view->open_count("/voicemail"), 0);
  const auto* page = f.detail_view->last("/sip-message");
  // The address is the messagePeer of the messaging snapshot, while the display name comes from
  // the contact in the account snapshot.
  EXPECT_EQ(page->properties.value("uri").toString(), "sip:301@pbx.example");
  EXPECT_EQ(page->properties.value("displayName").toString(), "Ann");
  EXPECT_EQ(page->properties.value("profileId").toLongLong(), 40);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.dial.dials.load(), 0);
}

// The account row changes user while the contact is resolved: the request is
// checked again against what the second read gives.
TEST(DialerShellLinks, AnOutlookMessageRequestIsCheckedAgainstTheSecondRead) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  std::unique_ptr<uikit::MethodResult> held;
  LinkFixture f;
  // Shared by both snapshots of this test, so that they differ in the user name and in nothing
  // else.
  const std::string contacts = R"(, "hostedProfiles": [], "contacts": [{"id": 7, "firstName": "Ann", "number": "301"}]})";
  f.set_snapshot(R"({"accounts": [{"id": 4, "profileId": 40, "name": "Desk", "username": "100", "domain": "pbx.example",
    "enabled": true, "active": true}])" + contacts);
  // Only the contact's messaging read is held; the attention counts answer at once.
  f.channel.table().set_handler("sipSimple", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    const auto command = nlohmann::json::parse(*call.arguments.get_if<std::string>());
    // Other commands are answered at once with an empty object; holding them as well could stall
    // work that has nothing to do with the link.
    if (command.value("op", "") != "snapshot") return r->success(Value(std::string("{}")));
    std::lock_guard lock(mutex);
    // Keeping the reply object leaves the read open until the test answers it, which fixes the
    // moment at which the account changes.
    held = std::move(r);
  });
  // XMPP answers for itself: without a handler its snapshot would fall back
  // to a SIP snapshot read that looks the same as the contact's.
  f.channel.table().set_reply("xmpp", MethodReply::success(Value(std::string("{}"))));
  f.link(Value("brevant-call://message?uri=contact%3A7&account=sip%3A100%40pbx.example"));
  auto& shell = f.go();
  // Once the reply is held, the first account read has been used and the contact is being
  // resolved; a change made earlier would not test the second check.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  f.set_snapshot(R"({"accounts": [{"id": 4, "profileId": 40, "name": "Desk", "username": "555", "domain": "pbx.example",
    "enabled": true, "active": true}])" + contacts);
  {
    std::lock_guard lock(mutex);
    held->success(Value(std::string(R"({"profileId": 40, "enabled": true, "presenceEnabled": true,
        "contacts": [{"id": 7, "presence": 1, "messagePeer": "sip:301@pbx.example"}]})")));
  }
  ASSERT_TRUE(wait_for([&] { return !shell.checking_dial_link(); }));
  EXPECT_EQ(f.detail_view->pushed("/sip-message"), 0);
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].second.toStdString(), "The Outlook account has changed. Reopen the contact card.");
}

// The shell goes away while the contact is resolved: nothing opens and
// nothing is said.
TEST(DialerShellLinks, AnOutlookMessageRequestOpensNothingOnceTheShellIsGone) {
  std::mutex mutex;
  std::unique_ptr<uikit::MethodResult> held;
  LinkFixture f;
  f.set_snapshot(R"({"accounts": [{"id": 4, "profileId": 40, "name": "Desk", "username": "100", "domain": "pbx.example",
    "enabled": true, "active": true}], "hostedProfiles": [], "contacts": [{"id": 7, "firstName": "Ann", "number": "301"}]})");
  f.channel.table().set_handler("sipSimple", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    const auto command = nlohmann::json::parse(*call.arguments.get_if<std::string>());
    if (command.value("op", "") != "snapshot") return r->success(Value(std::string("{}")));
    std::lock_guard lock(mutex);
    held = std::move(r);
  });
  f.channel.table().set_reply("xmpp", MethodReply::success(Value(std::string("{}"))));
  f.link(Value("brevant-call://message?uri=contact%3A7&account=sip%3A100%40pbx.example"));
  auto& shell = f.go();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  // The shell is disposed between the request and its answer, so the answer below arrives at a
  // shell that must no longer act on it.
  shell.dispose();
  {
    std::lock_guard lock(mutex);
    held->success(Value(std::string(R"({"profileId": 40, "enabled": true, "presenceEnabled": true,
        "contacts": [{"id": 7, "presence": 1, "messagePeer": "sip:301@pbx.example"}]})")));
  }
  // The check must still come to an end after the dispose, or the flag would stay set.
  ASSERT_TRUE(wait_for([&] { return !shell.checking_dial_link(); }));
  EXPECT_EQ(f.detail_view->pushed("/sip-message"), 0);
  EXPECT_TRUE(f.errors.empty());
}

TEST(DialerShellLinks, LinkWithoutAutoDialFillsThePhoneTabAndClosesPages) {
  LinkFixture f;
  auto& shell = f.go();
  // Starts from another tab, with one page over the app and one in the detail pane, so the link
  // has something to change in all three places.
  shell.selectTab(3);
  f.app_pages.push("/accounts", {}, true);
  shell.pushShellRoute("/voicemail", {}, true, [](QVariant) {});
  // The map form of a link can turn dialling off. The number then goes to dial_link_input for the
  // Phone tab, without the tel: prefix.
  f.link(Value(ValueMap{{"uri", "tel:200"}, {"autoDial", false}}));
  ASSERT_TRUE(wait_for([&] { return shell.dial_link_input().value().has_value(); }));
  EXPECT_EQ(*shell.dial_link_input().value(), "200");
  EXPECT_EQ(shell.selected_tab(), 0);
  EXPECT_EQ(f.app_view->open_count("/accounts"), 0);
  EXPECT_EQ(f.detail_view->open_count("/voicemail"), 0);
  EXPECT_EQ(f.dial.dials.load(), 0);
}

// A page the shell opens goes on top of what the detail pane shows, which
// stays below it.
TEST(DialerShellLinks, AShellPageGoesOnTopOfTheDetailPane) {
  LinkFixture f;
  auto& shell = f.go();
  shell.pushShellRoute("/voicemail", {}, true, [](QVariant) {});
  shell.pushShellRoute("/accounts", {}, true, [](QVariant) {});
  EXPECT_EQ(f.detail_view->open_count("/voicemail"), 1);
  EXPECT_EQ(f.detail_view->open_count("/accounts"), 1);
  // A route pushed through the shell goes to the detail pane, unlike the test above, which pushes
  // /accounts on app_pages directly.
  EXPECT_EQ(f.app_view->pushed("/accounts"), 0);
}

// The Phone tab lies in the list pane: the call it dials takes the detail
// pane's place.
TEST(DialerShellLinks, TheDialledCallsPageTakesTheDetailPanesPlace) {
  LinkFixture f;
  auto& shell = f.go();
  shell.pushShellRoute("/voicemail", {}, true, [](QVariant) {});
  // The test takes ownership of the returned state; declared after the fixture, it is destroyed
  // before the shell.
  std::unique_ptr<DialerScreenState> dialer(static_cast<DialerScreenState*>(shell.makeDialerState()));
  dialer->setNumber("200");
  dialer->makeCall(false);
  ASSERT_TRUE(wait_for([&] { return f.detail_view->open_count("/call") == 1; }));
  // Here the open page is replaced, whereas a page pushed by the shell itself is laid on top.
  EXPECT_EQ(f.detail_view->open_count("/voicemail"), 0);
  EXPECT_FALSE(f.detail_view->last("/call")->animated);
}

TEST(DialerShellLinks, NotRegisteredIsRetriedUpToTwentyAttempts) {
  // With 3 refusals the fourth dial succeeds. With 20 the limit is used up: min(21, 20) gives 20
  // dials, an error and no call page.
  for (const int failures : {3, 20}) {
    SCOPED_TRACE(failures);
    LinkFixture f;
    f.dial.failures = failures;
    f.link(Value("tel:300"));
    auto& shell = f.go();
    // The wait accepts the expected count or more, and the equality below then catches a dial too
    // many.
    ASSERT_TRUE(wait_for([&] {
      return f.dial.dials.load() >= std::min(failures + 1, 20) && !shell.checking_dial_link() &&
             (failures == 20 ? !f.errors.empty() : f.detail_view->pushed(kCallRoute) == 1);
    }));
    EXPECT_EQ(f.dial.dials.load(), std::min(failures + 1, 20));
    if (failures == 20) {
      // The text shown is the shell's own, not the one that came with the native refusal.
      EXPECT_EQ(f.errors[0].second, "This account is not registered. Wait for it to connect, then try again.");
      EXPECT_EQ(f.detail_view->pushed(kCallRoute), 0);
    } else {
      EXPECT_TRUE(f.errors.empty());
    }
  }
}

TEST(DialerShellLinks, AccountChangeDuringRetriesDropsTheLinkSilently) {
  LinkFixture f;
  // Far more refusals than the 20 attempts allowed, so the dial can never succeed and hide the
  // effect of the account change.
  f.dial.failures = 1000;
  f.link(Value("tel:300"));
  auto& shell = f.go();
  // The second dial proves that the retries are under way before the account is switched.
  ASSERT_TRUE(wait_for([&] { return f.dial.dials.load() >= 2; }));
  f.set_snapshot(account_snapshot(true, "UDP", 9));
  ASSERT_TRUE(wait_for([&] { return !shell.checking_dial_link(); }));
  const int dials = f.dial.dials.load();
  // Fewer than 20 dials show that the account change ended the retries and not the limit, which
  // would also have shown an error.
  EXPECT_LT(dials, 20);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 0);
}

TEST(DialerShellVoicemail, HostedListDialogAndMissingNumber) {
  {
    SCOPED_TRACE("hosted");
    LinkFixture f;
    // An active hosted profile and no account: the list page opens, with no dialog and no dial.
    f.set_snapshot(R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true}]})");
    auto& shell = f.go();
    shell.openVoicemail();
    EXPECT_TRUE(wait_for([&] { return f.detail_view->pushed("/voicemail") == 1; }));
    // The page gets the voicemail box's own state, which asks for the inbox.
    const auto* page = f.detail_view->last("/voicemail");
    ASSERT_NE(page, nullptr);
    auto* state = qobject_cast<VoiceMessagesScreenState*>(page->properties["voicemail"].value<QObject*>());
    ASSERT_NE(state, nullptr);
    // The page is described by its properties: the QML file to load and the state object it works
    // on.
    EXPECT_TRUE(page->properties["qml"].toString().endsWith("VoiceMessagesScreen.qml"));
    EXPECT_TRUE(wait_for([&] { return !state->loading(); }));
  }
  const std::string summary =
      R"({"profileId": 4, "voicemailAccountId": 4, "hosted": false, "voicemailAvailable": true, "voicemailCount": 3, "voicemailOldCount": 7, "voicemailUri": " sip:*97@pbx.example "})";
  for (const bool call : {false, true}) {
    SCOPED_TRACE(call ? "Call voicemail" : "Dismiss");
    LinkFixture f;
    f.channel.table().set_reply("sipSimple", MethodReply::success(Value(summary)));
    auto& shell = f.go();
    std::optional<std::pair<int, int>> counts;
    // The test plays the dialog: it notes the new and old counts, here 3 and 7, and gives the
    // answer itself through voicemailAnswered.
    QObject::connect(&shell, &DialerShellState::voicemailDialogRequested, &f.app_pages,
                     [&](int n, int o) { counts = std::make_pair(n, o); });
    shell.openVoicemail();
    ASSERT_TRUE(wait_for([&] { return counts.has_value(); }));
    EXPECT_EQ(*counts, std::make_pair(3, 7));
    shell.voicemailAnswered(call);
    if (call) {
      ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed(kCallRoute) == 1; }));
      EXPECT_EQ(f.dial.destination(), "sip:*97@pbx.example");
      const auto map = f.detail_view->last(kCallRoute)->properties.value("call").toMap();
      EXPECT_EQ(map.value("name").toString(), "Voicemail");
      // A call made from the dialog opens with an animation; one made from a dial link does not.
      EXPECT_TRUE(f.detail_view->last(kCallRoute)->animated);
    } else {
      // Nothing happens after a dismissal, so there is no event to wait for. Five link polls give
      // a wrong dial time to show up.
      ASSERT_TRUE(f.wait_calls("takePendingDialLink", 5));
      EXPECT_EQ(f.dial.dials.load(), 0);
    }
  }
  {
    SCOPED_TRACE("no number");
    LinkFixture f;
    // The summary has no voicemailUri, so the shell shows a message and neither asks nor dials.
    f.channel.table().set_reply("sipSimple", MethodReply::success(Value(std::string(R"({"profileId": 4})"))));
    auto& shell = f.go();
    shell.openVoicemail();
    ASSERT_TRUE(wait_for([&] { return f.messenger.showing(); }));
    EXPECT_EQ(f.messenger.text(), "No voicemail number is configured for the selected account.");
    EXPECT_EQ(f.dial.dials.load(), 0);
  }
}

TEST(DialerShellTargets, NotImplementedNotificationCheckEndsSilently) {
  LinkFixture f;
  auto& shell = f.go();
  std::optional<Status> result;
  // The callback must run even if there is nothing to open: the check ends with an ok status, the
  // first tab stays selected and no error is shown.
  shell.checkAttentionNotification([&](Status s) { result = s; });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok());
  EXPECT_EQ(shell.selected_tab(), 0);
  EXPECT_TRUE(f.errors.empty());
}

// A message notification opens its conversation under the account it came to.
TEST(DialerShellTargets, ASipMessageTargetOpensWithItsAccountsProfile) {
  LinkFixture f;
  // Two accounts are offered and the notification names the second, so a shell that simply took
  // the first one would fail the profile check.
  f.services.byoAccounts = [](auto done) {
    done(std::vector<nlohmann::json>{
        nlohmann::json{{"profileId", 8}, {"configuration", {{"mailboxid", "m8"}}}},
        nlohmann::json{{"profileId", 9}, {"configuration", {{"mailboxid", "m9"}}}}});
  };
  f.channel.table().set_reply(
      "takePendingAttentionNotification",
      MethodReply::success(Value(std::string(R"(sip-message:{"profileId": 9, "mailboxId": "m9", "uri": "sip:301@x"})"))));
  auto& shell = f.go();
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed("/sip-message") == 1; }));
  EXPECT_EQ(shell.selected_tab(), 4);
  const auto* page = f.detail_view->last("/sip-message");
  EXPECT_EQ(page->properties.value("uri").toString(), "sip:301@x");
  EXPECT_EQ(page->properties.value("profileId").toLongLong(), 9);
  EXPECT_TRUE(page->properties.value("sms").toBool());
}

// Answers XMPP commands by their op: one room invitation is listed, claims succeed or are held,
// and releases are counted. The destructor repeats the base's shutdown because the members here
// are destroyed before the base destructor runs, and the handler uses them.
struct InvitationFixture : LinkFixture {
  std::atomic<int> claims{0}, releases{0};
  std::atomic<bool> hold_claim{false};
  std::mutex held_mutex;
  std::unique_ptr<uikit::MethodResult> held;
  ~InvitationFixture() {
    if (shell) shell->dispose();
    channel.close();
  }
  InvitationFixture() {
    channel.table().set_handler("xmpp", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      const auto command = nlohmann::json::parse(*call.arguments.get_if<std::string>());
      const std::string op = command.value("op", "");
      if (op == "invitations") {
        return r->success(Value(std::string(
            R"({"invitations": [{"id": 12, "profileId": 3, "kind": "room", "jid": "room@muc.example", "from": "ann@example", "alerted": 0}]})")));
      }
      if (op == "claimInvitation") {
        ++claims;
        // With hold_claim set, the claim is counted but stays unanswered until the test replies
        // through held, under held_mutex.
        if (hold_claim) {
          std::lock_guard lock(held_mutex);
          held = std::move(r);
          return;
        }
        return r->success(Value(std::string(R"({"claimed": true})")));
      }
      // Counted and then answered with an empty object, like the other commands without a case of
      // their own.
      if (op == "releaseInvitationAlert") ++releases;
      r->success(Value(std::string("{}")));
    });
    channel.table().set_reply("sipSimple", MethodReply::success(Value(std::string(R"({"profileId": 4})"))));
  }
  void target(const std::string& t) {
    // Unlike the dial link, which is handed out once, this sets a standing reply.
    channel.table().set_reply("takePendingAttentionNotification", MethodReply::success(Value(t)));
  }
};

TEST(DialerShellTargets, InvitationLinksMatchOnlyNumericParts) {
  struct Case {
    const char* link;
    bool shown;
  };
  // A link needs exactly two numeric parts, the profile and the invitation: 3:12 fits the listed
  // one with profileId 3 and id 12. A letter, a word or a third part makes it match nothing.
  const Case cases[] = {{"xmpp-invitation:3:12", true}, {"xmpp-invitation:x:12", false},
                        {"xmpp-invitation:3:twelve", false}, {"xmpp-invitation:3:12:1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    InvitationFixture f;
    f.target(c.link);
    auto& shell = f.go();
    std::vector<QString> reviewed;
    QObject::connect(&shell, &DialerShellState::invitationReviewRequested, &f.app_pages,
                     [&](const QString& id) { reviewed.push_back(id); });
    // The check lasts as long as the review: put it off.
    QObject::connect(&shell, &DialerShellState::xmppInvitationDialogRequested, &f.app_pages,
                     [](QObject* r) { QMetaObject::invokeMethod(r, "later", Qt::QueuedConnection); });
    // A link that matches nothing also leads to tab 4 and is dropped, so the same wait serves all
    // the rows.
    ASSERT_TRUE(wait_for([&] { return shell.selected_tab() == 4 && !shell.checking_invitations() &&
                                      !shell.pending_invitation_link(); }));
    EXPECT_EQ(reviewed.size(), c.shown ? 1u : 0u);
    // A malformed link must not claim anything, since a claim changes the state on the native
    // side.
    EXPECT_EQ(f.claims.load(), c.shown ? 1 : 0);
  }
}

TEST(DialerShellTargets, APresentedInvitationOpensItsDialog) {
  InvitationFixture f;
  f.target("xmpp-invitation:3:12");
  auto& shell = f.go();
  // A guarded pointer, so the test can see that the review object has been deleted.
  QPointer<QObject> review;
  QObject::connect(&shell, &DialerShellState::xmppInvitationDialogRequested, &f.app_pages,
                   [&](QObject* r) { review = r; });
  ASSERT_TRUE(wait_for([&] { return review != nullptr; }));
  EXPECT_EQ(review->property("jid").toString(), "room@muc.example");
  // Follows from the kind of the listed invitation, which is room and not buddy.
  EXPECT_TRUE(review->property("room").toBool());
  // "Later" ends the review and sends nothing.
  const int claims = f.claims.load();
  QMetaObject::invokeMethod(review, "later");
  // The review is deleted by a deferred delete, so those events are delivered here by hand before
  // the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(review.isNull());
  EXPECT_EQ(f.claims.load(), claims);
  EXPECT_EQ(f.releases.load(), 0);
}

TEST(DialerShellTargets, ClaimedInvitationIsGivenBackWhenACallStarts) {
  InvitationFixture f;
  // Set before the start, so the first claim is already held.
  f.hold_claim = true;
  f.target("xmpp-invitation:3:12");
  auto& shell = f.go();
  ASSERT_TRUE(wait_for([&] { return f.claims.load() == 1; }));
  // A call starts while the claim is on its way.
  f.set_calls({call_map("c1", 3, false)});
  // The shell must know of the call before the claim is answered; otherwise the review would open
  // as usual.
  ASSERT_TRUE(wait_for([&] { return shell.current_call().has_value(); }));
  {
    std::lock_guard lock(f.held_mutex);
    f.held->success(Value(std::string(R"({"claimed": true})")));
  }
  // The claim succeeded but its dialog cannot be shown during a call, so the invitation is
  // released and the link stays pending for a later check.
  ASSERT_TRUE(wait_for([&] { return f.releases.load() == 1; }));
  ASSERT_TRUE(wait_for([&] { return !shell.checking_invitations(); }));
  EXPECT_EQ(shell.pending_invitation_link().value_or(""), "xmpp-invitation:3:12");
}

// Two invitations arrive together: the second waits for the first review to
// end, however often the attention controller reports in the meantime.
TEST(DialerShellTargets, OneInvitationDialogAtATime) {
  InvitationFixture f;
  std::mutex mutex;
  std::set<int> claimed;
  std::atomic<int> snapshots{0};
  f.channel.table().set_handler("xmpp", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    const auto command = nlohmann::json::parse(*call.arguments.get_if<std::string>());
    const std::string op = command.value("op", "");
    std::lock_guard lock(mutex);
    // Both invitations are listed in each snapshot; a claimed one is marked as alerted and so
    // differs from one still to be shown.
    if (op == "snapshot") {
      ++snapshots;
      auto rows = nlohmann::json::array();
      for (int id : {12, 13}) {
        rows.push_back({{"id", id}, {"profileId", 3}, {"kind", "buddy"}, {"jid", "p" + std::to_string(id) + "@example"},
                        {"from", "p" + std::to_string(id) + "@example"}, {"alerted", claimed.count(id) ? 1 : 0}});
      }
      return r->success(Value(nlohmann::json{{"invitations", rows}}.dump()));
    }
    if (op == "claimInvitation") {
      // insert reports true just for a new id, so a second claim of the same invitation is
      // answered with claimed false.
      const bool fresh = claimed.insert(command.value("id", 0)).second;
      return r->success(Value(nlohmann::json{{"claimed", fresh}}.dump()));
    }
    r->success(Value(std::string("{}")));
  });
  // The attention summary carries the voicemail state: each pass applies.
  f.channel.table().set_reply(
      "sipSimple", MethodReply::success(Value(std::string(R"({"profileId": 4, "voicemailWaiting": false})"))));
  // A short refresh makes many attention passes happen while the first review is open.
  f.timings.attention.refresh = std::chrono::milliseconds(20);
  auto& shell = f.go();
  std::vector<QPointer<QObject>> reviews;
  QObject::connect(&shell, &DialerShellState::xmppInvitationDialogRequested, &f.app_pages,
                   [&](QObject* r) { reviews.push_back(r); });
  ASSERT_TRUE(wait_for([&] { return reviews.size() == 1; }));
  EXPECT_EQ(reviews[0]->property("jid").toString(), "p12@example");
  const int seen = snapshots.load();
  // Five more snapshots after the dialog opened are five chances to open a second one too early;
  // counting them does not depend on the speed of the machine.
  ASSERT_TRUE(wait_for([&] { return snapshots.load() >= seen + 5; }));
  EXPECT_EQ(reviews.size(), 1u);
  // The check lasts as long as the review, and this is what holds back the second invitation.
  EXPECT_TRUE(shell.checking_invitations());
  // "Later" ends the first review; the next check presents the second.
  QMetaObject::invokeMethod(reviews[0], "later");
  ASSERT_TRUE(wait_for([&] { return reviews.size() == 2; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The finished review is gone by the time the second one is on show.
  EXPECT_TRUE(reviews[0].isNull());
  EXPECT_EQ(reviews[1]->property("jid").toString(), "p13@example");
  // With both invitations claimed and both reviews ended, nothing is left to present and the check
  // can finish.
  QMetaObject::invokeMethod(reviews[1], "later");
  EXPECT_TRUE(wait_for([&] { return !shell.checking_invitations(); }));
}

}  // namespace
}  // namespace quillon::ui
