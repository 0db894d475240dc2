#pragma once

// Edits of a composer's text that the emoji dialog makes: inserting at the
// caret and deleting one user-perceived character.

#include <QString>

#include <optional>

namespace quillon::ui {

struct ComposerEdit {
  QString text;
  int caret = 0;  // a collapsed caret
};

// selection_start < 0: no selection, the emoji is appended. Otherwise the
// range [selection_start, selection_end) (empty for a plain caret) becomes the
// emoji and the caret lands right after it.
ComposerEdit insert_emoji(const QString& text, int selection_start, int selection_end, const QString& emoji);

// Deletes the grapheme cluster before the deletion point: the selection's
// start, or the end of the text when selection_start < 0. Text after the
// point, selected or not, stays. None at the start of the text.
std::optional<ComposerEdit> delete_one_character(const QString& text, int selection_start);

}  // namespace quillon::ui
