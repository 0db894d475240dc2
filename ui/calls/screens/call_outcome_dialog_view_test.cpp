/*
 * Loads the real QML dialog over a real state and a fake portal, then follows one pass through the
 * form: progress, loaded options, a blank note, a chosen disposition. Input is simulated by
 * setting item properties and invoking signals, and the results are read from both the items and
 * the shared draft. Markup in the name and the label shows whether provider text is displayed
 * literally.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/calls/screens/call_outcome_dialog_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The view over a real state: what the user sees follows the state, and
// what the user types reaches the draft.
TEST(CallOutcomeDialogView, ShowsTheFormAndSavesOnlyWithContent) {
  testing::FakeHostedPortal portal;
  ASSERT_TRUE(portal.start({{"GET /call-outcomes/options",
                             {{"json", {{"promptEnabled", true}, {"enabled", true},
                                        {"options", {{{"id", "o1"}, {"label", "<b>Sale</b>"}, {"active", true}}}}}}}}}));
  testing::ScriptedChannel channel;
  channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
  HostedApiClient::Options options;
  options.tls = portal.tls();
  HostedApiClient client([](ProfilesCallback done) { done(std::vector<HostedProfile>()); }, channel.startup(), options);
  auto draft = std::make_shared<CallOutcomeDraft>();
  draft->profile = {1, true, "ext-7", "100", "Ann <img src=x>", portal.base_url(), false, 4};
  draft->call = {{"cdrId", "r1"}, {"callee", "201"}};
  // on_done and on_saved stay unset, which the state allows because it tests them before calling.
  CallOutcomeDialogInputs inputs;
  inputs.draft = draft;
  inputs.client = &client;
  CallOutcomeDialogState state(std::move(inputs));
  state.load();

  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/CallOutcomeDialog.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"dialog", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(420, 650);
  // An item is effectively visible only if its parents are, so the visibility checks need it
  // inside the window.
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();

  QQuickItem* save = testing::find_item(root.get(), "callOutcomeSave");
  QQuickItem* box = testing::find_item(root.get(), "callOutcomeDisposition");
  QQuickItem* note = testing::find_item(root.get(), "callOutcomeNote");
  ASSERT_TRUE(save && box && note);
  // Checked before waiting for the portal, while the state is still loading.
  EXPECT_TRUE(testing::find_item(root.get(), "callOutcomeProgress")->isVisible());
  ASSERT_TRUE(wait_for([&] { return box->isVisible(); }));
  EXPECT_FALSE(testing::find_item(root.get(), "callOutcomeProgress")->isVisible());
  QQuickItem* heading = testing::find_item(root.get(), "callOutcomeHeading");
  // The tag has to appear as typed, and the plain text format keeps it from being rendered.
  EXPECT_EQ(heading->property("text").toString(), QString::fromUtf8("Ann <img src=x> (100) \u2192 201"));
  EXPECT_EQ(heading->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(box->property("count").toInt(), 2);  // "No disposition" and the one option
  EXPECT_EQ(box->property("displayText").toString(), "No disposition");
  EXPECT_FALSE(save->isEnabled());

  // Spaces reach the draft unchanged but are no content, so the button stays disabled.
  note->setProperty("text", "   ");
  EXPECT_EQ(draft->note, "   ");
  EXPECT_FALSE(save->isEnabled());
  // Stands in for a user's pick. Row 0 is "No disposition", so index 1 is o1.
  QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 1));
  EXPECT_EQ(draft->outcomeId, std::optional<std::string>("o1"));
  EXPECT_EQ(box->property("displayText").toString(), "<b>Sale</b>");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_FALSE(testing::find_item(root.get(), "callOutcomeRetry")->isVisible());
  // Removes the items while the state and the window they use still exist.
  root.reset();
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
