// The composer edits of the emoji dialog, the send key rule, the day texts
// and the emoji catalogue.

#include <QDateTime>
#include <QString>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <memory>

#include "ui/messaging/chat/chat_composer_text.h"
#include "ui/messaging/chat/chat_message_time.h"
#include "ui/messaging/chat/emoji_catalogue.h"
#include "ui/messaging/chat/message_send_shortcut.h"

namespace quillon::ui {
namespace {

// Each of the three constants is one visible character made of several code points: a pair of
// regional indicators (4 UTF-16 units), four people linked by zero-width joiners (11 units) and a
// thumb with a skin tone (4 units). Removing one unit or one code point would leave a broken or
// different emoji.
const QString kFlag = QString::fromUtf8("🇩🇪");
const QString kFamily = QString::fromUtf8("👨‍👩‍👧‍👦");
const QString kToned = QString::fromUtf8("👍🏽");

// ICU's start of the grapheme before `point`, to hold Qt's finder against.
int icu_previous_grapheme(const QString& text, int point) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getEnglish(), status));
  // QString and ICU both count in 16-bit units, so positions mean the same in either. The iterator
  // refers to this string without owning it, so it has to live until preceding() has returned.
  const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
  it->setText(u);
  // The last boundary strictly before the point; ICU returns -1 (DONE) when there is none.
  return it->preceding(point);
}

TEST(ComposerText, BackspaceRemovesAWholeEmojiAsIcuCountsIt) {
  for (const QString& emoji : {kFlag, kFamily, kToned}) {
    const QString text = "a" + emoji;
    const auto edit = delete_one_character(text, -1);
    ASSERT_TRUE(edit) << emoji.toStdString();
    EXPECT_EQ(edit->text, "a") << emoji.toStdString();
    EXPECT_EQ(edit->caret, 1);
    // The "a" fills unit 0, so the emoji's cluster starts at 1. ICU must give the same position as
    // the caret above, however many units the emoji has.
    EXPECT_EQ(icu_previous_grapheme(text, static_cast<int>(text.size())), 1) << emoji.toStdString();
  }
}

TEST(ComposerText, BackspaceAtCaretOrSelectionStart) {
  struct Case {
    const char* text;
    // Negative means no valid selection. Otherwise only the start counts: deletion takes the
    // character before it and leaves the selected text alone.
    int selection_start;
    const char* after;
    int caret;
    bool deletes;
  } const kCases[] = {
      {"hello", -1, "hell", 4, true},   // no valid selection: the last character
      {"hello", 3, "helo", 2, true},    // the caret in the middle stays in place
      {"hello", 2, "hllo", 1, true},    // a selection from 2: "llo" stays
      {"hello", 0, "hello", 0, false},  // at the start: nothing
      {"", -1, "", 0, false},
  };
  for (const Case& c : kCases) {
    const auto edit = delete_one_character(QString::fromUtf8(c.text), c.selection_start);
    // Asserting first makes the following skip legitimate: an absent edit gets that far only in
    // the rows that expect none.
    ASSERT_EQ(edit.has_value(), c.deletes) << c.text << " " << c.selection_start;
    if (!edit) continue;
    EXPECT_EQ(edit->text.toStdString(), c.after);
    EXPECT_EQ(edit->caret, c.caret);
  }
}

TEST(ComposerText, InsertReplacesTheSelectionOrAppends) {
  const QString smile = QString::fromUtf8("😀");
  ComposerEdit e = insert_emoji("xabcx", 1, 4, smile);
  EXPECT_EQ(e.text, "x" + smile + "x");
  // The emoji takes two UTF-16 units, so the caret lands at 3, not 2.
  EXPECT_EQ(e.caret, 1 + smile.size());
  e = insert_emoji("xabcx", 4, 1, smile);  // a selection made backwards
  EXPECT_EQ(e.text, "x" + smile + "x");
  e = insert_emoji("ab", -1, -1, smile);
  EXPECT_EQ(e.text, "ab" + smile);
  EXPECT_EQ(e.caret, 2 + smile.size());
  // Equal start and end are a plain caret: nothing is replaced and the emoji goes between the
  // letters.
  e = insert_emoji("ab", 1, 1, smile);
  EXPECT_EQ(e.text, "a" + smile + "b");
}

