#pragma once

// For tests: a screen that records the contact pages it is asked to push
// and the messages it is asked to show.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

#include "ui/contacts/favorite_number_picker.h"

namespace quillon::ui::testing {

struct ContactPageTestHost {
  struct Push {
    QString route;
    QVariantMap properties;
    std::function<void(QVariant)> done;
  };
  std::vector<Push> pushes;
  std::vector<QString> messages;

  ContactPageHost host() {
    return {[this](const QString& route, const QVariantMap& p, std::function<void(QVariant)> done) {
              pushes.push_back({route, p, std::move(done)});
            },
            [this](const QString& text) { messages.push_back(text); }};
  }
  // The state object a pushed page was given.
  template <class State>
  State* page_state(size_t i) const {
    return qobject_cast<State*>(pushes.at(i).properties.value("picker").value<QObject*>());
  }
};

}  // namespace quillon::ui::testing
