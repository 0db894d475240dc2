/*
 * Keeps a list of maps in step with whole new lists while telling views only what changed. setRows
 * compares keys first: the same keys in the same order lead to value updates, anything else goes
 * to apply, which removes, inserts, moves and updates rows. Keys are stored unique, with a suffix
 * on repeats that is cut off again before a key is handed out. Each structural step changes rows_
 * between Qt's begin and end calls, so views can follow it and keep the delegates of rows that
 * stay.
 */
#include "ui/controls/keyed_list_model.h"

#include <QHash>

#include <algorithm>
#include <atomic>

namespace quillon::ui {
namespace {

// Between a key and its occurrence number; no key text holds it.
constexpr QChar kOccurrence(0x1f);

QString base_key(const QString& key) {
  const qsizetype at = key.indexOf(kOccurrence);
  return at < 0 ? key : key.left(at);
}

// Marks the members of one longest increasing run of `seq`: the rows that
// stay where they are while the others move around them.
std::vector<char> longest_increasing(const std::vector<int>& seq) {
  std::vector<int> tails;         // places in seq
  std::vector<int> before(seq.size(), -1);
  for (int i = 0; i < static_cast<int>(seq.size()); ++i) {
    // Each entry of tails is the place of the smallest value so far that ends a run of that
    // length, so the values rise and a binary search works. For 3, 0, 1, 2 the 0 replaces the 3,
    // then 1 and 2 extend the run, and the last three are marked.
    auto at = std::lower_bound(tails.begin(), tails.end(), seq[i],
                               [&](int place, int value) { return seq[place] < value; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  std::vector<char> member(seq.size(), 0);
  for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[i]) member[i] = 1;
  return member;
}

std::atomic<KeyedListModel::Watch> g_watch{nullptr};

}  // namespace

void KeyedListModel::watch_new_models(Watch watch) { g_watch = watch; }

KeyedListModel::KeyedListModel(const QString& key_name, QObject* parent)
    : KeyedListModel([key_name](const QVariantMap& row) { return row.value(key_name).toString(); }, parent) {}

KeyedListModel::KeyedListModel(KeyOf key_of, QObject* parent)
    : QAbstractListModel(parent), key_of_(std::move(key_of)) {
  // Runs inside the base constructor, so a watch sees the model while it is empty and before a
  // subclass's constructor body.
  if (const Watch watch = g_watch.load()) watch(this);
}

KeyedListModel::KeyedListModel(const QString& key_name, QStringList fields, QObject* parent)
    : KeyedListModel([key_name](const QVariantMap& row) { return row.value(key_name).toString(); }, std::move(fields),
                     parent) {}

KeyedListModel::KeyedListModel(KeyOf key_of, QStringList fields, QObject* parent)
    : QAbstractListModel(parent), key_of_(std::move(key_of)), fields_(std::move(fields)) {
  if (const Watch watch = g_watch.load()) watch(this);
}

void KeyedListModel::setRows(const QVariantList& rows) {
  // The usual change: the same keys in the same order, some values new.
  if (rows.size() == count() && !duplicates_) {
    // Nothing is stored until all keys have matched, so a difference falls through with the rows
    // untouched. Lists with repeats skip this path, as their stored keys carry a suffix that
    // key_of_ does not add.
    bool same_keys = true;
    std::vector<QVariantMap> data;
    data.reserve(rows_.size());
    for (qsizetype i = 0; i < rows.size() && same_keys; ++i) {
      data.push_back(rows[i].toMap());
      same_keys = key_of_(data.back()) == rows_[static_cast<size_t>(i)].key;
    }
    if (same_keys) {
      for (int i = 0; i < count(); ++i) update(i, data[static_cast<size_t>(i)]);
      return;
    }
  }
  std::vector<Row> next;
  next.reserve(static_cast<size_t>(rows.size()));
  QHash<QString, int> seen;
  seen.reserve(rows.size());
  duplicates_ = false;
  for (const QVariant& value : rows) {
    QVariantMap data = value.toMap();
    QString key = key_of_(data);
    // Keys a, a, a are stored as a, then a with the separator and 1, then a with the separator and
    // 2. The count is kept under the plain key, so a repeat is known by its position among its
    // equals.
    if (const int n = seen[key]++; n > 0) {
      key += kOccurrence + QString::number(n);
      duplicates_ = true;
    }
    next.push_back({std::move(key), std::move(data)});
  }
  apply(std::move(next));
}

void KeyedListModel::apply(std::vector<Row> next) {
  const int old_count = count();
  const int n = static_cast<int>(next.size());
  QHash<QString, int> place;
  place.reserve(n);
  for (int i = 0; i < n; ++i) place.insert(next[static_cast<size_t>(i)].key, i);

  // Rows that went, in runs from the back.
  for (int i = count() - 1; i >= 0; --i) {
    // Working from the back, an erase leaves the indices still to be visited as they were.
    if (place.contains(rows_[static_cast<size_t>(i)].key)) continue;
    int first = i;
    while (first > 0 && !place.contains(rows_[static_cast<size_t>(first - 1)].key)) --first;
    beginRemoveRows({}, first, i);
    rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
    endRemoveRows();
    i = first;
  }

  // Of the rows that stay, the longest run already in order stays put.
  std::vector<char> present(static_cast<size_t>(n), 0), stable(static_cast<size_t>(n), 0);
  {
    std::vector<int> seq;
    seq.reserve(rows_.size());
    // The new place of each surviving row, in old order: a, b, c, d becoming b, c, d, a gives 3,
    // 0, 1, 2.
    for (const Row& row : rows_) seq.push_back(place.value(row.key));
    const std::vector<char> member = longest_increasing(seq);
    for (size_t i = 0; i < seq.size(); ++i) {
      present[static_cast<size_t>(seq[i])] = 1;
      stable[static_cast<size_t>(seq[i])] = member[i];
    }
  }
  auto find_from = [&](const QString& key, int from) {
    for (int j = from; j < count(); ++j) {
      if (rows_[static_cast<size_t>(j)].key == key) return j;
    }
    return count();
  };

  // Rows before i are in their final place.
  for (int i = 0; i < n; ++i) {
    const Row& want = next[static_cast<size_t>(i)];
    if (i < count() && rows_[static_cast<size_t>(i)].key == want.key) {
      update(i, want.data);
      continue;
    }
    if (!present[static_cast<size_t>(i)]) {
      int last = i;
      while (last + 1 < n && !present[static_cast<size_t>(last + 1)]) ++last;
      // Neighbouring new rows enter as one range, already with their current data.
      beginInsertRows({}, i, last);
      rows_.insert(rows_.begin() + i, next.begin() + i, next.begin() + last + 1);
      endInsertRows();
      i = last;
      continue;
    }
    if (!stable[static_cast<size_t>(i)]) {
      // Rows before i are settled and row i is another one, so the wanted row can only lie further
      // on.
      move(find_from(want.key, i + 1), i);
      update(i, want.data);
      continue;
    }
    // A staying row with moving rows in front of it: each goes on ahead, to
    // just before the first row past the staying one that belongs after it.
    while (rows_[static_cast<size_t>(i)].key != want.key) {
      const int target = place.value(rows_[static_cast<size_t>(i)].key);
      // With a, b, c, d becoming b, c, d, a, the a in front of b has target 3. The search passes c
      // and d, whose places are 1 and 2, and a goes to the end in one move instead of three.
      int before = find_from(want.key, i + 1) + 1;
      while (before < count() && place.value(rows_[static_cast<size_t>(before)].key) < target) ++before;
      move(i, before);
    }
    update(i, want.data);
  }
  if (count() != old_count) emit countChanged();
}

void KeyedListModel::move(int from, int to_before) {
  if (to_before == from || to_before == from + 1) return;
  // Qt counts the destination in positions before the move and refuses from and from + 1, which
  // the check above leaves out.
  beginMoveRows({}, from, from, {}, to_before);
  if (to_before < from) {
    std::rotate(rows_.begin() + to_before, rows_.begin() + from, rows_.begin() + from + 1);
  } else {
    std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.begin() + to_before);
  }
  endMoveRows();
}

void KeyedListModel::update(int row, const QVariantMap& data) {
  Row& current = rows_[static_cast<size_t>(row)];
  if (current.data == data) return;
  // The whole-row role is reported on any change; a field's role joins only when that field
  // differs.
  QList<int> roles{ModelDataRole};
  for (int i = 0; i < fields_.size(); ++i) {
    if (current.data.value(fields_[i]) != data.value(fields_[i])) roles.push_back(kFirstField + i);
  }
  current.data = data;
  const QModelIndex at = index(row);
  emit dataChanged(at, at, roles);
}

QVariantList KeyedListModel::rows() const {
  QVariantList out;
  out.reserve(count());
  for (const Row& row : rows_) out.push_back(row.data);
  return out;
}

QVariantMap KeyedListModel::get(int row) const {
  return row >= 0 && row < count() ? rows_[static_cast<size_t>(row)].data : QVariantMap();
}

int KeyedListModel::indexOfKey(const QVariant& key) const {
  const QString wanted = key.toString();
  // A repeated key is found at its first row, since later ones hold a suffixed key.
  for (int i = 0; i < count(); ++i) {
    if (rows_[static_cast<size_t>(i)].key == wanted) return i;
  }
  return -1;
}

QString KeyedListModel::keyAt(int row) const {
  return row >= 0 && row < count() ? base_key(rows_[static_cast<size_t>(row)].key) : QString();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == ModelDataRole) return row.data;
  if (role == KeyRole) return base_key(row.key);
  const int field = role - kFirstField;
  if (field >= 0 && field < fields_.size()) return row.data.value(fields_[field]);
  return {};
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names{{ModelDataRole, "modelData"}, {KeyRole, "rowKey"}};
  for (int i = 0; i < fields_.size(); ++i) names.insert(kFirstField + i, fields_[i].toUtf8());
  return names;
}

}  // namespace quillon::ui
