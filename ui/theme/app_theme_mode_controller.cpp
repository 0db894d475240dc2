/*
 * Decides the theme mode from the user's stored choice and a provider's appearance policy. The
 * store is read once through load(), and policy changes and resets wait for that read. Changes
 * take effect in memory and are signalled first, then saved through a queue that runs one write at
 * a time. Callbacks hold a weak reference to alive_, so they do nothing once the controller is
 * gone.
 */
#include "ui/theme/app_theme_mode_controller.h"

namespace quillon::ui {

const char* theme_preference_name(AppThemePreference p) {
  switch (p) {
    case AppThemePreference::light: return "light";
    case AppThemePreference::dark: return "dark";
    case AppThemePreference::portal: return "portal";
    case AppThemePreference::system: break;
  }
  return "system";
}

std::optional<AppThemePreference> theme_preference_from_name(std::string_view name) {
  if (name == "system") return AppThemePreference::system;
  if (name == "light") return AppThemePreference::light;
  if (name == "dark") return AppThemePreference::dark;
  if (name == "portal") return AppThemePreference::portal;
  return std::nullopt;
}

const char* theme_mode_name(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
    case ThemeMode::system: break;
  }
  return "system";
}

namespace {

// "portal" is no mode, so it gives none, as unknown text does.
std::optional<ThemeMode> mode_from_text(std::string_view text) {
  if (text == "system") return ThemeMode::system;
  if (text == "light") return ThemeMode::light;
  if (text == "dark") return ThemeMode::dark;
  return std::nullopt;
}

}  // namespace

