// The voice messages screen over a scripted inbox, cache and player.

#include "ui/recents/voice_messages_screen_state.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/hosted_voicemail_repository.h"
#include "ui/recents/recording_player_state.h"
#include "ui/recents/scripted_media_player.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedPlayer;
using testing::wait_for;

// The text carries no offset, so Qt reads it as local time; expected clock texts such as "14:05"
// then hold in whatever time zone the tests run.
DateTime at(const char* local) {
  return DateTime{QDateTime::fromString(local, Qt::ISODate).toMSecsSinceEpoch(), true};
}

// The default of 65 seconds is what shows as "1:05" and matches the scripted player's 65000 ms.
Voicemail voicemail(std::string id, bool listened, std::optional<DateTime> created, int64_t seconds = 65) {
  Voicemail v;
  v.voicemailId = std::move(id);
  v.caller = "201";
  v.callerName = "Ann";
  v.listened = listened;
  v.createdAt = created;
  v.duration_seconds = seconds;
  return v;
}

// Feeds the screen state from scripted inputs. Inbox answers come at once unless hold_ is set,
// while audio fetches wait in fetches_ until deliver() completes them, so a test can act in the
// middle of a load.
class VoiceMessagesTest : public ::testing::Test {
 protected:
  // Call this first in a test. The constructor of the state reloads, so the first inbox has been
  // answered and loads_ is 1 by the time this returns.
  void make(VoicemailInbox first) {
    inboxes_.push_back(std::move(first));
    VoiceMessagesInputs in;
    in.inbox = [this](ResultCallback<VoicemailInbox> done) {
      // A held request is not counted in loads_ and takes nothing from inboxes_; the test answers
      // it by hand.
      if (hold_) {
        held_.push_back(std::move(done));
        return;
      }
      ++loads_;
      // A failure still counts as a load but leaves the queued inboxes for later ones.
      if (failing_) return done(AppError::of(AppError::Kind::kNetwork, "dropped"));
      if (!inboxes_.empty()) {
        last_ = inboxes_.front();
        inboxes_.pop_front();
      }
      done(last_);
    };
    in.markListened = [this](const std::string& id, ResultCallback<Ok> done) {
      marked_.push_back(id);
      done(Ok{});
    };
    // Fails on purpose, and is reached just when a fetch asks for its address, which
    // deliver(false) does.
    in.audioUrl = [](const std::string&, ResultCallback<std::string> done) {
      done(AppError::of(AppError::Kind::kFormat, kVoicemailAudioUrlUnavailable));
    };
    in.localFile = [this](const std::string& id, auto address, ResultCallback<std::string> done) {
      // Parks the whole request, with its address callback, so that the test decides when and how
      // it ends.
      fetches_.push_back({id, std::move(address), std::move(done)});
    };
    in.playback.player = [this] {
      auto p = std::make_unique<ScriptedPlayer>(log_);
      p->duration_ = 65000;
      // Ownership goes to the playback with the returned pointer; this raw copy lets tests drive
      // the player and is usable just while that playback lives.
      players_.push_back(p.get());
      return p;
    };
    in.messenger = &messenger_;
    // A fixed clock makes 2 May 2024 "today", so the expected texts don't depend on the day of the
    // run.
    in.now = [] { return at("2024-05-02T18:00:00"); };
    in.twenty_four_hour = true;
    state_ = std::make_unique<VoiceMessagesScreenState>(std::move(in));
  }
  // Completes the oldest fetch with a file, or with the address's failure.
  void deliver(bool ok) {
    ASSERT_FALSE(fetches_.empty());
    // Taken off the queue before its callback runs, so a fetch started from inside the callback
    // can't be mistaken for this one.
    auto f = std::move(fetches_.front());
    fetches_.pop_front();
    if (ok) {
      // Playback wants a file that is there.
      const QString path = dir_.filePath(QString::fromStdString("vm-" + f.id + ".wav"));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("RIFF");
      file.close();
      return f.done(path.toStdString());
    }
    // Follows the download path: the address is asked for and its error handed on as the result of
    // the fetch.
    f.address([done = f.done](Result<std::string> r) { done(r.ok() ? Result<std::string>("x") : r.error()); });
  }
  // Expects no older fetch in the queue, since deliver() completes the front one.
  void play(const std::string& id) {
    state_->expand(QString::fromStdString(id));
    deliver(true);
    // loading_audio() turns false after the voicemail is marked, so waiting for both conditions
    // means that the count and row are already updated. A failed assertion here leaves just this
    // helper, not the calling test.
    ASSERT_TRUE(wait_for([&] { return state_->playing() && !state_->loading_audio(); }));
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& r : state_->rows()) out.push_back(r.toMap()["id"].toString().toStdString());
    return out;
  }
  // An id that isn't listed gives an empty map, whose fields read as false or empty text.
  QVariantMap row(const std::string& id) const {
    for (const auto& r : state_->rows())
      if (r.toMap()["id"].toString().toStdString() == id) return r.toMap();
    return {};
  }

  struct Fetch {
    std::string id;
    std::function<void(ResultCallback<std::string>)> address;
    ResultCallback<std::string> done;
  };
  QTemporaryDir dir_;
  std::deque<VoicemailInbox> inboxes_;  // answered in turn, the last one again
  VoicemailInbox last_;
  bool failing_ = false;
  bool hold_ = false;  // reloads wait in held_
  std::vector<ResultCallback<VoicemailInbox>> held_;
  std::deque<Fetch> fetches_;
  std::vector<std::string> marked_, log_;
  std::vector<ScriptedPlayer*> players_;
  int loads_ = 0;
  SnackBarMessenger messenger_;
  // Declared last and so destroyed first, while the messenger, logs and queues its callbacks use
  // still exist.
  std::unique_ptr<VoiceMessagesScreenState> state_;
};

