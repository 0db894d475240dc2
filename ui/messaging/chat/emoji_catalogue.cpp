/*
 * Builds the list of emoji that the emoji font can draw and searches it by localized names and
 * keywords. The constructor parses the catalogue text once and drops what the font lacks; keyword
 * tables are read per locale on first search and kept. Search walks the catalogue and looks each
 * emoji up in the table, so results keep catalogue order and never include a dropped emoji.
 */
#include "ui/messaging/chat/emoji_catalogue.h"

#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace quillon::ui {
namespace {

// A file that can't be opened reads as empty text, which callers turn into an empty catalogue or
// keyword table, not an error.
QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString resource_of(const QString& emoji_locale) { return QStringLiteral(":/emoji/") + emoji_locale + ".txt"; }

// Scripts written without spaces match anywhere in a keyword; the others
// at the start of one of its words, so "cat" finds cats, not "multiplication".
bool matches_anywhere(const QString& emoji_locale) {
  // The prefix test covers both "zh" and "zh_Hant".
  return emoji_locale.startsWith(QLatin1String("zh")) || emoji_locale == QLatin1String("ja") ||
         emoji_locale == QLatin1String("th");
}

bool word_starts_with(const QString& phrase, const QString& needle) {
  if (phrase.startsWith(needle)) return true;
  // Starting at 1 keeps at - 1 in range. For "cat", "black cat" matches at 6 after a space, while
  // "multiplication" has it at 8 after a letter and fails. The needle must not be empty, which
  // search ensures.
  for (qsizetype at = phrase.indexOf(needle, 1); at > 0; at = phrase.indexOf(needle, at + 1)) {
    if (!phrase[at - 1].isLetterOrNumber()) return true;
  }
  return false;
}

}  // namespace

// A line that starts with a tab opens a category and carries its number; the lines after it hold
// an emoji and, after a tab, its variants separated by spaces. Emoji lines before the first
// category are ignored.
EmojiCatalogue::EmojiCatalogue(const QString& catalogue_text, std::function<bool(const QString&)> draws)
    : draws_(std::move(draws)) {
  EmojiCategory* current = nullptr;
  for (const QString& line : catalogue_text.split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith('\t')) {
      categories_.push_back({line.mid(1).toInt(), {}});
      // Taken anew after each push_back, which may move the vector's elements.
      current = &categories_.back();
      continue;
    }
    if (!current) continue;
    const QStringList parts = line.split('\t');
    EmojiEntry entry{parts[0], {}};
    if (!draws_(entry.emoji)) continue;
    // Tones are checked when they are offered: most emoji are never held.
    if (parts.size() > 1) entry.variants = parts[1].split(' ', Qt::SkipEmptyParts);
    current->emojis.push_back(std::move(entry));
  }
  // Runs after the loop because erasing would invalidate current.
  std::erase_if(categories_, [](const EmojiCategory& c) { return c.emojis.empty(); });
}

QStringList EmojiCatalogue::drawn(const QStringList& emojis) const {
  QStringList out;
  for (const QString& e : emojis) {
    if (draws_(e)) out << e;
  }
  return out;
}

// Variants are stored unchecked, so a match here doesn't mean that the font draws that tone; drawn
// filters those.
bool EmojiCatalogue::contains(const QString& emoji) const {
  for (const EmojiCategory& c : categories_) {
    for (const EmojiEntry& e : c.emojis) {
      if (e.emoji == emoji || e.variants.contains(emoji)) return true;
    }
  }
  return false;
}

