// The help list, the help page's rules and the Outlook integration page.

#include <gtest/gtest.h>

#include "ui/settings/pages/help_screen_state.h"
#include "ui/settings/pages/outlook_integration_state.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Answers branding loads as scripted; keeps the refresh flags asked for.
class ScriptedBranding : public NativeHostedDirectoryRepository {
 public:
  std::vector<Result<std::optional<AppBranding>>> answers;
  // One entry per branding load, so its length counts the loads and its values show which of them
  // asked for a refresh.
  std::vector<bool> refreshes;
  // Callbacks of loads still open, oldest first. Holding them lets a test look at the state
  // between the request and its reply.
  std::vector<ResultCallback<std::optional<AppBranding>>> waiting;
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override { done(std::vector<TeamMember>()); }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool refresh, ResultCallback<std::optional<AppBranding>> done) override {
    refreshes.push_back(refresh);
    waiting.push_back(std::move(done));
  }
  // Ends the oldest open load. There must be one, since front() on an empty vector is undefined.
  // The callback leaves the queue before it runs, so a load started from inside it can append to
  // the queue without disturbing the running one.
  void answer(Result<std::optional<AppBranding>> result) {
    auto done = std::move(waiting.front());
    waiting.erase(waiting.begin());
    done(std::move(result));
  }
};

// The state under test with its outside effects recorded. The state is declared last because
// inputs() hands it pointers to the members above it; it is built after them and destroyed before
// them.
struct Help {
  ScriptedBranding directory;
  std::vector<std::string> pushed;
  std::vector<QUrl> mailed;
  std::vector<QString> notices;
  // Read at each mail request, so a test can take the mail handler away halfway through.
  bool mail_handler = true;
  HelpScreenState state{inputs()};

  HelpInputs inputs() {
    HelpInputs in;
    in.directory = &directory;
    in.push = [this](const QString& route, const QVariantMap& p, std::function<void(QVariant)>) {
      // Flattens a push to "route file title uri". Only the last path segment of the QML address
      // is kept, so the folder the page lives in is not pinned.
      pushed.push_back((route + " " + p["qml"].toString().section('/', -1) + " " + p["title"].toString() + " " +
                        p["uri"].toString()).toStdString());
    };
    in.open_mail = [this](const QUrl& url, std::function<void(bool)> done) {
      // Recorded before the outcome is reported, so this counts attempts, including those no mail
      // app took.
      mailed.push_back(url);
      done(mail_handler);
    };
    in.notice = [this](const QString& text) { notices.push_back(text); };
    return in;
  }
};

TEST(HelpScreenState, LinksAndSupportFromAFreshBrandingLoad) {
  Help f;
  f.state.start();
  EXPECT_TRUE(f.state.loading());
  // The page must ask for a refresh rather than accept a branding already at hand.
  EXPECT_EQ(f.directory.refreshes, std::vector<bool>{true});
  AppBranding branding;
  branding.help_links = {{"Guide", "https://help.example/guide"}, {"FAQ", "http://help.example/faq"}};
  branding.contact_email = "support@example.com";
  f.directory.answer(std::optional<AppBranding>(branding));
  EXPECT_FALSE(f.state.loading());
  EXPECT_FALSE(f.state.empty());
  ASSERT_EQ(f.state.links().size(), 2);
  EXPECT_EQ(f.state.links()[1].toMap()["title"], "FAQ");
  // Keys are taken from the list itself, so the test does not depend on how they are made.
  const QString guide = f.state.links()[0].toMap()["key"].toString();
  const QString faq = f.state.links()[1].toMap()["key"].toString();
  f.state.openLink(faq);
  f.state.openLink("");  // no such link
  EXPECT_EQ(f.pushed, std::vector<std::string>{"/help-web HelpWebScreen.qml FAQ http://help.example/faq"});
  // Loaded again with the guide gone and the FAQ first: a key held from
  // before opens its own link where it is now, or nothing.
  f.state.retry();
  // The order is swapped and the guide has a new address. If keys were positions, the guide's key
  // would now open the FAQ and the FAQ's key the guide.
  branding.help_links = {{"FAQ", "http://help.example/faq"}, {"Guide", "https://help.example/guide-2"}};
  f.directory.answer(std::optional<AppBranding>(branding));
  f.pushed.clear();
  // A link titled Guide still exists, but at another address, so the old key must not lead to it.
  f.state.openLink(guide);
  f.state.openLink(faq);
  EXPECT_EQ(f.pushed, std::vector<std::string>{"/help-web HelpWebScreen.qml FAQ http://help.example/faq"});

  f.state.contactSupport();
  ASSERT_EQ(f.mailed.size(), 1u);
  EXPECT_EQ(f.mailed[0].toString(), "mailto:support@example.com");
  EXPECT_TRUE(f.notices.empty());
  // Without a mail handler.
  f.mail_handler = false;
  f.state.contactSupport();
  EXPECT_EQ(f.notices, std::vector<QString>{"Unable to open email app."});
}