// Only a fresh press of Return or keypad Enter sends. The keypad flag by itself does not count as
// a modifier, while Shift, Control, Alt or Meta let the key through, for instance for a line
// break.
TEST(SendShortcut, EnterSendsOnceAndModifiedEnterPasses) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    // While an input method is composing, Return belongs to it and passes. Auto-repeat and key
    // release are consumed, so that holding the key neither sends again nor reaches the text
    // field.
    bool composing, press, repeat;
    SendKey want;
  } const kCases[] = {
      {Qt::Key_Return, Qt::NoModifier, false, true, false, SendKey::send},
      {Qt::Key_Enter, Qt::KeypadModifier, false, true, false, SendKey::send},
      {Qt::Key_Return, Qt::ShiftModifier, false, true, false, SendKey::pass},
      {Qt::Key_Return, Qt::ControlModifier, false, true, false, SendKey::pass},
      {Qt::Key_Return, Qt::AltModifier, false, true, false, SendKey::pass},
      {Qt::Key_Return, Qt::MetaModifier, false, true, false, SendKey::pass},
      {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, false, true, false, SendKey::pass},
      {Qt::Key_Return, Qt::NoModifier, true, true, false, SendKey::pass},
      {Qt::Key_Return, Qt::NoModifier, false, true, true, SendKey::consume},
      {Qt::Key_Return, Qt::NoModifier, false, false, false, SendKey::consume},
      {Qt::Key_A, Qt::NoModifier, false, true, false, SendKey::pass},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(send_key_action(c.key, c.modifiers, c.composing, c.press, c.repeat), c.want)
        << c.key << " " << c.modifiers.toInt() << " " << c.composing << c.press << c.repeat;
  }
}

TEST(MessageDay, TodayAndYesterdayTurnAtMidnight) {
  // The late morning hour separates calendar days from elapsed time: 9 March 00:00 is 33.5 hours
  // back and still "Yesterday", while one minute earlier is already a date.
  const QDateTime now(QDate(2026, 3, 10), QTime(9, 30));
  EXPECT_EQ(message_day(QDateTime(QDate(2026, 3, 10), QTime(0, 0)), now), "Today");
  EXPECT_EQ(message_day(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), now), "Yesterday");
  EXPECT_EQ(message_day(QDateTime(QDate(2026, 3, 9), QTime(0, 0)), now), "Yesterday");
  EXPECT_EQ(message_day(QDateTime(QDate(2026, 3, 8), QTime(23, 59)), now), "Mar 8, 2026");
  EXPECT_EQ(message_day(QDateTime(), now), "");  // no date, no label
  // Just after midnight, the evening before is yesterday.
  EXPECT_EQ(message_day(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), QDateTime(QDate(2026, 3, 10), QTime(0, 0))),
            "Yesterday");
}

TEST(EmojiCatalogue, DropsWhatTheFontCannotDrawAndSearchesPerLocale) {
  // A line with an empty first field and a number opens a category; the others hold an emoji, a
  // tab and its variants separated by spaces. The keycap line starts with "#" and must still be
  // read as an emoji.
  const QString text = QString::fromUtf8("\t1\n😀\t\n👍\t👍🏻 👍🏼\n\t7\n#️⃣\t\n\t8\n🇩🇪\t\n");
  // The predicate plays the font: it can draw everything except the second skin tone.
  const EmojiCatalogue catalogue(text, [](const QString& e) { return e != QString::fromUtf8("👍🏼"); });
  ASSERT_EQ(catalogue.categories().size(), 3u);
  EXPECT_EQ(catalogue.categories()[0].index, 1);
  const QStringList tones = catalogue.categories()[0].emojis[1].variants;
  // The variants keep both tones; only drawn() filters out the one the font lacks.
  EXPECT_EQ(tones.size(), 2);
  EXPECT_EQ(catalogue.drawn(tones), QStringList{QString::fromUtf8("👍🏻")});
  EXPECT_EQ(catalogue.categories()[1].emojis.front().emoji, QString::fromUtf8("#️⃣"));  // a keycap, not a heading
  EXPECT_EQ(catalogue.categories()[2].index, 8);
  // The real keyword files, German and English.
  EXPECT_EQ(catalogue.search("GRINS", "de"), QStringList{QString::fromUtf8("😀")});
  EXPECT_EQ(catalogue.search("thumbs", "en"), QStringList{QString::fromUtf8("👍")});
  EXPECT_EQ(catalogue.search("germany", "en"), QStringList{QString::fromUtf8("🇩🇪")});
  EXPECT_EQ(catalogue.search("up", "en"), QStringList{QString::fromUtf8("👍")});  // "thumbs up"
  EXPECT_TRUE(catalogue.search("umbs", "en").isEmpty());  // not inside a word
  EXPECT_TRUE(catalogue.search("zzzz", "en").isEmpty());
}

TEST(EmojiCatalogue, EmojiLocaleOfTheUiLocale) {
  struct Case {
    Locale locale;
    const char* want;
  } const kCases[] = {{{"pt", "", "BR"}, "pt"},   {{"pt", "", ""}, "pt_PT"}, {{"zh", "", "TW"}, "zh_Hant"},
                      {{"zh", "", "CN"}, "zh"},   {{"nb", "", ""}, "no"},    {{"de", "", ""}, "de"},
                      {{"xx", "", ""}, "en"}};
  // Brazil gets plain "pt" while Portuguese without a region gets "pt_PT"; Taiwan selects
  // traditional Chinese, "nb" maps to "no", and an unknown language falls back to English.
  for (const Case& c : kCases) EXPECT_EQ(emoji_locale_for(c.locale).toStdString(), c.want) << c.want;
}

}  // namespace
}  // namespace quillon::ui
