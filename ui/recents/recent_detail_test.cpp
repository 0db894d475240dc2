// The recent detail's texts per call, its recordings and its pick mode.

#include "ui/recents/recent_detail_state.h"
#include "ui/recents/voicemail_button.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

CallLeg leg(int64_t type, int64_t duration, bool known, std::vector<std::string> recordings = {}) {
  CallLeg l;
  l.type = type;
  l.duration = duration;
  l.duration_known = known;
  l.recordings = std::move(recordings);
  // Derived from the files given here; a test that wants a recording without a file sets the flag
  // afterwards.
  l.has_recording = !l.recordings.empty();
  return l;
}

TEST(RecentDetail, LegTitlesDurationsAndRecordings) {
  RecentDetailInputs in;
  // The label drops the scheme, turns "%23" into "#" and cuts the host, which leaves "201#".
  in.row.number = "sip:201%23@pbx.example";
  in.row.line_label = "Sales";
  // Type 1 alone would read "Incoming call"; the end reason set next must win over it.
  CallLeg dnd = leg(1, 0, false);
  dnd.end_reason = "dnd";
  CallLeg portal = leg(0, 30, true);
  portal.has_recording = true;  // recorded on the portal: no file here
  // A missed call with 40 seconds on it: the duration must stay hidden although it is above zero.
  CallLeg reviewed = leg(2, 40, false, {"/r/1.wav"});
  reviewed.outcome_label = "Sale";
  reviewed.note = "Call back";
  // The order here is the order of the expected table below, which is compared by index.
  in.row.legs = {dnd, leg(1, 0, true, {"/r/a.wav", "/r/b.wav", "/r/c.wav"}), leg(0, 0, false), portal, reviewed};
  RecentDetailState detail(in);
  EXPECT_EQ(detail.display_name(), "201#");
  EXPECT_EQ(detail.number_label(), "");  // the same as the title
  EXPECT_EQ(detail.line_text(), "Line: Sales");
  EXPECT_EQ(detail.history_title(), "5 calls");

  struct Expected {
    const char* title;
    const char* duration;
    std::vector<QString> recordings;
    bool recorded;
  };
  // The second row has a known length of zero and shows "0:00", while the third has an unknown
  // length of zero and shows nothing.
  const Expected expected[] = {
      {"Rejected — Do Not Disturb", "", {}, false},
      {"Incoming call", "0:00", {"Recording 1", "Recording 2", "Recording 3"}, true},
      {"Outgoing call", "", {}, false},
      {"Outgoing call", "0:30", {}, true},
      {"Missed call", "", {"Call recording"}, true},
  };
  const QVariantList legs = detail.legs();
  ASSERT_EQ(legs.size(), 5);
  for (int i = 0; i < 5; ++i) {
    const QVariantMap m = legs[i].toMap();
    EXPECT_EQ(m["title"].toString().toStdString(), expected[i].title) << i;
    EXPECT_EQ(m["duration"].toString().toStdString(), expected[i].duration) << i;
    EXPECT_EQ(m["hasRecording"].toBool(), expected[i].recorded) << i;
    std::vector<QString> labels;
    for (const QVariant& r : m["recordings"].toList()) labels.push_back(r.toMap()["label"].toString());
    EXPECT_EQ(labels, expected[i].recordings) << i;
  }
  EXPECT_EQ(legs[4].toMap()["disposition"].toString(), "Disposition: Sale");
  EXPECT_EQ(legs[4].toMap()["notes"].toString(), "Notes: Call back");
}