TEST(HelpScreenState, OnlyASupportAddressNothingAndAFailedLoad) {
  Help f;
  f.state.start();
  AppBranding only_support;
  only_support.contact_email = "help@example.com";
  f.directory.answer(std::optional<AppBranding>(only_support));
  // One of the two, links or address, is enough for the page to count as having content.
  EXPECT_FALSE(f.state.empty());
  EXPECT_TRUE(f.state.links().isEmpty());
  EXPECT_EQ(f.state.support_email(), "help@example.com");

  f.state.retry();
  // Loading is raised by retry itself, before any reply.
  EXPECT_TRUE(f.state.loading());
  // The portal's own message is not shown; the page has one fixed text for a failed load.
  f.directory.answer(AppError::of(AppError::Kind::kHttp, "Portal branding unavailable."));
  EXPECT_EQ(f.state.error(), "Unable to load help.");
  // A failure must not read as "nothing is configured", which is why empty() also requires that
  // there is no error.
  EXPECT_FALSE(f.state.empty());

  f.state.retry();
  // The old error goes as soon as the retry starts, while its load is still open.
  EXPECT_EQ(f.state.error(), "");
  EXPECT_EQ(f.directory.refreshes, (std::vector<bool>{true, true, true}));
  // A successful load without branding must replace what the first load left; a kept support
  // address would make empty() false here.
  f.directory.answer(std::optional<AppBranding>());  // no branding at all
  EXPECT_TRUE(f.state.empty());
  EXPECT_EQ(f.state.support_email(), "");
}

TEST(HelpScreenState, ASupportAddressThatCannotBeOneAddressOpensNoMail) {
  // In a mailto address a question mark begins extra fields and a comma separates recipients; a
  // line break could begin another header, and the last entry has no domain at all.
  for (const char* address : {"support@example.com?cc=x@evil.test", "a@b.test,c@d.test", "a@b.test\r\nBcc: x",
                              "no-at-sign"}) {
    // A new fixture per address, so the records start empty and one case cannot satisfy the next.
    Help f;
    f.state.start();
    AppBranding branding;
    branding.contact_email = address;
    f.directory.answer(std::optional<AppBranding>(branding));
    f.state.contactSupport();
    EXPECT_TRUE(f.mailed.empty()) << address;
    // The user sees the same notice as when no mail app answers, though here open_mail was not
    // called.
    EXPECT_EQ(f.notices, std::vector<QString>{"Unable to open email app."}) << address;
  }
}

TEST(HelpWebState, ProgressTheFailureCoverAndTheWebAddressesItAllows) {
  HelpWebState web("Guide", QUrl("https://help.example/guide"));
  // Progress starts at 0, so the bar shows before the engine has reported anything.
  EXPECT_TRUE(web.progress_shown());
  // Percent in, fraction out: 40 becomes 0.4. At 100 the fraction is 1, no longer below 1, and the
  // bar hides.
  web.setProgress(40);
  EXPECT_DOUBLE_EQ(web.progress(), 0.4);
  web.setProgress(100);
  EXPECT_FALSE(web.progress_shown());
  // What the view reports (main-frame errors only) is tested in help_web_view_test.
  EXPECT_FALSE(web.failed());
  web.mainFrameFailed();
  EXPECT_TRUE(web.failed());
  EXPECT_FALSE(web.progress_shown());
  // A new load must clear both the failure and the old progress, or the cover would stay over a
  // page that is loading again.
  web.loadStarted();
  EXPECT_FALSE(web.failed());
  EXPECT_DOUBLE_EQ(web.progress(), 0);

  // QUrl lower-cases the scheme when it parses, so "HTTP" is allowed just as "http" is.
  for (const char* url : {"https://help.example/a", "HTTP://help.example/b"}) {
    EXPECT_TRUE(web.allowsNavigation(QUrl(url))) << url;
    EXPECT_EQ(web.newWindowTarget(QUrl(url)), QUrl(url)) << url;
  }
  for (const char* url : {"javascript:alert(1)", "mailto:a@b.test", "file:///etc/passwd", "data:text/html,x", ""}) {
    EXPECT_FALSE(web.allowsNavigation(QUrl(url))) << url;
    EXPECT_TRUE(web.newWindowTarget(QUrl(url)).isEmpty()) << url;
  }
  // Only the end is checked, as the folder before it depends on the machine and account.
  EXPECT_TRUE(web.storage_path().endsWith("/help-webview"));
}

