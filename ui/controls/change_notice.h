#pragma once

// What a state last told its view of one group of properties, so that the
// group's signal fires only when one of its values really changed.

#include <QVariantList>

#include <utility>

namespace quillon::ui {

class ChangeNotice {
 public:
  // True when `now` differs from the values last given.
  bool update(QVariantList now) {
    if (told_ && now == last_) return false;
    told_ = true;
    last_ = std::move(now);
    return true;
  }

 private:
  bool told_ = false;
  QVariantList last_;
};

}  // namespace quillon::ui
