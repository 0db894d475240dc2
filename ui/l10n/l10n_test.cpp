/*
 * Checks translation lookup, locale matching, dates and presence texts against small fixture
 * tables. Every test runs in a fixture that sets the time zone and installs the tables first, then
 * puts empty tables in their place, because the installed tables belong to the whole process. The
 * helper `in` builds its own localisation from a tag, so lookups through it don't depend on the
 * current locale. The controller test is the one that goes through the current locale, by way of
 * the free function tr.
 */
#include <stdlib.h>
#include <time.h>

#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include "ui/l10n/app_locale_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale.h"
#include "ui/l10n/presence_display.h"
#include "ui/l10n/translations.h"

namespace quillon::ui {
namespace {

const std::string kFixtures = std::string(QUILLON_SOURCE_DIR) + "/ui/l10n/testdata";

// Fixture tables in en, de, zh, zh-TW and ar; the clock of New York.
class L10nTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // ICU keeps a default zone of its own beside the C library's. Both must name New York, or the
    // days that short_date compares through localtime_r could differ from what ICU formats.
    // adoptDefault takes ownership of the zone, so nothing deletes it here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    std::string error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on missing tables.
    ASSERT_TRUE(install_translations_from(kFixtures, error)) << error;
  }
  void TearDown() override { install_translations(std::make_shared<const Translations>(TranslationTable{}, TranslationTable{})); }

  static std::string in(const char* tag, std::string_view text, const TrArgs& args = {}) {
    return AppLocalizations(locale_from_tag(tag)).text(text, args);
  }
};

TEST_F(L10nTest, EnglishPassesThroughAndOthersTranslate) {
  EXPECT_EQ(in("en", "Unable to call {arg0}", {{"arg0", "201"}}), "Unable to call 201");
  EXPECT_EQ(in("en", "  Retry "), "  Retry ");  // the code's own text, not normalised
  EXPECT_EQ(in("de", "Retry"), "Erneut versuchen");
  // The text is normalised to lower case before the key is looked up, so both spellings share one
  // key.
  EXPECT_EQ(in("de", "RETRY"), "Erneut versuchen");
  EXPECT_EQ(in("de", "Unable to call {arg0}", {{"arg0", "201"}}), "201 kann nicht angerufen werden");
  EXPECT_EQ(in("de", "About"), "Über");                        // from the secondary table
  EXPECT_EQ(in("de", "No network connection."), "No network connection.");  // empty there: English
  EXPECT_EQ(in("zh-TW", "Retry"), "重试");                     // empty in zh-TW, found under zh
  EXPECT_EQ(in("zh-TW", "About"), "關於");
  EXPECT_EQ(in("zh-CN", "No network connection."), "No network connection.");
  EXPECT_EQ(in("ar", "About"), "نبذة عن");
  EXPECT_EQ(in("de", "Not in any table"), "Not in any table");
  // Placeholders: a missing argument stays as written; numbers-only names too.
  EXPECT_EQ(in("en", "{arg0} calls", {{"arg0", "5"}}), "5 calls");
  EXPECT_EQ(in("en", "{arg0} calls"), "{arg0} calls");
  // No argument is named a-b, so that placeholder stays while its neighbours on both sides are
  // filled.
  EXPECT_EQ(in("en", "{0} and {a-b} and {arg1}", {{"0", "x"}, {"arg1", "y"}}), "x and {a-b} and y");
  EXPECT_EQ(AppLocalizations(locale_from_tag("de")).resource("Missing.Key"), "Missing.Key");
}