TEST(RecentDetail, OneLegIsCallHistoryAndPickingOffersOnlyTheDestinationAction) {
  // Declared before the detail state, which keeps a pointer to it and must be destroyed first.
  ObservableCall destination;
  std::vector<bool> calls;
  RecentDetailInputs in;
  in.row.name = "Alice";
  in.row.number = "201";
  // With no legs in the row, shown_legs() still yields one, so the title stays "Call history" and
  // there is no count.
  in.row.type = 2;  // no legs: one made from the row
  in.call_destination = &destination;
  in.on_call = [&](bool video) { calls.push_back(video); };
  RecentDetailState detail(in);
  EXPECT_EQ(detail.history_title(), "Call history");
  EXPECT_EQ(detail.legs().size(), 1);
  EXPECT_EQ(detail.number_label(), "201");
  EXPECT_EQ(detail.call_action_label(), "Voice call");
  // An incoming ringing call as the destination puts the page in pick mode, and the action's label
  // changes to "Forward call".
  CallSession ringing;
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  destination.set(ringing);
  EXPECT_TRUE(detail.selecting());
  EXPECT_EQ(detail.call_action_label(), "Forward call");
  detail.callBack(true);  // the video action is gone while picking
  detail.callBack(false);
  destination.set(std::nullopt);
  EXPECT_FALSE(detail.selecting());
  detail.callBack(true);
  // Of three requests two get through: video is dropped while picking, voice passes, and video
  // passes again once the destination is cleared.
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace quillon::ui

namespace quillon::ui {
namespace {

TEST(RecentDetail, AFailedDeleteKeepsThePageOpenWithAMessage) {
  SnackBarMessenger messenger;
  RecentDetailInputs in;
  in.row.number = "201";
  in.messenger = &messenger;
  // Answers inside deleteRow() itself, so the results can be checked right after it without an
  // event loop.
  in.on_delete = [](std::function<void(Status)> done) { done(AppError::of(AppError::Kind::kOther, "no")); };
  RecentDetailState detail(in);
  bool closed = false;
  QObject::connect(&detail, &RecentDetailState::closeRequested, [&](bool) { closed = true; });
  detail.deleteRow();
  EXPECT_FALSE(closed);
  // The flag must fall after a failure, or deleteRow() would refuse a second attempt.
  EXPECT_FALSE(detail.deleting());
  EXPECT_EQ(messenger.text(), "Unable to delete call history");
}

// An open page follows its row: a call made meanwhile joins the list and the
// calls already shown keep their delegates (a leg opened to its recordings
// stays open).
TEST(RecentDetailView, ANewCallKeepsTheShownLegsAndTheirDelegates) {
  using testing::wait_for;
  // The two legs differ in start and type, so their keys are "2000000-0" and "1000000-1".
  RecentDetailInputs in;
  in.row.name = "Alice";
  in.row.number = "201";
  CallLeg newer = leg(0, 10, true);
  newer.date = DateTime{2000000};
  CallLeg older = leg(1, 30, true);
  older.date = DateTime{1000000};
  in.row.legs = {newer, older};
  RecentDetailState detail(in);
  QQuickWindow window;
  window.resize(420, 640);
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/RecentDetailScreen.qml"));
  // The page is declared after the window, the component and the detail state it uses, so it is
  // destroyed before them.
  std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"args", QVariantMap{{"detail", QVariant::fromValue<QObject*>(&detail)}}},
       {"detail", QVariant::fromValue<QObject*>(&detail)}})));
  ASSERT_TRUE(page) << component.errorString().toStdString();
  page->setParentItem(window.contentItem());
  page->setSize(QSizeF(420, 640));
  window.show();
  // The delegates may not be there as soon as the window is shown, so the count is waited for.
  ASSERT_TRUE(wait_for([&] { return testing::find_items(page.get(), "callLeg").size() == 2; }));
  // Guarded pointers turn null when their item is destroyed, which tells a kept delegate from one
  // rebuilt with the same content.
  std::vector<QPointer<QQuickItem>> shown;
  for (QQuickItem* item : testing::find_items(page.get(), "callLeg")) shown.emplace_back(item);

  RecentSummary row = in.row;
  CallLeg newest = leg(2, 0, false);
  newest.date = DateTime{3000000};
  // The new call goes in front and moves both old legs down one place, so only matching by key can
  // keep their delegates.
  row.legs.insert(row.legs.begin(), newest);
  detail.set_row(row);
  ASSERT_TRUE(wait_for([&] { return testing::find_items(page.get(), "callLeg").size() == 3; }));
  EXPECT_EQ(testing::find_item(page.get(), "historyTitle")->property("text").toString(), "3 calls");
  for (const auto& item : shown) EXPECT_TRUE(item) << "a leg was built again";
  EXPECT_TRUE(testing::find_text(page.get(), "legTitle", "Missed call"));
}

TEST(VoicemailButton, BadgeAndTooltipByCountAndWaitingFlag) {
  struct Case {
    int64_t count;
    bool waiting;
    const char* tooltip;
    bool badge, dot;
    const char* text;
  };
  // The tooltip follows the count and the badge follows the waiting flag: 3 without the flag still
  // says "3 unread" but shows no badge. The flag with a count of 0 gives a dot, and 150 is
  // shortened to "99+" in the badge but not in the tooltip.
  const Case cases[] = {
      {3, true, "Voicemail, 3 unread", true, false, "3"},
      {3, false, "Voicemail, 3 unread", false, false, ""},
      {0, true, "Voicemail, new messages", true, true, ""},
      {0, false, "Voicemail", false, false, ""},
      {150, true, "Voicemail, 150 unread", true, false, "99+"},
  };
  for (const Case& c : cases) {
    const VoicemailButtonLook look = voicemail_button(c.count, c.waiting);
    EXPECT_EQ(look.tooltip, c.tooltip) << c.count << c.waiting;
    EXPECT_EQ(look.badge.visible, c.badge) << c.count << c.waiting;
    // The dot and the text are compared only for a visible badge; for a hidden one the table's
    // values are not checked.
    if (c.badge) {
      EXPECT_EQ(look.badge.dot, c.dot) << c.count;
      if (!c.dot) EXPECT_EQ(look.badge.text, c.text) << c.count;
    }
  }
}

}  // namespace
}  // namespace quillon::ui
