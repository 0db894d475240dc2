#pragma once

// A keyed list whose rows' fields are roles of their own as well, for views
// that look a role up by name: a ComboBox's textRole and valueRole.

#include <QStringList>

#include <utility>

#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class KeyedFieldListModel : public KeyedListModel {
 public:
  KeyedFieldListModel(const QString& key_name, QStringList fields, QObject* parent = nullptr)
      : KeyedListModel(key_name, parent), fields_(std::move(fields)) {
    // A changed row changes its field roles with it.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
              if (roles == QList<int>{ModelDataRole}) emit dataChanged(first, last, field_roles());
            });
  }

  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    for (int i = 0; i < fields_.size(); ++i) names.insert(kFirstField + i, fields_[i].toUtf8());
    return names;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const int field = role - kFirstField;
    if (field < 0 || field >= fields_.size()) return KeyedListModel::data(index, role);
    if (!index.isValid() || index.row() >= count()) return {};
    return at(index.row()).value(fields_[field]);
  }

 private:
  static constexpr int kFirstField = KeyRole + 1;
  QList<int> field_roles() const {
    QList<int> roles;
    for (int i = 0; i < fields_.size(); ++i) roles.push_back(kFirstField + i);
    return roles;
  }
  QStringList fields_;
};

}  // namespace quillon::ui
