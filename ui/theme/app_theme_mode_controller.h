/*
 * Declares an object that settles one theme mode from two inputs: the user's choice in local_ and
 * the appearance policy in appearance_. QML reads the outcome through properties that share the
 * changed signal. Choices and policies reach the store through a queue of writes, so callers see
 * the new mode before it is saved.
 */
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/domain/app_appearance.h"
#include "ui/platform/async.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {

// portal means follow the policy, so it has no ThemeMode of its own: with a policy of light,
// preference() is portal while mode() is light.
enum class AppThemePreference { system, light, dark, portal };
enum class ThemeMode { system, light, dark };

const char* theme_preference_name(AppThemePreference preference);
std::optional<AppThemePreference> theme_preference_from_name(std::string_view name);
const char* theme_mode_name(ThemeMode mode);

inline constexpr char kThemeModeKey[] = "appearance_theme_mode";
inline constexpr char kPortalPoliciesKey[] = "appearance_portal_policies";

// Light or dark, from the user's choice and the provider's appearance policy.
// GUI thread only.
class AppThemeModeController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mode READ mode_text NOTIFY changed)
  Q_PROPERTY(QString preference READ preference_text NOTIFY changed)
  Q_PROPERTY(bool overrideAllowed READ override_allowed NOTIFY changed)
  Q_PROPERTY(bool hasPolicy READ has_policy NOTIFY changed)

 public:
  explicit AppThemeModeController(PreferenceStore& store, QObject* parent = nullptr);
  ~AppThemeModeController() override;

  // Starts the load once; `done` runs when it has finished.
  void load(std::function<void()> done = {});

  ThemeMode mode() const;
  AppThemePreference preference() const;
  const std::optional<AppAppearancePolicy>& appearance() const { return appearance_; }
  const std::map<std::string, AppAppearancePolicy>& stored_policies() const { return policies_; }

  void select(AppThemePreference preference);
  // An incoming policy with a lower version than the stored one loses even when published; an
  // equal version, such as 3 against 3, wins only when published.
  void apply_policy(std::optional<AppAppearancePolicy> policy, bool published = false, std::function<void()> done = {});
  void reset(std::function<void()> done = {});
  void dispose();

  // `done` runs once every write queued so far has finished.
  void after_writes(std::function<void()> done);

  QString mode_text() const { return theme_mode_name(mode()); }
  QString preference_text() const { return theme_preference_name(preference()); }
  // Without a policy nothing forbids the user's choice.
  bool override_allowed() const { return !appearance_ || appearance_->allow_override; }
  bool has_policy() const { return appearance_.has_value(); }
  Q_INVOKABLE void selectByName(const QString& name);

 signals:
  void changed();

 private:
  using Write = std::function<void(std::function<void()> next)>;
  void read_stored(uint64_t generation);
  void queue(Write write);
  void run_next();
  void notify();
  void write_policies();

  // Held by reference, so the store must outlive the controller.
  PreferenceStore& store_;
  std::map<std::string, AppAppearancePolicy> policies_;
  std::optional<AppAppearancePolicy> appearance_;
  std::optional<ThemeMode> local_;
  std::shared_ptr<Request<Done>> load_;
  // One write is in the store at a time; the next starts when it finishes, even if it failed.
  std::deque<Write> writes_;
  bool writing_ = false;
  uint64_t generation_ = 0;
  bool disposed_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillon::ui