AppThemeModeController::AppThemeModeController(PreferenceStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

AppThemeModeController::~AppThemeModeController() = default;

// A policy that forbids override hides the local choice without erasing it. With dark chosen and a
// light policy, the result is dark if override is allowed and light if not.
ThemeMode AppThemeModeController::mode() const {
  std::optional<ThemeMode> chosen;
  if (!appearance_ || appearance_->allow_override) {
    chosen = local_;
    if (!chosen && appearance_) chosen = mode_from_text(appearance_->mode);
  } else {
    chosen = mode_from_text(appearance_->mode);
  }
  return chosen.value_or(ThemeMode::system);
}

AppThemePreference AppThemeModeController::preference() const {
  // With override allowed and no local choice, the mode follows the policy, which is reported as
  // portal. Under a locked policy the code below reports the policy's own mode.
  if (appearance_ && appearance_->allow_override && !local_) return AppThemePreference::portal;
  switch (mode()) {
    case ThemeMode::light: return AppThemePreference::light;
    case ThemeMode::dark: return AppThemePreference::dark;
    case ThemeMode::system: break;
  }
  return AppThemePreference::system;
}

void AppThemeModeController::load(std::function<void()> done) {
  if (!load_) {
    load_ = Request<Done>::create();
    // Remembered so that a choice made while the store loads isn't overwritten by the older stored
    // one.
    const uint64_t generation = generation_;
    std::weak_ptr<int> alive = alive_;
    store_.load([this, alive, generation](bool) {
      if (alive.expired()) return;
      read_stored(generation);
    });
  }
  if (done) load_->then([done = std::move(done)](const Outcome<Done>&) { done(); });
}

void AppThemeModeController::read_stored(uint64_t generation) {
  try {
    if (generation_ == generation) {
      const std::optional<std::string> stored = store_.get_string(kThemeModeKey);
      local_ = stored ? mode_from_text(*stored) : std::nullopt;
    }
    const std::string text = store_.get_string(kPortalPoliciesKey).value_or("{}");
    // Parsing without exceptions gives a discarded value for bad text, which is no object and is
    // skipped.
    const nlohmann::ordered_json map = nlohmann::ordered_json::parse(text, nullptr, false);
    if (map.is_object()) {
      for (auto it = map.begin(); it != map.end(); ++it) {
        std::optional<AppAppearancePolicy> policy;
        std::string error;
        if (!appearance_policy_from_json(it.value(), policy, error)) break;  // keeps those read before it
        if (policy) policies_[policy->provider_id] = *policy;
      }
    }
  } catch (const std::exception&) {
    // Unreadable stored preferences are ignored.
  }
  if (!disposed_) emit changed();
  // Completed even after a read error, so waiting callers still go on.
  load_->complete(Done{});
}

void AppThemeModeController::select(AppThemePreference preference) {
  if (disposed_ || (appearance_ && !appearance_->allow_override)) return;
  ++generation_;
  switch (preference) {
    case AppThemePreference::system: local_ = ThemeMode::system; break;
    case AppThemePreference::light: local_ = ThemeMode::light; break;
    case AppThemePreference::dark: local_ = ThemeMode::dark; break;
    // Clears the local choice; without a policy the mode is then system.
    case AppThemePreference::portal: local_.reset(); break;
  }
  notify();
  // Copied because the write may run after a later selection has changed local_.
  const std::optional<ThemeMode> choice = local_;
  queue([this, choice](std::function<void()> next) {
    auto finished = [next](bool) { next(); };
    if (choice) {
      store_.set(kThemeModeKey, theme_mode_name(*choice), finished);
    } else {
      store_.remove(kThemeModeKey, finished);
    }
  });
}

void AppThemeModeController::selectByName(const QString& name) {
  if (auto p = theme_preference_from_name(name.toStdString())) select(*p);
}

void AppThemeModeController::apply_policy(std::optional<AppAppearancePolicy> incoming, bool published,
                                          std::function<void()> done) {
  std::weak_ptr<int> alive = alive_;
  load([this, alive, incoming = std::move(incoming), published, done = std::move(done)] {
    if (alive.expired()) return;
    if (!disposed_) {
      std::optional<AppAppearancePolicy> chosen = incoming;
      if (incoming) {
        auto stored = policies_.find(incoming->provider_id);
        // A stored version 5 beats an incoming 3, and also an incoming 5 unless that one is
        // published.
        if (stored != policies_.end() &&
            (incoming->version < stored->second.version ||
             (incoming->version == stored->second.version && !published)))
          chosen = stored->second;
      }
      if (chosen != appearance_) {
        appearance_ = chosen;
        // An empty policy ends the active one but leaves the stored ones, so their versions still
        // hold off older arrivals.
        if (chosen) policies_[chosen->provider_id] = *chosen;
        notify();
        write_policies();
      }
    }
    if (done) done();
  });
}

void AppThemeModeController::write_policies() {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  for (const auto& [id, policy] : policies_) map[id] = policy.to_json();
  const std::string text = map.dump();
  queue([this, text](std::function<void()> next) { store_.set(kPortalPoliciesKey, text, [next](bool) { next(); }); });
}

// Known policies stay in memory and in the store; only the active policy and the local choice are
// cleared.
void AppThemeModeController::reset(std::function<void()> done) {
  std::weak_ptr<int> alive = alive_;
  load([this, alive, done = std::move(done)] {
    if (alive.expired()) return;
    if (!disposed_) {
      ++generation_;
      appearance_.reset();
      local_.reset();
      notify();
      queue([this](std::function<void()> next) { store_.remove(kThemeModeKey, [next](bool) { next(); }); });
    }
    if (done) done();
  });
}

// Stops signals and further changes, but writes already queued still run.
void AppThemeModeController::dispose() { disposed_ = true; }

void AppThemeModeController::notify() {
  if (!disposed_) emit changed();
}

// Each write must call next once when finished, or the queue stalls.
void AppThemeModeController::queue(Write write) {
  writes_.push_back(std::move(write));
  if (!writing_) run_next();
}

void AppThemeModeController::run_next() {
  if (writes_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // Taken off the queue before it runs, because the write may call next at once and re-enter this
  // method.
  Write write = std::move(writes_.front());
  writes_.pop_front();
  std::weak_ptr<int> alive = alive_;
  write([this, alive] {
    if (!alive.expired()) run_next();
  });
}

// Queues done as a write of its own, so it runs after those queued earlier and ahead of later
// ones.
void AppThemeModeController::after_writes(std::function<void()> done) {
  queue([done = std::move(done)](std::function<void()> next) {
    done();
    next();
  });
}

}  // namespace quillon::ui
