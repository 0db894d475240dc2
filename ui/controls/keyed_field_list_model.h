#pragma once

// A keyed list whose rows' fields are roles of their own, for views that
// look a role up by name: a ComboBox's textRole and valueRole.

#include <QStringList>

#include <utility>

#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class KeyedFieldListModel : public KeyedListModel {
 public:
  KeyedFieldListModel(const QString& key_name, QStringList fields, QObject* parent = nullptr)
      : KeyedListModel(key_name, std::move(fields), parent) {}
};

}  // namespace quillon::ui
