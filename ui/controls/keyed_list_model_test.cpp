/*
 * Feeds the model pairs of row sets and checks the signals it emits as well as the rows it ends
 * with. Most tests attach a replica that follows the model through its signals alone, so a wrong,
 * missing or misordered signal shows up as a difference between the two. The replica also counts
 * rows created, destroyed, moved and changed, and tests clear those counts after the first fill so
 * that only the second difference is measured. Where Qt's model tester is attached in fatal mode,
 * a breach of the model contract ends the run.
 */
#include "ui/controls/keyed_list_model.h"

#include <QAbstractItemModelTester>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

// Each character is one row's key, and all rows of a call carry the same text. Two calls with the
// default text therefore differ only in which keys they hold and in what order: "ab" gives the
// rows a and b, both with text x.
QVariantList rows_of(const std::string& keys, const QString& text = QStringLiteral("x")) {
  QVariantList rows;
  for (char k : keys) rows.push_back(QVariantMap{{"id", QString(QChar(k))}, {"text", text}});
  return rows;
}

// A view's copy of the model, kept only from the model's signals, that
// counts what a view would have to build and repaint.
struct Replica {
  // The replica starts empty and does not read rows already there, so it must be attached before
  // the first setRows(). Its connections capture this without a context object, so it must stay in
  // place and alive while the model emits row signals.
  explicit Replica(KeyedListModel& model) : model(model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      // Reads the row while the signal is delivered, so the model must already hold it at i. Going
      // upwards keeps each index right: for first 2 and last 3, row 2 goes in before row 3 is
      // placed after it.
      for (int i = first; i <= last; ++i) items.insert(items.begin() + i, this->model.get(i));
      created += last - first + 1;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      // The signal's last row is inclusive while erase() stops before its end, hence the extra
      // one.
      items.erase(items.begin() + first, items.begin() + last + 1);
      destroyed += last - first + 1;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int from, int, const QModelIndex&, int to_before) {
                       QVariantMap item = items[static_cast<size_t>(from)];
                       items.erase(items.begin() + from);
                       // to_before is a position in the list as it was before the move. Once the
                       // row is taken out, positions behind it slip down by one: moving row 0 of
                       // five to the end arrives as 5 and is inserted at 4.
                       items.insert(items.begin() + (to_before > from ? to_before - 1 : to_before), item);
                       ++moved;
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& first, const QModelIndex& last) {
                       for (int i = first.row(); i <= last.row(); ++i) items[static_cast<size_t>(i)] = this->model.get(i);
                       changed += last.row() - first.row() + 1;
                     });
  }
  std::string keys() const {
    std::string out;
    for (const QVariantMap& item : items) out += item.value("id").toString().toStdString();
    return out;
  }
  // Clears the counts but keeps the items, because the next difference applies on top of them.
  void reset() { created = destroyed = moved = changed = 0; }
  KeyedListModel& model;
  std::vector<QVariantMap> items;
  int created = 0, destroyed = 0, moved = 0, changed = 0;
};

