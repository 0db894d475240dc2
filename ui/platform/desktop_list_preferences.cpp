#include "ui/platform/desktop_list_preferences.h"

#include <nlohmann/json.hpp>

#include "ui/platform/async.h"

namespace quillon::ui {

std::string DesktopListPreferences::key(const std::string& scope, const std::string& kind, const std::string& id) {
  // Compact and without escaping beyond JSON's own, as the stored keys were
  // always written; bytes that are not UTF-8 must not throw.
  return "desktop-list:" + nlohmann::json::array({scope, kind, id})
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DesktopListPreferences::read(const std::string& scope, const std::string& kind, const std::string& id,
                                  ReadDone done) const {
  if (!done) return;
  if (!store_) {
    post_to_ui([done = std::move(done)] { done(std::optional<int64_t>{}); });
    return;
  }
  // A store that could not load answers from its (empty) memory: the lists
  // behave as if nothing were stored.
  store_->load([store = store_, key = key(scope, kind, id), done = std::move(done)](bool) {
    std::optional<int64_t> value;
    if (std::optional<PreferenceStore::Json> stored = store->get(key); stored && stored->is_number_integer()) {
      value = stored->get<int64_t>();
    }
    done(value);
  });
}

void DesktopListPreferences::write(const std::string& scope, const std::string& kind, const std::string& id,
                                   int64_t value, WriteDone done) const {
  auto finish = [done = std::move(done)](bool stored) {
    if (!done) return;
    if (stored) {
      done(Ok{});
    } else {
      done(AppError::of(AppError::Kind::kOther, kListChangeNotSaved));
    }
  };
  if (!store_) {
    post_to_ui([finish = std::move(finish)] { finish(false); });
    return;
  }
  store_->set(key(scope, kind, id), value, std::move(finish));
}

}  // namespace quillon::ui
