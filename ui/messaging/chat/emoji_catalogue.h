#pragma once

// The emoji the picker offers: the catalogue made at build time from the
// Unicode emoji list and the CLDR annotations, less what the emoji font
// cannot draw, with per-locale names and keywords for the search.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

#include "ui/l10n/locale.h"

namespace quillon::ui {

struct EmojiEntry {
  QString emoji;
  QStringList variants;  // the five skin tones, when it has them (unchecked)
};

struct EmojiCategory {
  int index = 0;  // position in the picker's category list; 0 is the recent one
  std::vector<EmojiEntry> emojis;
};

inline constexpr char kEmojiFontFamily[] = "Noto Color Emoji";

class EmojiCatalogue {
 public:
  // draws: whether the emoji font shows that emoji as one glyph.
  EmojiCatalogue(const QString& catalogue_text, std::function<bool(const QString&)> draws);

  // The categories after the recent one, in order, without empty ones.
  const std::vector<EmojiCategory>& categories() const { return categories_; }
  bool contains(const QString& emoji) const;
  // Those of the emoji that the font draws (for the skin tones, when offered).
  QStringList drawn(const QStringList& emojis) const;

  // The emoji whose name or a keyword in that emoji locale contains the
  // query (letter case folded), in
  // catalogue order.
  QStringList search(const QString& query, const QString& emoji_locale) const;

  // The shared catalogue from the application's resources, checked against
  // the emoji font once.
  static const EmojiCatalogue& shared();

 private:
  struct Words {
    QString name;
    QStringList keywords;
  };
  const std::map<QString, Words>& words(const QString& emoji_locale) const;

  std::function<bool(const QString&)> draws_;
  std::vector<EmojiCategory> categories_;
  mutable std::map<QString, std::map<QString, Words>> words_;
};

// The emoji locale (the annotation file) of a UI locale: "pt" for Brazil,
// "pt_PT" for Portugal, "zh_Hant" for Taiwan, "no" for Norwegian, else the
// language; "en" when the data has no such locale.
QString emoji_locale_for(const Locale& locale);

// Whether the emoji font draws the text as one glyph (the platform check),
// shown without its emoji variation selectors, as the picker shows it.
bool emoji_font_draws(const QString& emoji);

}  // namespace quillon::ui
