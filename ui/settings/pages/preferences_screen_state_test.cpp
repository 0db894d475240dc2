// The preferences and alerts-and-sounds pages' states over a scripted native
// side: what they read, the eight keys they write, the theme and the language.

#include "ui/settings/pages/preferences_screen_state.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/l10n/app_locale_controller.h"
#include "ui/platform/preference_store.h"
#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"
#include "ui/theme/app_theme_mode_controller.h"

namespace quillon::ui {
namespace {

using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Joins the real repository, theme and locale controllers to a scripted channel and records what
// the pages push and report. The members are declared in order of need: the repository takes the
// channel and the names, the store takes the directory, and the theme takes the store.
struct Fixture {
  testing::ScriptedChannel channel;
  DeviceContactNames names;
  NativeUiSnapshotRepository repository{channel.startup(), names};
  QTemporaryDir dir;
  // The file lies in this fixture's own temporary directory, so a theme chosen in one test is not
  // found by the next.
  AppPreferenceStore store{dir.filePath("prefs.json")};
  AppThemeModeController theme{store};
  AppLocaleController locale;
  std::vector<QString> snacks;
  std::vector<std::string> pushed;
  std::function<void(QVariant)> closed;

  Fixture() {
    bool loaded = false;
    // The theme reports its load through a callback, so the constructor waits; tests start with a
    // loaded theme.
    theme.load([&] { loaded = true; });
    wait_for([&] { return loaded; });
  }
  ~Fixture() {
    channel.close();
    // A test may have switched the UI to German through a save, while the tests compare English
    // texts.
    locale.select("English");
  }
  void stored(const std::string& preferences) {
    // The repository reads preferences out of a whole UI snapshot, so the given JSON is set into
    // one with no accounts or profiles.
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(
        R"({"accounts": [], "hostedProfiles": [], "preferences": )" + preferences + "}")));
  }
  PreferencesInputs inputs() {
    // Both pages get the same repository, theme and records, so a test can run them side by side.
    PreferencesInputs in;
    in.repository = &repository;
    in.theme = &theme;
    in.locale = &locale;
    in.snack = [this](const QString& text) { snacks.push_back(text); };
    in.push = [this](const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done) {
      // Only the file name of the page's URL is kept, and trimming removes the space left by an
      // empty title: "/qos-settings QosSettingsScreen.qml".
      pushed.push_back((route + " " + properties["qml"].toString().section('/', -1) + " " +
                        properties["title"].toString()).trimmed().toStdString());
      // Kept so that a test can close the pushed page itself, with the result it wants.
      closed = std::move(done);
    };
    return in;
  }
  // The arguments of the last savePreferences, as JSON.
  std::string saved() {
    // Later calls overwrite earlier ones; with no save at all the result is empty.
    std::string out;
    for (const auto& c : channel.table().calls())
      if (c.call.method == "savePreferences") out = value_json(c.call.arguments).dump();
    return out;
  }
};

// "de" and "VGA" differ from what the page shows, "German" and "720p", so a save reveals which
// fields are converted and which go back as read.
constexpr char kStored[] =
    R"({"sipLog": true, "showFullScreen": true, "language": "de", "videoQuality": "VGA", "telecomMode": "Own",)"
    R"( "incomingCallSounds": false, "messageSounds": true, "callWaitingSounds": false})";

TEST(PreferencesScreenState, ReadsOnceAndSavesAllEightKeysWithTheUneditedOnesAsRead) {
  Fixture f;
  f.stored(kStored);
  f.channel.table().set_reply("savePreferences", MethodReply::success());
  PreferencesScreenState page(f.inputs());
  EXPECT_TRUE(page.loading());
  // Returns because the page is still loading; a record sent now would hold defaults instead of
  // the stored values.
  page.save();  // nothing to save before the read
  page.start();
  ASSERT_TRUE(wait_for([&] { return !page.loading(); }));
  EXPECT_TRUE(page.sip_log());
  // A language tag reads as its name.
  EXPECT_EQ(page.language(), "German");
  EXPECT_EQ(page.video_quality(), "720p");

  page.setSipLog(false);
  // Stays invalid until closeRequested delivers a value, which is what the wait below looks for.
  QVariant result;
  QObject::connect(&page, &PreferencesScreenState::closeRequested, [&](const QVariant& r) { result = r; });
  page.save();
  // Set before the repository is called, so it can be checked without waiting.
  EXPECT_TRUE(page.saving());
  ASSERT_TRUE(wait_for([&] { return result.isValid(); }));
  EXPECT_TRUE(result.toBool());
  // The devices page's "VGA" goes back as it was, not as "HD720".
  EXPECT_EQ(f.saved(),
            R"({"sipLog":false,"showFullScreen":true,"language":"German","videoQuality":"VGA","telecomMode":"Own",)"
            R"("incomingCallSounds":false,"messageSounds":true,"callWaitingSounds":false})");
  // The saved language is the UI's now.
  ASSERT_TRUE(f.locale.locale().has_value());
  // The locale was empty before; the save selected "German", which the controller holds as the tag
  // "de".
  EXPECT_EQ(f.locale.locale()->language, "de");
  // Neither the early save() nor the real one caused another read.
  EXPECT_EQ(f.channel.table().count("uiSnapshot"), 1u);
}