TEST_F(L10nTest, EllipsisFormsShareOneKey) {
  const Translations& t = translations();
  ASSERT_TRUE(t.source_key("Calling…"));
  // The Translations constructor sets this key itself, after the "AppResources." and
  // "ErrorMessages." entries, so it replaces what those gave for the same text.
  EXPECT_EQ(*t.source_key("Calling…"), "AppResources.Calling");
  // The ellipsis character and three full stops normalise to the same text, so either spelling
  // finds the key.
  EXPECT_EQ(*t.source_key("calling..."), "AppResources.Calling");
  EXPECT_EQ(*t.source_key("Ringing…"), "AppResources.Ringing");
  EXPECT_EQ(in("de", "Calling…"), "Anruf…");
  EXPECT_EQ(normalize_text("  Two\t\n words…  "), "two words...");
  // Lowering Ä and Ü takes the ICU branch of normalize_text; the ASCII branch changes only A to Z.
  EXPECT_EQ(normalize_text("ÄRGER  Über"), "ärger über");
}

TEST_F(L10nTest, NewerTextKeysMustHashToTheirText) {
  EXPECT_EQ(newer_text_key("Unable to call {arg0}"), "Veltro.d4f3e6e85cecec0b");
  // The hash is taken over the normalised text, so case and extra spaces leave the key unchanged.
  EXPECT_EQ(newer_text_key("  UNABLE to  call {arg0}"), "Veltro.d4f3e6e85cecec0b");
  const Translations& t = translations();
  // A "Veltro." key that is not the hash of its own English text is listed here and never becomes
  // a source key.
  EXPECT_EQ(t.rejected_keys(), (std::vector<std::string>{"Veltro.0000000000000000"}));
  EXPECT_FALSE(t.source_key("Retry later"));
  EXPECT_EQ(*t.source_key("Unable to call {arg0}"), "Veltro.d4f3e6e85cecec0b");
}

TEST_F(L10nTest, ResolvesWantedLocales) {
  // Some rows traced: "sr-Cyrl-RS" gives "sr-Latn" because scripts are compared for Chinese alone.
  // In {"xx", "fr-CA"} the first entry has no candidate, so the second decides. "iw" becomes "he",
  // which is not in the table, and "xx" isn't either, which leaves English.
  struct Case {
    std::vector<const char*> wanted;
    const char* tag;
  } kCases[] = {
      {{"pt"}, "pt"},           {{"pt-AO"}, "pt"},        {{"pt-BR"}, "pt-BR"},   {{"ms"}, "ms-MY"},
      {{"tr"}, "tr-TR"},        {{"sr-Cyrl-RS"}, "sr-Latn"}, {{"es-MX"}, "es"},   {{"zh-HK"}, "zh-TW"},
      {{"zh-Hant"}, "zh-TW"},   {{"zh-Hans-TW"}, "zh-CN"}, {{"zh"}, "zh-CN"},     {{"de-CH"}, "de"},
      {{"xx", "fr-CA"}, "fr"},  {{}, "en"},               {{"no"}, "nb"},         {{"tl"}, "fil"},
      {{"in"}, "id"},           {{"iw", "xx"}, "en"},     {{"zh-BU"}, "zh-CN"},   {{"ms-BU"}, "ms-MY"},
  };
  for (const Case& c : kCases) {
    std::vector<Locale> wanted;
    for (const char* tag : c.wanted) wanted.push_back(locale_from_tag(tag));
    EXPECT_EQ(resolve_locale(wanted).tag(), c.tag) << (c.wanted.empty() ? "(none)" : c.wanted[0]);
  }
  EXPECT_EQ(supported_locales().size(), 40u);
  EXPECT_EQ(canonical_language("iw"), "he");
  EXPECT_EQ(canonical_language("in"), "id");
  EXPECT_EQ(canonical_region("BU"), "MM");
  EXPECT_EQ(canonical_region("DD"), "DE");
  EXPECT_EQ(locale_from_tag("sr"), (Locale{"sr", "Latn", ""}));
  // Underscores count as dashes. The last part, "x", has neither four characters for a script nor
  // two for a region, so it is dropped.
  EXPECT_EQ(locale_from_tag("zh_Hant_TW_x"), (Locale{"zh", "Hant", "TW"}));
}