// The rows are deliberately out of display order, and unread is passed separately because the
// screen takes the count from the inbox and does not derive it from the rows.
VoicemailInbox three(int64_t unread) {
  return {{voicemail("old", false, at("2024-05-01T14:05:00")), voicemail("heard", true, at("2024-05-02T14:05:00")),
           voicemail("undated", false, std::nullopt)},
          unread};
}

TEST_F(VoiceMessagesTest, PlayingAnUnreadVoicemailMarksItOnce) {
  make(three(2));
  // The undated row leads, then 2 May, then 1 May.
  EXPECT_EQ(ids(), (std::vector<std::string>{"undated", "heard", "old"}));
  EXPECT_EQ(state_->subtitle().toStdString(), "2 new \u00b7 3 total");
  EXPECT_TRUE(row("old")["unread"].toBool());

  // Expanding alone marks nothing.
  state_->expand("old");
  EXPECT_TRUE(state_->loading_audio());
  EXPECT_EQ(state_->subtitle().toStdString(), "2 new \u00b7 3 total");
  deliver(true);
  ASSERT_TRUE(wait_for([&] { return state_->playing() && !state_->loading_audio(); }));
  EXPECT_EQ(state_->subtitle().toStdString(), "1 new \u00b7 3 total");
  EXPECT_FALSE(row("old")["unread"].toBool());
  EXPECT_EQ(marked_, std::vector<std::string>{"old"});

  // A listened one sends nothing; another play of the same keeps the count.
  QPointer<MediaRecordingPlayback> first = state_->playback();
  play("heard");
  // Each opened voicemail gets a player of its own.
  EXPECT_EQ(players_.size(), 2u);
  EXPECT_TRUE(!first || first->disposed());
  EXPECT_EQ(state_->subtitle().toStdString(), "1 new \u00b7 3 total");
  EXPECT_EQ(marked_, std::vector<std::string>{"old"});
}

TEST_F(VoiceMessagesTest, TheCountNeverGoesBelowZero) {
  // The inbox claims 0 unread although two rows are unlistened; playing one must still send the
  // mark but leave the count at 0.
  make(three(0));
  play("undated");
  EXPECT_EQ(state_->subtitle().toStdString(), "0 new \u00b7 3 total");
  EXPECT_EQ(marked_, std::vector<std::string>{"undated"});
}

TEST_F(VoiceMessagesTest, AMissingAddressCollapsesTheRowAndMarksNothing) {
  make(three(2));
  state_->expand("old");
  // A tap on another row during the fetch does nothing.
  state_->expand("undated");
  EXPECT_EQ(fetches_.size(), 1u);
  deliver(false);
  EXPECT_TRUE(state_->expanded_id().isEmpty());
  EXPECT_FALSE(state_->loading_audio());
  // The user sees general advice, not the internal reason the address failed.
  EXPECT_EQ(messenger_.text().toStdString(),
            "Unable to play: Please try again. If the problem continues, contact support.");
  EXPECT_TRUE(marked_.empty());
  EXPECT_EQ(state_->subtitle().toStdString(), "2 new \u00b7 3 total");
  // The player is created after the file arrives, so a failed fetch never gets that far.
  EXPECT_TRUE(players_.empty());
}