TEST(PreferencesScreenState, AFailedSaveKeepsTheValuesAndTheLanguage) {
  Fixture f;
  f.stored(R"({"language": "English"})");
  f.channel.table().set_reply("savePreferences", MethodReply::error("io", "Disk full."));
  PreferencesScreenState page(f.inputs());
  page.start();
  ASSERT_TRUE(wait_for([&] { return !page.loading(); }));
  page.setLanguage("French");
  page.setSipLog(true);
  page.save();
  // Only a failed save clears this flag, so the wait also proves that the failure was reported.
  ASSERT_TRUE(wait_for([&] { return !page.saving(); }));
  EXPECT_EQ(f.snacks, (std::vector<QString>{"Unable to save preferences"}));
  // The edits survive the failure, ready for another try.
  EXPECT_EQ(page.language(), "French");
  EXPECT_TRUE(page.sip_log());
  // The language is selected only after a successful save, so the controller still has none.
  EXPECT_FALSE(f.locale.locale().has_value());
}

TEST(PreferencesScreenState, TheAppearanceFollowsTheProvidersPolicy) {
  Fixture f;
  f.stored("{}");
  PreferencesScreenState page(f.inputs());
  auto values = [&] {
    std::vector<std::string> out;
    for (const QVariant& item : page.appearanceItems()) out.push_back(item.toMap()["value"].toString().toStdString());
    return out;
  };
  using Values = std::vector<std::string>;
  // No policy has been applied yet, so there is no portal default to offer.
  EXPECT_EQ(values(), (Values{"system", "light", "dark"}));
  page.selectAppearance("dark");
  EXPECT_EQ(page.appearance(), "dark");

  bool done = false;
  // The policy's last field allows an override: "portal" joins the list at the front and the
  // choice stays open.
  f.theme.apply_policy(AppAppearancePolicy{"p", 1, "light", true}, true, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_EQ(values(), (Values{"portal", "system", "light", "dark"}));
  EXPECT_FALSE(page.appearance_managed());

  done = false;
  // The same policy with the override forbidden: the page becomes managed and "portal" goes away
  // again.
  f.theme.apply_policy(AppAppearancePolicy{"p", 2, "light", false}, true, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  EXPECT_TRUE(page.appearance_managed());
  EXPECT_EQ(values(), (Values{"system", "light", "dark"}));
  const QString before = page.appearance();
  page.selectAppearance("light");
  // The choice was refused by the page itself, before it reached the theme controller.
  EXPECT_EQ(page.appearance(), before);

  // The languages: the device's first, then the table's 40.
  const QVariantList languages = page.languageItems();
  ASSERT_EQ(languages.size(), 41);
  EXPECT_EQ(languages[0].toMap()["label"].toString(), "Device language");
  // The device's row takes index 0, so index 16 is the table's sixteenth language.
  EXPECT_EQ(languages[16].toMap()["value"].toString(), "German");
}

TEST(PreferencesScreenState, SoundsSavedOnTheAlertsPageSurviveTheNextSaveOfThePreferences) {
  Fixture f;
  f.stored(kStored);
  f.channel.table().set_reply("savePreferences", MethodReply::success());
  PreferencesScreenState page(f.inputs());
  page.start();
  ASSERT_TRUE(wait_for([&] { return !page.loading(); }));
  // Left unsaved on purpose: the reload further down must not undo it.
  page.setSipLog(false);
  page.open("alerts");
  ASSERT_EQ(f.pushed, (std::vector<std::string>{"/alerts-and-sounds AlertsAndSoundsScreen.qml"}));

  AlertsAndSoundsScreenState alerts(f.inputs());
  alerts.start();
  ASSERT_TRUE(wait_for([&] { return !alerts.loading(); }));
  EXPECT_FALSE(alerts.incoming());
  EXPECT_FALSE(alerts.waiting());
  // Two of the three sounds are changed; the third must come back as it was read.
  alerts.set("incomingCallSounds", true);
  alerts.set("callWaitingSounds", true);
  QVariant result;
  QObject::connect(&alerts, &AlertsAndSoundsScreenState::closeRequested, [&](const QVariant& r) { result = r; });
  alerts.save();
  ASSERT_TRUE(wait_for([&] { return result.isValid(); }));
  // The alerts page writes its own copy of the record: sipLog is still true, as the other page's
  // edit is unsaved, and the language is still "de", as this page does not convert it.
  EXPECT_EQ(f.saved(),
            R"({"sipLog":true,"showFullScreen":true,"language":"de","videoQuality":"VGA","telecomMode":"Own",)"
            R"("incomingCallSounds":true,"messageSounds":true,"callWaitingSounds":true})");

  // The native side now holds the new sounds; the preferences page reads them
  // when the alerts page closes with true, and keeps its own edit.
  f.stored(R"({"sipLog": true, "language": "de", "videoQuality": "VGA", "telecomMode": "Own",)"
           R"( "incomingCallSounds": true, "messageSounds": true, "callWaitingSounds": true})");
  const size_t reads = f.channel.table().count("uiSnapshot");
  // Plays the alerts page closing after a save; with false the preferences page would not read
  // again.
  f.closed(true);
  // The sounds are not among the page's own properties, so the reload is watched through the
  // loaded record.
  ASSERT_TRUE(wait_for([&] { return page.loaded().incoming_call_sounds; }));
  EXPECT_GT(f.channel.table().count("uiSnapshot"), reads);
  // The fresh record says true, but a reload that keeps edits leaves the page's false in place.
  EXPECT_FALSE(page.sip_log());
  QVariant closed;
  QObject::connect(&page, &PreferencesScreenState::closeRequested, [&](const QVariant& r) { closed = r; });
  page.save();
  ASSERT_TRUE(wait_for([&] { return closed.isValid(); }));
  // Both pages' changes meet in one record: sipLog from this page, the sounds from the reload. The
  // second stored text has no showFullScreen, so the true written here is the value the page kept
  // from its first read.
  EXPECT_EQ(f.saved(),
            R"({"sipLog":false,"showFullScreen":true,"language":"German","videoQuality":"VGA","telecomMode":"Own",)"
            R"("incomingCallSounds":true,"messageSounds":true,"callWaitingSounds":true})");
}

TEST(PreferencesScreenState, RowsOpenTheirPagesAndAFailedAlertsSaveSaysSo) {
  Fixture f;
  f.stored("{}");
  PreferencesScreenState page(f.inputs());
  // The page has not been started: opening a row needs no loaded preferences. The alerts row has
  // its own test above.
  for (const char* key : {"devices", "outlook", "qos", "dnd", "shortcuts"}) page.open(key);
  EXPECT_EQ(f.pushed, (std::vector<std::string>{
                          "/desktop-devices DesktopDevicesScreen.qml",
                          "/outlook-integration OutlookIntegrationScreen.qml",
                          "/qos-settings QosSettingsScreen.qml",
                          "/call-handling CallHandlingScreen.qml",
                          "/shortcut-keys ShortcutKeysScreen.qml",
                      }));

  f.channel.table().set_reply("savePreferences", MethodReply::error("io", "Disk full."));
  AlertsAndSoundsScreenState alerts(f.inputs());
  alerts.start();
  // set() and save() are ignored while loading, so the failure below could not occur without this
  // wait.
  ASSERT_TRUE(wait_for([&] { return !alerts.loading(); }));
  alerts.set("messageSounds", false);
  alerts.save();
  ASSERT_TRUE(wait_for([&] { return !f.snacks.empty(); }));
  EXPECT_EQ(f.snacks[0], "Unable to save alert settings");
  // The failed save leaves the switch as the user set it.
  EXPECT_FALSE(alerts.messages());
}

TEST(PreferencesScreenState, VideoQualityInPageForm) {
  // Each pair is the stored text and its expected display; "VGA" and the empty string take the
  // fallback.
  for (auto [stored, shown] : std::vector<std::pair<const char*, const char*>>{
           {"SD480", "480p"}, {"480p", "480p"}, {"HD1080", "1080p"}, {"1080p", "1080p"}, {"VGA", "720p"}, {"", "720p"}})
    EXPECT_EQ(video_quality_page_form(stored).toStdString(), shown) << stored;
}

}  // namespace
}  // namespace quillon::ui