TEST_F(L10nTest, LanguagePreference) {
  // Names match with their exact case. "german" has too many letters for a language code and "DE"
  // has no lower-case ones, so both end as English. "xx" is a well-formed tag, but resolves to
  // English.
  struct Case {
    const char* stored;
    const char* name;
  } kCases[] = {
      {"de_DE", "German"},  {"pt_BR", "BrazilianPortuguese"}, {"xx", "English"},
      {"zh-Hant", "ChineseTraditional"}, {"", "System"}, {"System", "System"},
      {"German", "German"}, {"german", "English"}, {"DE", "English"}, {"pt", "PortuguesePortugal"},
      {"sr", "Serbian"},   {"no", "Norwegian"},
  };
  for (const Case& c : kCases) EXPECT_EQ(language_preference(c.stored), c.name) << c.stored;
}

TEST_F(L10nTest, TimesAndDatesFollowTheLanguage) {
  const DateTime when{1709319900000, true};  // 2024-03-01 19:05 UTC, 14:05 in New York
  // The clock setting makes a difference for en-US alone: German and Japanese use 24 hours in
  // their own format too. The space before PM is U+202F, a narrow no-break space, so an ordinary
  // space would fail the comparison.
  struct Case {
    const char* tag;
    std::string hm, jm, ymd;
  } kCases[] = {
      {"en-US", "14:05", "2:05\u202FPM", "3/1/2024"},
      {"de", "14:05", "14:05", "1.3.2024"},
      {"ja", "14:05", "14:05", "2024/3/1"},
  };
  for (const Case& c : kCases) {
    const AppLocalizations l(locale_from_tag(c.tag));
    EXPECT_EQ(l.time(when, true), c.hm) << c.tag;
    EXPECT_EQ(l.time(when, false), c.jm) << c.tag;
    EXPECT_EQ(l.date(when), c.ymd) << c.tag;
  }
}

TEST_F(L10nTest, CsvHeaders) {
  // The byte order mark is removed before the header is normalised; otherwise it would count as
  // part of the word.
  EXPECT_EQ(AppLocalizations::csv_field("\xEF\xBB\xBF  e-MAIL "), "email");
  EXPECT_EQ(AppLocalizations::csv_field("FIRST   name"), "firstname");
  // A German header is recognised without any language being chosen, since the search runs through
  // the languages of the primary table.
  EXPECT_EQ(AppLocalizations::csv_field("VORNAME"), "firstname");
  EXPECT_EQ(AppLocalizations::csv_field("البريد الإلكتروني"), "email");
  // "Retry" has translations, but none under a "csvheaders." key, so it names no field.
  EXPECT_FALSE(AppLocalizations::csv_field("Retry"));
  EXPECT_FALSE(AppLocalizations::csv_field("surname"));
}

TEST_F(L10nTest, WithoutTablesEveryLanguageShowsEnglish) {
  install_translations(std::make_shared<const Translations>(TranslationTable{}, TranslationTable{}));
  EXPECT_EQ(in("de", "Retry"), "Retry");
  // Placeholders are filled even when the text falls back to English.
  EXPECT_EQ(in("ar", "Unable to call {arg0}", {{"arg0", "7"}}), "Unable to call 7");
  std::string error;
  TranslationTable broken;
  // Each translation has to be a string, so the number 1 makes parse return false and fill in
  // error.
  EXPECT_FALSE(broken.parse(R"({"de": {"a": 1}})", error));
  EXPECT_FALSE(error.empty());
}