TEST_F(VoiceMessagesTest, ARealtimeChangeWaitsForTheEndOfPlayback) {
  make(three(2));
  play("old");
  state_->realtimeChange("rt_voicemail");
  state_->realtimeChange("rt_messages");
  // Still the one load made by the constructor: the voicemail change is parked because a row is
  // open, and the other name is ignored.
  EXPECT_EQ(loads_, 1);
  players_[0]->playing_ = false;
  players_[0]->completed_ = true;
  emit players_[0]->changed();
  // No wait is needed, as the signal, the parked reload and the scripted inbox answer all run
  // within the emit.
  EXPECT_EQ(loads_, 2);
  EXPECT_EQ(state_->position_value(), 0);

  // The close button applies a waiting change at once.
  state_->realtimeChange("rt_voicemail");
  // The row stays open after playback ends, so a new change is parked again.
  EXPECT_EQ(loads_, 2);
  state_->closePlayer();
  // Closing pauses the player first and collapses in the pause callback, which may come later; the
  // parked reload follows from there.
  ASSERT_TRUE(wait_for([&] { return loads_ == 3; }));
  EXPECT_TRUE(state_->expanded_id().isEmpty());
  EXPECT_FALSE(state_->has_player());
}

TEST_F(VoiceMessagesTest, APullShowsItsIndicatorUntilTheReloadEnds) {
  make(three(2));
  EXPECT_FALSE(state_->pulling());
  // Set after make(), so that the first load is answered and just the pull is held.
  hold_ = true;
  state_->pull();
  EXPECT_TRUE(state_->pulling());
  state_->pull();  // one pull at a time
  // One held request shows that the second pull did not start another load.
  EXPECT_EQ(held_.size(), 1u);
  hold_ = false;
  auto done = std::move(held_.front());
  held_.clear();
  done(three(1));
  EXPECT_FALSE(state_->pulling());
}

TEST_F(VoiceMessagesTest, AReloadKeepsAListedRowPlayingAndCollapsesADroppedOne) {
  make(three(2));
  inboxes_.push_back(three(1));
  // This third inbox lacks "old", the row that is playing by then.
  inboxes_.push_back({{voicemail("heard", true, std::nullopt)}, 0});
  play("old");
  QPointer<MediaRecordingPlayback> playing = state_->playback();
  state_->reload();
  // The new inbox still lists "old", so the same row and player carry on although inbox_ was
  // replaced.
  EXPECT_EQ(state_->expanded_id().toStdString(), "old");
  EXPECT_TRUE(state_->playing());
  state_->reload();
  EXPECT_TRUE(state_->expanded_id().isEmpty());
  EXPECT_FALSE(state_->has_player());
  EXPECT_TRUE(!playing || playing->disposed());
  EXPECT_EQ(ids(), std::vector<std::string>{"heard"});
  // A failing reload keeps the list shown.
  failing_ = true;
  state_->reload();
  EXPECT_EQ(ids(), std::vector<std::string>{"heard"});
}

TEST_F(VoiceMessagesTest, WhenAndClock) {
  const DateTime now = at("2024-05-02T18:00:00");
  EXPECT_EQ(voicemail_when(at("2024-05-02T14:05:00"), now, true), "14:05");
  // The date part comes from the same localizations object, so the check covers how the text is
  // joined and not a particular date format.
  EXPECT_EQ(voicemail_when(at("2024-05-01T14:05:00"), now, true),
            current_localizations().date(at("2024-05-01T14:05:00")) + ", 14:05");
  EXPECT_EQ(voicemail_when(std::nullopt, now, true), "");
  make(three(2));
  EXPECT_EQ(row("heard")["detail"].toString().toStdString(), "14:05 \u00b7 1:05");
  // Without a date the separator goes too, leaving just the duration.
  EXPECT_EQ(row("undated")["detail"].toString().toStdString(), "1:05");
  // 185000 ms is 185 seconds, 3 minutes and 5 seconds. Minutes are not folded into hours, so 75
  // minutes stays "75:00".
  for (const auto& [ms, text] : std::vector<std::pair<int64_t, std::string>>{
           {42000, "0:42"}, {185000, "3:05"}, {75 * 60000, "75:00"}})
    EXPECT_EQ(playback_time(ms), text);
}


