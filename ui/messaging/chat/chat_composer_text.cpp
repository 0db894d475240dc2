/*
 * Both edits work on a copy, count in UTF-16 units and return the new text together with its
 * caret.
 */
#include "ui/messaging/chat/chat_composer_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillon::ui {

ComposerEdit insert_emoji(const QString& text, int selection_start, int selection_end, const QString& emoji) {
  if (selection_start < 0) return {text + emoji, static_cast<int>(text.size() + emoji.size())};
  const int length = static_cast<int>(text.size());
  // Sorting the ends accepts a backwards selection, and clamping keeps outdated positions inside
  // the text: (9, 4) on "ab" becomes an empty range at 2.
  const int from = std::clamp(std::min(selection_start, selection_end), 0, length);
  const int to = std::clamp(std::max(selection_start, selection_end), 0, length);
  QString out = text;
  out.replace(from, to - from, emoji);
  return {out, from + static_cast<int>(emoji.size())};
}

std::optional<ComposerEdit> delete_one_character(const QString& text, int selection_start) {
  const int length = static_cast<int>(text.size());
  const int point = selection_start < 0 ? length : std::min(selection_start, length);
  if (point <= 0) return std::nullopt;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // The start of the cluster holding the code unit just before the point.
  finder.setPosition(point);
  // With "a" and a four-unit flag the point is 5 and the start 1, so four units go.
  qsizetype start = finder.toPreviousBoundary();
  if (start < 0) start = 0;
  QString out = text;
  out.remove(start, point - start);
  return ComposerEdit{out, static_cast<int>(start)};
}

}  // namespace quillon::ui