// The Outlook page's channel and lifecycle. The states in the tests are declared after this
// fixture, so they are gone before its channel is closed.
struct Outlook {
  testing::ScriptedChannel channel;
  std::unique_ptr<uikit::UiChannel> outlook =
      std::make_unique<uikit::UiChannel>(*channel.ui, uikit::kOutlookChannel);
  AppLifecycleSource lifecycle{false};
  uikit::testing::ReplyTable& table() { return channel.native->table(uikit::kOutlookChannel); }
  static Value status(bool installed, bool enabled) {
    return Value(uikit::Value::Map{{Value("installed"), Value(installed)}, {Value("enabled"), Value(enabled)}});
  }
  ~Outlook() {
    // The Outlook channel was built on channel.ui, so it is dropped here, before the scripted
    // channel that owns the other end is destroyed.
    channel.close();
    outlook.reset();
  }
};

TEST(OutlookIntegrationState, StatusOnStartAndOnResumeAndConfigureOnlyWhenInstalled) {
  Outlook f;
  f.table().set_reply("status", MethodReply::success(Outlook::status(false, false)));
  OutlookIntegrationState state(f.outlook.get(), f.lifecycle);
  EXPECT_TRUE(state.loading());
  state.start();
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_FALSE(state.installed());
  EXPECT_EQ(state.state_text(),
            "Install the Quillon Outlook Integration companion supplied with your Windows download, then refresh.");
  state.configure();  // disabled: nothing is sent
  EXPECT_EQ(f.table().count("openSettings"), 0u);

  // Installed while the page was open: coming back to the app shows it.
  f.table().set_reply("status", MethodReply::success(Outlook::status(true, false)));
  f.lifecycle.set_state(AppLifecycle::kInactive);
  // The trip through inactive and back costs exactly one read, which makes two with the one from
  // start().
  f.lifecycle.set_state(AppLifecycle::kResumed);
  ASSERT_TRUE(wait_for([&] { return state.installed(); }));
  EXPECT_EQ(state.state_text(), "Companion installed; integration disabled");
  EXPECT_EQ(f.table().count("status"), 2u);

  f.table().set_reply("openSettings", MethodReply::error("office_not_installed", "Install the Outlook Integration companion first."));
  state.configure();
  ASSERT_TRUE(wait_for([&] { return !state.message().isEmpty(); }));
  // An error from opening the settings is shown in the platform's own words, unlike a failed
  // status check, which has a fixed text.
  EXPECT_EQ(state.message(), "Install the Outlook Integration companion first.");

  // A failed check keeps what was known and says so; a good one clears it.
  f.table().set_reply("status", MethodReply::error("x", "broken"));
  state.refresh();
  ASSERT_TRUE(wait_for([&] { return state.message() == "Unable to check Outlook integration."; }));
  EXPECT_TRUE(state.installed());
  f.table().set_reply("status", MethodReply::success(Value(uikit::Value::Map{{Value("installed"), Value(true)},
                                                                             {Value("enabled"), Value(1)}})));
  // A flag of the wrong type does not fail the check: the message clears and the flag counts as
  // off.
  state.refresh();
  ASSERT_TRUE(wait_for([&] { return state.message().isEmpty(); }));
  EXPECT_FALSE(state.enabled());  // 1 is not true

  state.dispose();
  // Counted after dispose(), so the resume below must leave the number as it is.
  const size_t reads = f.table().count("status");
  f.lifecycle.set_state(AppLifecycle::kInactive);
  f.lifecycle.set_state(AppLifecycle::kResumed);
  EXPECT_EQ(f.table().count("status"), reads);
}

TEST(OutlookIntegrationState, WithoutTheChannelTheCheckFails) {
  AppLifecycleSource lifecycle(false);
  OutlookIntegrationState state(nullptr, lifecycle);
  // With a null channel the check fails inside start(), so nothing has to be waited for.
  state.start();
  EXPECT_FALSE(state.loading());
  EXPECT_EQ(state.message(), "Unable to check Outlook integration.");
}

}  // namespace
}  // namespace quillon::ui
