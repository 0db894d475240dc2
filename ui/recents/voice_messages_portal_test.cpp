// The voice messages screen over the real voicemail repository and the
// loopback portal: bad replies and hostile caller names.

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

#include "ui/platform/hosted_api_client.h"
#include "ui/platform/hosted_voicemail_repository.h"
#include "ui/recents/voice_messages_screen_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Joins the real client, repository and screen state to a scripted portal. A test calls start()
// first with the replies to the inbox request, then reload() once for each further reply.
class VoiceMessagesPortalTest : public ::testing::Test {
 protected:
  void start(const json& replies) {
    // The replies are used up in order, one per request.
    ASSERT_TRUE(portal_.start({{"GET /voicemails?limit=200", {{"sequence", replies}}}}));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    api_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          done(std::vector<HostedProfile>{{true, "ext-7", portal_.base_url(), "100"}});
        },
        channel_.startup(), options);
    repo_ = std::make_unique<HostedVoicemailRepository>(*api_);
    VoiceMessagesInputs in;
    in.inbox = [this](auto done) { repo_->inbox(std::move(done)); };
    in.markListened = [this](const std::string& id, auto done) { repo_->markListened(id, std::move(done)); };
    in.audioUrl = [this](const std::string& id, auto done) { repo_->audioUrl(id, std::move(done)); };
    // Always fails with a format error: these tests never play a message, so no audio file is
    // needed.
    in.localFile = [](const std::string&, auto, ResultCallback<std::string> done) {
      done(AppError::of(AppError::Kind::kFormat, kVoicemailAudioUrlUnavailable));
    };
    in.messenger = &messenger_;
    state_ = std::make_unique<VoiceMessagesScreenState>(std::move(in));
    // The first reply is consumed here, so a test begins with its list already read.
    ASSERT_TRUE(wait_for([&] { return !state_->loading(); }));
  }
  // Reloads and waits for the reply to be read.
  void reload() {
    // The spy is attached before reload(), so that a signal sent during the call is counted too.
    QSignalSpy changed(state_.get(), &VoiceMessagesScreenState::changed);
    state_->reload();
    ASSERT_TRUE(wait_for([&] { return changed.count() > 0; }));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : state_->rows()) out.push_back(r.toMap()["name"].toString().toStdString());
    return out;
  }

  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  SnackBarMessenger messenger_;
  // Members are destroyed in reverse order, which matters here: the state calls into the
  // repository, which in turn holds a reference to the client.
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedVoicemailRepository> repo_;
  std::unique_ptr<VoiceMessagesScreenState> state_;
};

// The second message has no callerName, so its row shows the number "202" instead.
const json kInbox = {{"unread", 1},
                     {"voicemails", {{{"voicemailId", "v1"}, {"callerName", "Ann"}, {"caller", "201"}},
                                     {{"voicemailId", "v2"}, {"caller", "202"}, {"listened", true}}}}};

TEST_F(VoiceMessagesPortalTest, AMalformedOrCutReplyKeepsTheListWithoutAMessage) {
  // One good reply, then three broken ones: JSON cut short, a connection dropped after 10 bytes,
  // and a 502 with an HTML body.
  start(json::array({{{"json", kInbox}},
                     {{"body", R"({"voicemails": [{"voicemailId": "v9")"}},
                     {{"json", kInbox}, {"drop_after", 10}},
                     {{"status", 502}, {"body", "<html>bad gateway</html>"}}}));
  const std::vector<std::string> shown{"Ann", "202"};
  ASSERT_EQ(names(), shown);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    reload();
    EXPECT_EQ(names(), shown);
    // Unread count and total both stay as the first reply gave them.
    EXPECT_EQ(state_->subtitle().toStdString(), "1 new \u00b7 2 total");
  }
  // The start and three reloads make four, so a failed reply is not requested again.
  EXPECT_EQ(portal_.requests().size(), 4u);
  EXPECT_EQ(messenger_.shown_count(), 0);
}

TEST_F(VoiceMessagesPortalTest, HostileCallerNamesShowAsTextAndLoadNothing) {
  // Markup naming an image on a loopback listener: rich text would connect to it.
  QTcpServer images;
  ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
  // The port is the listener's own, so an attempt to load the image would show up there as a
  // connection.
  const std::string image = "<img src=\"http://127.0.0.1:" + std::to_string(images.serverPort()) + "/x.png\">";
  // Starts with a right-to-left override and ends in markup, so both direction and tags must come
  // through unchanged.
  const std::string rtl = "\u202e\u05e9\u05dc\u05d5\u05dd <b>x</b>";
  start(json::array({{{"json", {{"voicemails", {{{"voicemailId", "v1"}, {"callerName", image}},
                                                {{"voicemailId", "v2"}, {"callerName", rtl}}}}}}}}));
  EXPECT_EQ(names(), (std::vector<std::string>{image, rtl}));

  testing::OffscreenView v("VoiceMessagesScreen.qml", "voicemail", state_.get());
  ASSERT_NE(v.root, nullptr);
  ASSERT_TRUE(wait_for([&] { return testing::find_item(v.root, "voicemail-v2") != nullptr; }));
  (void)v.window.grabWindow();
  int plain = 0;
  testing::for_each_item(v.root, [&](QQuickItem* item) {
    const std::string text = item->property("text").toString().toStdString();
    // A single item that is not plain text spoils the sum: two plain items give 2, and one more in
    // another format gives -98.
    if (text == image || text == rtl) plain += item->property("textFormat").toInt() == 0 ? 1 : -100;  // Text.PlainText
  });
  EXPECT_EQ(plain, 2);
  // Lets a connection attempt reach the listener before it is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(images.hasPendingConnections());
  // Showing the screen sends no request beyond the one made by start().
  EXPECT_EQ(portal_.requests().size(), 1u);
}

}  // namespace
}  // namespace quillon::ui