TEST_F(VoiceMessagesTest, TheViewKeysRowsShowsTheDotAndADisplayOnlySlider) {
  VoicemailInbox inbox = three(2);
  // Index 0 is "old" here, because sorting happens later inside the state.
  inbox.voicemails[0].callerName = "<b>Bold</b> \u05e9\u05dc\u05d5\u05dd";
  make(inbox);
  QQuickWindow window;
  window.resize(420, 500);
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/VoiceMessagesScreen.qml"));
  auto* view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"args", QVariantMap{{"voicemail", QVariant::fromValue<QObject*>(state_.get())}}},
       {"voicemail", QVariant::fromValue<QObject*>(state_.get())}}));
  ASSERT_NE(view, nullptr) << component.errorString().toStdString();
  view->setParentItem(window.contentItem());
  view->setSize({420, 500});
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed(); }));
  ASSERT_TRUE(wait_for([&] { return testing::find_item(view, "voicemail-old") != nullptr; }));
  EXPECT_TRUE(testing::find_item(view, "voicemail-unread-old")->isVisible());
  EXPECT_FALSE(testing::find_item(view, "voicemail-unread-heard")->isVisible());
  EXPECT_EQ(testing::find_item(view, "voicemailSubtitle")->property("text").toString().toStdString(),
            "2 new \u00b7 3 total");
  play("old");
  QQuickItem* slider = nullptr;
  // The slider is looked up again on each try, since it need not exist until the row has opened;
  // the predicate also stores it for the checks below.
  ASSERT_TRUE(wait_for([&] { return (slider = testing::find_item(view, "voicemail-position-old")) && slider->isVisible(); }));
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_EQ(slider->property("to").toDouble(), 65000);
  EXPECT_FALSE(testing::find_item(view, "voicemail-unread-old")->isVisible());
  // A position tick moves the slider of the same row; no row is built again.
  QPointer<QQuickItem> shown_slider = slider, shown_row = testing::find_item(view, "voicemail-old");
  QPointer<QQuickItem> other_row = testing::find_item(view, "voicemail-heard");
  players_[0]->seek(20000);
  ASSERT_TRUE(wait_for([&] { return shown_slider && shown_slider->property("value").toDouble() == 20000; }));
  EXPECT_TRUE(shown_row && other_row);
  // Markup in a caller's name stays text.
  int plain = 0;
  testing::for_each_item(view, [&](QQuickItem* item) {
    // An item in another text format subtracts 100, so plain ones can't make up for it; a total of
    // 1 means one matching item, and that one plain.
    if (item->property("text").toString().startsWith("<b>Bold</b>"))
      plain += item->property("textFormat").toInt() == 0 ? 1 : -100;  // Text.PlainText
  });
  EXPECT_EQ(plain, 1);
  delete view;
  // Outside a running event loop, deferred deletions need to be sent by hand. Collecting garbage
  // can queue further ones, hence several rounds.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::shared_qml_engine().collectGarbage();
  }
}

// A played voicemail's delegate binds each field by its role: the row that
// opens and turns listened signals those two fields, the others nothing,
// and no delegate is made again.
TEST_F(VoiceMessagesTest, APlayedRowSignalsOnlyItsChangedFields) {
  make(three(2));
  QQuickWindow window;
  window.resize(420, 500);
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/VoiceMessagesScreen.qml"));
  std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"voicemail", QVariant::fromValue<QObject*>(state_.get())}})));
  ASSERT_TRUE(view) << component.errorString().toStdString();
  view->setParentItem(window.contentItem());
  view->setSize({420, 500});
  window.show();
  QPointer<QQuickItem> played, other;
  // Both rows are looked up on each try because the list may create its delegates some time after
  // the window is shown.
  ASSERT_TRUE(wait_for([&] {
    played = testing::find_item(view.get(), "voicemail-old");
    other = testing::find_item(view.get(), "voicemail-heard");
    return played && other;
  }));
  const char* fields[] = {"name", "detail", "number", "expanded", "unread"};
  std::map<std::string, std::unique_ptr<QSignalSpy>> spies, other_spies;
  for (const char* f : fields) {
    // The leading "2" is the prefix that Qt's SIGNAL() macro adds, so "name" becomes
    // "2nameChanged()", a signature built at run time.
    const QByteArray signal = QByteArray("2") + f + "Changed()";
    spies[f] = std::make_unique<QSignalSpy>(played.data(), signal.constData());
    other_spies[f] = std::make_unique<QSignalSpy>(other.data(), signal.constData());
    // A spy on a signal that doesn't exist would count 0 and let the zero checks below pass for
    // nothing.
    ASSERT_TRUE(spies[f]->isValid()) << f;
  }

  play("old");
  ASSERT_TRUE(wait_for([&] { return played && !played->property("unread").toBool(); }));
  EXPECT_TRUE(played->property("expanded").toBool());
  // The state publishes several times between tap and playback, yet each field changes value once,
  // so one signal is expected.
  EXPECT_EQ(spies["expanded"]->count(), 1);
  EXPECT_EQ(spies["unread"]->count(), 1);
  for (const char* f : {"name", "detail", "number"}) EXPECT_EQ(spies[f]->count(), 0) << f;
  for (const char* f : fields) EXPECT_EQ(other_spies[f]->count(), 0) << f;
  EXPECT_TRUE(other);
  // The same item is found under this name, so the delegate was updated in place.
  EXPECT_EQ(testing::find_item(view.get(), "voicemail-old"), played.data());
  view.reset();
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::shared_qml_engine().collectGarbage();
  }
}

}  // namespace
}  // namespace quillon::ui
