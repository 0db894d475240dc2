#pragma once

// The emoji dialog's state: the debounced search, the picker's categories
// with the recently used emoji (kept in the preference store), and the edits
// the dialog makes to the composer's text.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class EmojiCatalogue;
class PreferenceStore;

inline constexpr int kEmojiRecentLimit = 28;
inline constexpr char kEmojiRecentKey[] = "emoji-picker-recent";

// Where the recently used emoji are kept; none: in memory only. The shell
// sets it when it starts.
void set_emoji_recent_store(PreferenceStore* store);

class EmojiDialogState : public QObject {
  Q_OBJECT
  // The search text in force (trimmed); empty: the picker shows.
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  Q_PROPERTY(bool searchPending READ search_pending NOTIFY searchPendingChanged)
  Q_PROPERTY(QStringList results READ results NOTIFY queryChanged)
  // The picker's categories: maps of `index` (0 is the recent one) and
  // `emojis`, each a map of `emoji` and `variants` (its skin tones).
  Q_PROPERTY(quillon::ui::KeyedListModel* categories READ category_model CONSTANT)
  Q_PROPERTY(QStringList recents READ recents NOTIFY recentsChanged)
  // The quiet time before a search text applies (ms).
  Q_PROPERTY(int searchDelay READ search_delay WRITE set_search_delay NOTIFY searchDelayChanged)

 public:
  explicit EmojiDialogState(QObject* parent = nullptr);
  EmojiDialogState(const EmojiCatalogue& catalogue, PreferenceStore* store, QObject* parent = nullptr);

  const QString& query() const { return query_; }
  bool search_pending() const { return timer_.isActive(); }
  const QStringList& results() const { return results_; }
  QVariantList categories() const;
  KeyedListModel* category_model() { return &category_model_; }
  const QStringList& recents() const { return recents_; }
  int search_delay() const { return timer_.interval(); }
  void set_search_delay(int ms);

  // Every change of the search field.
  Q_INVOKABLE void searchTextChanged(const QString& text);
  // An emoji was chosen (in the picker or the results): it leads the recent ones.
  Q_INVOKABLE void record(const QString& emoji);
  // The skin tones of an emoji that the font draws.
  Q_INVOKABLE QStringList drawnTones(const QStringList& variants) const;

  // The composer edits: maps of `text` and `caret`; deleteOne gives null
  // when there is nothing to delete.
  Q_INVOKABLE QVariantMap insertEmoji(const QString& text, int selectionStart, int selectionEnd,
                                      const QString& emoji) const;
  Q_INVOKABLE QVariant deleteOne(const QString& text, int selectionStart) const;

  // The dialog's size for a window: its width, and the content height of
  // the picker (with its category bar) or of the search results.
  Q_INVOKABLE static double dialogWidth(double windowWidth);
  Q_INVOKABLE static double contentHeight(double width, bool picker);

 signals:
  void queryChanged();
  void searchPendingChanged();
  void recentsChanged();
  void searchDelayChanged();

 private:
  void apply(const QString& query);

  const EmojiCatalogue& catalogue_;
  PreferenceStore* store_;
  QTimer timer_;
  QString pending_;
  QString query_;
  QStringList results_;
  QStringList recents_;
  KeyedListModel category_model_{QStringLiteral("index"), {"emojis"}};
};

}  // namespace quillon::ui