// The table is stored before it is filled, so a locale with no readable file keeps an empty one
// and isn't read again.
const std::map<QString, EmojiCatalogue::Words>& EmojiCatalogue::words(const QString& emoji_locale) const {
  auto found = words_.find(emoji_locale);
  if (found != words_.end()) return found->second;
  std::map<QString, Words>& out = words_[emoji_locale];
  for (const QString& line : read_resource(resource_of(emoji_locale)).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split('\t');
    if (parts.size() < 3) continue;
    // Fields are emoji, name and keywords split by '|'. Both texts are case-folded to match the
    // folded query in search.
    Words w{parts[1].toCaseFolded(), {}};
    for (const QString& k : parts[2].split('|', Qt::SkipEmptyParts)) w.keywords << k.toCaseFolded();
    out.emplace(parts[0], std::move(w));
  }
  return out;
}

// The trimmed query is matched as one phrase, spaces included. A blank query finds nothing rather
// than everything.
QStringList EmojiCatalogue::search(const QString& query, const QString& emoji_locale) const {
  const QString needle = query.trimmed().toCaseFolded();
  QStringList out;
  if (needle.isEmpty()) return out;
  const auto& table = words(emoji_locale);
  const bool anywhere = matches_anywhere(emoji_locale);
  const auto hit_in = [&](const QString& phrase) {
    return anywhere ? phrase.contains(needle) : word_starts_with(phrase, needle);
  };
  for (const EmojiCategory& c : categories_) {
    for (const EmojiEntry& e : c.emojis) {
      const auto w = table.find(e.emoji);
      if (w == table.end()) continue;  // no keywords in this locale
      bool hit = hit_in(w->second.name);
      for (const QString& k : w->second.keywords) hit = hit || hit_in(k);
      if (hit) out << e.emoji;
    }
  }
  return out;
}

// Built on the first call and then fixed for the process, so the emoji font must be loaded before
// that; emoji dropped for lack of it don't come back.
const EmojiCatalogue& EmojiCatalogue::shared() {
  static const EmojiCatalogue catalogue(read_resource(QStringLiteral(":/emoji/catalogue.txt")), emoji_font_draws);
  return catalogue;
}

QString emoji_locale_for(const Locale& locale) {
  const std::string& language = locale.language;
  QString stem;
  if (language == "pt") {
    // Any region other than BR, even none, selects "pt_PT".
    stem = locale.region == "BR" ? "pt" : "pt_PT";
  } else if (language == "zh") {
    stem = (locale.region == "TW" || locale.region == "HK" || locale.script == "Hant") ? "zh_Hant" : "zh";
  } else if (language == "nb" || language == "nn") {
    stem = "no";
  } else {
    stem = QString::fromStdString(language);
  }
  // The stem is used only if its keyword file exists, so an unlisted language searches in English.
  return QFile::exists(resource_of(stem)) ? stem : QStringLiteral("en");
}

bool emoji_font_draws(const QString& emoji) {
  static const QFont font = [] {
    QFont f(QString::fromLatin1(kEmojiFontFamily));
    f.setPixelSize(26);
    return f;
  }();
  // One code point: the font's character map answers.
  QList<uint> points = emoji.toUcs4();
  points.removeAll(0xFE0F);
  if (points.size() == 1) {
    static const QRawFont raw = QRawFont::fromFont(font);
    // Qt may substitute another font for a missing family, so the family name is checked before
    // the character map is believed.
    return raw.familyName() == QLatin1String(kEmojiFontFamily) && raw.supportsCharacter(points.front());
  }
  // Qt shapes a variation selector apart from the emoji font, which breaks
  // the font's sequences; the font's own sequences leave it out.
  QString shown = emoji;
  shown.remove(QChar(0xFE0F));
  QTextLayout layout(shown, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  // A sequence the font lacks comes apart into several glyphs, or falls
  // back on another font.
  if (runs.size() != 1) return false;
  const QList<quint32> glyphs = runs.front().glyphIndexes();
  // Glyph 0 marks a missing character, so a single glyph counts only if it is nonzero and comes
  // from the emoji font itself.
  return glyphs.size() == 1 && glyphs.front() != 0 &&
         runs.front().rawFont().familyName() == QLatin1String(kEmojiFontFamily);
}

}  // namespace quillon::ui
