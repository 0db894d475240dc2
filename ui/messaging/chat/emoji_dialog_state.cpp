/*
 * Typed text waits on a single-shot timer, and when that runs out apply() searches the catalogue
 * and replaces query and results together. The recents are read from the preference store once, at
 * construction; after that the list in memory leads, and record() writes it back whole. The
 * category rows are also built once, in the constructor, so they do not follow later changes. The
 * composer edits and the size calculations touch none of this state.
 */
#include "ui/messaging/chat/emoji_dialog_state.h"

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/chat_composer_text.h"
#include "ui/messaging/chat/emoji_catalogue.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {
namespace {

PreferenceStore*& recent_store() {
  static PreferenceStore* store = nullptr;
  return store;
}

// Emoji kept by an older catalogue, or that this font cannot draw, are dropped.
QStringList read_recents(const EmojiCatalogue& catalogue, PreferenceStore* store) {
  QStringList out;
  if (!store) return out;
  const auto value = store->get(kEmojiRecentKey);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (!item.is_string()) continue;
    const QString emoji = QString::fromStdString(item.get<std::string>());
    // Skipping repeats here keeps the list free of duplicates, which the limit below counts on: it
    // counts kept emoji, not stored items.
    if (catalogue.contains(emoji) && !out.contains(emoji)) out << emoji;
    if (out.size() == kEmojiRecentLimit) break;
  }
  return out;
}

constexpr double kCategoryBarHeight = 50;

}  // namespace

// The pointer is only borrowed, and the default constructor reads it once, so it has to be set
// before a state is made; states that already exist keep the store they got.
void set_emoji_recent_store(PreferenceStore* store) { recent_store() = store; }

EmojiDialogState::EmojiDialogState(QObject* parent)
    : EmojiDialogState(EmojiCatalogue::shared(), recent_store(), parent) {}

EmojiDialogState::EmojiDialogState(const EmojiCatalogue& catalogue, PreferenceStore* store, QObject* parent)
    : QObject(parent), catalogue_(catalogue), store_(store), recents_(read_recents(catalogue, store)) {
  timer_.setSingleShot(true);
  timer_.setInterval(150);
  // A single-shot timer is already inactive when it fires, so searchPending reads false here,
  // before the new results are in.
  connect(&timer_, &QTimer::timeout, this, [this] {
    emit searchPendingChanged();
    apply(pending_);
  });
  category_model_.setRows(categories());
}

QVariantList EmojiDialogState::categories() const {
  QVariantList out;
  // The recent category's row stays empty: the recents have their own property, so record() never
  // has to rebuild the rows.
  out << QVariantMap{{"index", 0}, {"emojis", QVariantList{}}};
  for (const EmojiCategory& c : catalogue_.categories()) {
    QVariantList emojis;
    emojis.reserve(static_cast<qsizetype>(c.emojis.size()));
    for (const EmojiEntry& e : c.emojis) emojis << QVariantMap{{"emoji", e.emoji}, {"variants", e.variants}};
    out << QVariantMap{{"index", c.index}, {"emojis", emojis}};
  }
  return out;
}

void EmojiDialogState::set_search_delay(int ms) {
  if (ms == timer_.interval()) return;
  timer_.setInterval(ms);
  emit searchDelayChanged();
}

// Each change restarts the wait, and text that trims back to the query in force cancels it. With
// "cat" applied, typing "cats" starts the timer and going back to "cat " before it fires stops it,
// with no search. The signal goes out only when pending really flips, not on each keystroke.
void EmojiDialogState::searchTextChanged(const QString& text) {
  const bool was_pending = timer_.isActive();
  timer_.stop();
  const QString trimmed = text.trimmed();
  if (trimmed != query_) {
    pending_ = trimmed;
    timer_.start();
  }
  if (was_pending != timer_.isActive()) emit searchPendingChanged();
}

void EmojiDialogState::apply(const QString& query) {
  if (query == query_) return;
  query_ = query;
  // Both fields are set before the signal, because queryChanged announces the query and the
  // results alike.
  results_ = catalogue_.search(query_, emoji_locale_for(current_localizations().locale()));
  emit queryChanged();
}

void EmojiDialogState::record(const QString& emoji) {
  if (emoji.isEmpty()) return;
  // Taking out the old place first makes this a move: a, b, c becomes c, a, b when c is chosen. A
  // new emoji on a full list of 28 pushes out the last one.
  recents_.removeAll(emoji);
  recents_.prepend(emoji);
  while (recents_.size() > kEmojiRecentLimit) recents_.removeLast();
  emit recentsChanged();
  if (!store_) return;
  PreferenceStore::Json list = PreferenceStore::Json::array();
  for (const QString& e : recents_) list.push_back(e.toStdString());
  store_->set(kEmojiRecentKey, std::move(list), [](bool) {});
}

QStringList EmojiDialogState::drawnTones(const QStringList& variants) const { return catalogue_.drawn(variants); }

QVariantMap EmojiDialogState::insertEmoji(const QString& text, int selectionStart, int selectionEnd,
                                          const QString& emoji) const {
  const ComposerEdit edit = insert_emoji(text, selectionStart, selectionEnd, emoji);
  return {{"text", edit.text}, {"caret", edit.caret}};
}

QVariant EmojiDialogState::deleteOne(const QString& text, int selectionStart) const {
  const auto edit = delete_one_character(text, selectionStart);
  if (!edit) return {};
  return QVariantMap{{"text", edit->text}, {"caret", edit->caret}};
}

double EmojiDialogState::dialogWidth(double windowWidth) { return std::min(windowWidth - 24, 420.0); }

// Four rows of square cells, each an eighth of the width less 16, plus 16. A width of 416 gives
// cells of 50 and a height of 216; the picker adds 50 and 14, making 280.
double EmojiDialogState::contentHeight(double width, bool picker) {
  const double grid = (width - 16) / 8 * 4 + 16;
  return picker ? grid + kCategoryBarHeight + 14 : grid;
}

}  // namespace quillon::ui