TEST_F(L10nTest, ControllerSelectsAndALaterSelectBeatsASlowLoad) {
  AppLocaleController controller;
  controller.select("German");
  ASSERT_TRUE(controller.locale());
  EXPECT_EQ(controller.locale()->tag(), "de");
  // The free function tr reads the current locale, so this shows that select changed it and not
  // just the controller's own value.
  EXPECT_EQ(tr("Retry"), "Erneut versuchen");

  // Holds the callback back, so that the load can be answered after the second select.
  Callback<AppPreferences> pending;
  controller.load([&](Callback<AppPreferences> done) { pending = std::move(done); });
  controller.select("ChineseTraditional");
  AppPreferences stored;
  stored.language = "Arabic";
  pending(stored);  // the slow load answers last and loses
  EXPECT_EQ(controller.locale()->tag(), "zh-TW");

  controller.load([](Callback<AppPreferences> done) {
    AppPreferences p;
    p.language = "en";
    done(p);
  });
  EXPECT_EQ(controller.locale()->tag(), "en");
  EXPECT_EQ(tr("Retry"), "Retry");
  controller.load([](Callback<AppPreferences> done) { done(UiError::state("Unable to read saved accounts.")); });
  EXPECT_EQ(controller.locale()->tag(), "en");  // failures are ignored
  controller.select("");
  // An empty choice means "System", so the controller has no locale of its own to report.
  EXPECT_FALSE(controller.locale());
}

TEST_F(L10nTest, PresenceLabelsAndIcons) {
  EXPECT_EQ(normalise_availability(" On-Call "), "on_the_phone");
  EXPECT_EQ(normalise_availability("Do-Not-Disturb"), "dnd");
  EXPECT_EQ(normalise_availability("Lunch"), "lunch");
  // A word outside the known list, such as "Lunch", keeps its own spelling in the label and gets
  // the offline icon. Without a connection even "available" reads as "Offline".
  struct Case {
    const char* extension;
    bool connected;
    const char* availability;
    const char* label;
    const char* icon;
  } kCases[] = {
      {"", true, " On-Call ", "On the phone", kPresencePhoneIcon},
      {"", true, "", "Online", kPresenceOfflineIcon},
      {"", true, "Lunch", "Lunch", kPresenceOfflineIcon},
      {"", false, "available", "Offline", kPresenceOfflineIcon},
      {"201", true, "busy", "201  \u2022  Busy", kPresenceBusyIcon},
      {"", true, "IDLE", "Away", kPresenceAwayIcon},
      {"", true, "dialing", "Dialling", kPresenceOfflineIcon},
      {"", true, "donotdisturb", "Do not disturb", kPresenceDndIcon},
      {"", true, "online", "Available", kPresenceAvailableIcon},
  };
  for (const Case& c : kCases) {
    TeamMember m;
    m.extension = c.extension;
    m.connected = c.connected;
    m.availability = c.availability;
    EXPECT_EQ(presence_label(m), c.label) << c.availability;
    // Wrapping the result in std::string compares the characters; two const char* would be
    // compared by address.
    EXPECT_EQ(std::string(presence_badge_icon(c.availability, c.connected)), c.icon) << c.availability;
  }
}

TEST_F(L10nTest, ShortDateComparesLocalDays) {
  const AppLocalizations l(locale_from_tag("de"));
  const DateTime now = *parse_iso_date_time("2024-03-01T15:00:00");  // local
  EXPECT_EQ(short_date(std::nullopt, l, now, true), "");
  EXPECT_EQ(short_date(parse_iso_date_time("2024-03-01T09:30:00"), l, now, true), "09:30");
  // This is exactly 24 hours before now, yet it shows as a date: calendar days are compared, not
  // elapsed hours.
  EXPECT_EQ(short_date(parse_iso_date_time("2024-02-29T15:00:00"), l, now, true), "29.2.2024");
  // 00:30 UTC on 2 March is 19:30 on 1 March in New York: today, shown in local time.
  EXPECT_EQ(short_date(parse_iso_date_time("2024-03-02T00:30:00Z"), l, now, true), "19:30");
  // 04:30 UTC on 1 March is 23:30 on 29 February in New York.
  EXPECT_EQ(short_date(parse_iso_date_time("2024-03-01T04:30:00Z"), l, now, true), "29.2.2024");
}

}  // namespace
}  // namespace quillon::ui