// The expected moves are the kept rows that cannot stay in their relative order. From abcde to
// adcbe three rows, such as a, c and e, can stay put, so two move. From abcde to xdbe, x is
// created, a and c are destroyed, and one move puts d before b.
TEST(KeyedListModel, TurnsEachDifferenceIntoTheFewestRowSignals) {
  struct Case {
    const char* name;
    std::string before, after;
    int created, destroyed, moved;
  } const kCases[] = {
      {"append", "abc", "abcd", 1, 0, 0},
      {"prepend", "abc", "xabc", 1, 0, 0},
      {"insert in the middle", "abcd", "abxycd", 2, 0, 0},
      {"remove", "abcd", "acd", 0, 1, 0},
      {"remove a run and one more", "abcdef", "aef", 0, 3, 0},
      {"first to last", "abcde", "bcdea", 0, 0, 1},
      {"last to first", "abcde", "eabcd", 0, 0, 1},
      {"swap two", "abcde", "adcbe", 0, 0, 2},
      {"move, insert and remove", "abcde", "xdbe", 1, 2, 1},
      {"all new", "abc", "xyz", 3, 3, 0},
      {"empty", "abc", "", 0, 3, 0},
      {"unchanged", "abc", "abc", 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyedListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Replica replica(model);
    model.setRows(rows_of(c.before));
    replica.reset();
    model.setRows(rows_of(c.after));
    EXPECT_EQ(replica.keys(), c.after);
    EXPECT_EQ(replica.created, c.created);
    EXPECT_EQ(replica.destroyed, c.destroyed);
    EXPECT_EQ(replica.moved, c.moved);
    // Both row sets use the same text, so a kept row has nothing to repaint even when it moves.
    EXPECT_EQ(replica.changed, 0);
    EXPECT_EQ(model.count(), static_cast<int>(c.after.size()));
  }
}

TEST(KeyedListModel, RepaintsOnlyTheRowsWhoseValuesChanged) {
  KeyedListModel model;
  Replica replica(model);
  QVariantList rows = rows_of("abcde");
  model.setRows(rows);
  replica.reset();
  QVariantMap c = rows[2].toMap();
  c["text"] = "Read";
  rows[2] = c;
  model.setRows(rows);
  EXPECT_EQ(replica.changed, 1);
  // The row keeps its key c, so it has to be updated in place and not removed and inserted again.
  EXPECT_EQ(replica.created + replica.destroyed + replica.moved, 0);
  EXPECT_EQ(replica.items[2].value("text").toString(), "Read");
  EXPECT_EQ(model.data(model.index(2), KeyedListModel::ModelDataRole).toMap().value("text").toString(), "Read");
}

// Each field a model is made with is a role of its own, and a changed row
// names modelData and only the field roles whose values changed, so a
// delegate that reads one field is not re-evaluated for another.
TEST(KeyedListModel, EachFieldIsARoleAndAChangeNamesOnlyTheRolesThatChanged) {
  KeyedListModel model(QStringLiteral("id"), {QStringLiteral("title"), QStringLiteral("unread")});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto roles = model.roleNames();
  // A reverse lookup gives 0 for a name that is not there, which the two assertions below would
  // catch.
  const int title = roles.key("title"), unread = roles.key("unread");
  ASSERT_GT(title, KeyedListModel::KeyRole);
  ASSERT_GT(unread, KeyedListModel::KeyRole);
  EXPECT_EQ(roles.value(KeyedListModel::ModelDataRole), "modelData");
  model.setRows({QVariantMap{{"id", "a"}, {"title", "Ann"}, {"unread", 1}},
                 QVariantMap{{"id", "b"}, {"title", "Bo"}, {"unread", 0}}});
  EXPECT_EQ(model.data(model.index(1), title).toString(), "Bo");
  EXPECT_EQ(model.data(model.index(0), unread).toInt(), 1);
  // Well past the last field role, so no field may answer for it.
  EXPECT_FALSE(model.data(model.index(0), title + 100).isValid());

  std::vector<std::pair<int, QList<int>>> changes;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex&, const QList<int>& changed) {
                     changes.emplace_back(first.row(), changed);
                   });
  // Only a's unread count changes; a field no role names changes b.
  model.setRows({QVariantMap{{"id", "a"}, {"title", "Ann"}, {"unread", 2}},
                 QVariantMap{{"id", "b"}, {"title", "Bo"}, {"unread", 0}, {"extra", true}}});
  // The two rows change different roles, so each needs a signal of its own.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, 0);
  // The lists are compared in order: modelData comes first, then the changed field roles.
  EXPECT_EQ(changes[0].second, (QList<int>{KeyedListModel::ModelDataRole, unread}));
  EXPECT_EQ(changes[1].first, 1);
  EXPECT_EQ(changes[1].second, QList<int>{KeyedListModel::ModelDataRole});
}

TEST(KeyedListModel, KeepsRowsThatShareAKeyAndFindsByKey) {
  KeyedListModel model;
  Replica replica(model);
  model.setRows(rows_of("abab"));
  EXPECT_EQ(replica.keys(), "abab");
  EXPECT_EQ(model.indexOfKey("b"), 1);
  // Row 3 is the second b, yet its key reads as plain b, with no sign of how repeats are told
  // apart.
  EXPECT_EQ(model.keyAt(3), "b");
  EXPECT_EQ(model.indexOfKey("z"), -1);
  EXPECT_TRUE(model.get(7).isEmpty());
  replica.reset();
  // The first b goes: the second b is now the only one, keyed as b.
  model.setRows(rows_of("aab"));
  EXPECT_EQ(replica.keys(), "aab");
  EXPECT_EQ(model.count(), 3);

  // Keys are compared as text, so a numeric id in the row is found by the same number.
  KeyedListModel by_number(QStringLiteral("callId"));
  by_number.setRows({QVariantMap{{"callId", 7}}, QVariantMap{{"callId", 9}}});
  EXPECT_EQ(by_number.indexOfKey(9), 1);
}

// Whatever the difference, the view ends with the new rows, builds only the
// rows that are new and moves no more rows than it must.
TEST(KeyedListModel, AnyDifferenceEndsInTheNewRows) {
  // A fixed seed gives the same sequence of rounds on each run, so a failure can be repeated.
  std::mt19937 random(74);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  KeyedListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Replica replica(model);
  std::string before;
  for (int round = 0; round < 300; ++round) {
    std::string pool = alphabet;
    std::shuffle(pool.begin(), pool.end(), random);
    // Takes 0 to 11 distinct letters, so empty lists take part and no key repeats.
    const std::string after = pool.substr(0, random() % 12);
    int kept = 0;
    // Counts the keys present on both sides. From abcd to xbd two are kept, so one row must be
    // created and two destroyed.
    for (char k : after) kept += before.find(k) != std::string::npos;
    replica.reset();
    // The text is 0 or 1 for the whole set, so kept rows change their values in some rounds and
    // not in others. The row by row comparison below then fails if a change was not signalled.
    model.setRows(rows_of(after, QString::number(random() % 2)));
    ASSERT_EQ(replica.keys(), after) << "from " << before;
    EXPECT_EQ(replica.created, static_cast<int>(after.size()) - kept);
    EXPECT_EQ(replica.destroyed, static_cast<int>(before.size()) - kept);
    // A loose upper bound for arbitrary orders; the table of cases above checks exact numbers of
    // moves.
    EXPECT_LE(replica.moved, 2 * kept);
    for (int i = 0; i < model.count(); ++i) ASSERT_EQ(replica.items[static_cast<size_t>(i)], model.get(i));
    before = after;
  }
}

}  // namespace
}  // namespace quillon::ui
