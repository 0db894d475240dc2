#pragma once

// The list model behind every list a view shows. Each row is a map with a
// stable key; a new set of rows becomes removes, inserts, moves and changes
// of the rows whose values differ, so a view keeps its delegates and its
// place while rows come and go around them. The fields a model is made with
// are roles of their own, so a delegate can declare each one it reads, and a
// changed row names only the roles whose values changed.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace quillon::ui {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by a state for its list.")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { ModelDataRole = Qt::UserRole + 1, KeyRole };
  using KeyOf = std::function<QString(const QVariantMap&)>;

  // The key is the row's `key_name` entry as text.
  explicit KeyedListModel(const QString& key_name = QStringLiteral("id"), QObject* parent = nullptr);
  KeyedListModel(KeyOf key_of, QObject* parent);
  // Each of `fields` is a role, named as the field, beside modelData and rowKey.
  KeyedListModel(const QString& key_name, QStringList fields, QObject* parent = nullptr);
  KeyedListModel(KeyOf key_of, QStringList fields, QObject* parent);

  // Rows that share a key keep their order: the second of key k is keyed as
  // the second k, so neither is lost and each keeps its delegate.
  void setRows(const QVariantList& rows);

  int count() const { return static_cast<int>(rows_.size()); }
  QVariantList rows() const;
  const QVariantMap& at(int row) const { return rows_[static_cast<size_t>(row)].data; }
  // The row's map, or an empty one when there is no such row.
  Q_INVOKABLE QVariantMap get(int row) const;
  // The place of the first row with that key, or -1.
  Q_INVOKABLE int indexOfKey(const QVariant& key) const;
  QString keyAt(int row) const;

  // The UI's test programs see every model as it is made, to check it
  // against the model contract while the screen under test feeds it.
  using Watch = void (*)(QAbstractItemModel* model);
  static void watch_new_models(Watch watch);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  struct Row {
    QString key;
    QVariantMap data;
  };
  void apply(std::vector<Row> next);
  void move(int from, int to_before);
  void update(int row, const QVariantMap& data);

  static constexpr int kFirstField = KeyRole + 1;

  KeyOf key_of_;
  QStringList fields_;
  std::vector<Row> rows_;
  bool duplicates_ = false;  // some rows share a key
};

}  // namespace quillon::ui
