#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QThreadPool;

namespace quillon::ui {

// The UI application's own preferences (key -> JSON value). Reads answer from
// memory after `load`; writes change memory at once and reach storage in
// call order. GUI thread only; callbacks run later on the GUI thread.
class PreferenceStore {
 public:
  using Json = nlohmann::ordered_json;
  using Done = std::function<void(bool ok)>;

  virtual ~PreferenceStore() = default;

  virtual void load(Done done) = 0;
  virtual std::optional<Json> get(const std::string& key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
  virtual void set(const std::string& key, Json value, Done done) = 0;
  virtual void remove(const std::string& key, Done done) = 0;

  // A string value; none when absent or of another type.
  std::optional<std::string> get_string(const std::string& key) const;
};

// The application-support folder of the UI: $APPDATA/Quillon when APPDATA is
// set, else the generic data folder's Quillon.
QString app_support_folder();

// A JSON object in one file, replaced atomically (QSaveFile) on every write.
// Writes run one at a time on a worker thread of their own.
class AppPreferenceStore : public PreferenceStore {
 public:
  // Default file: app_support_folder() + "/app_preferences.json".
  AppPreferenceStore();
  explicit AppPreferenceStore(QString path);
  ~AppPreferenceStore() override;

  void load(Done done) override;
  std::optional<Json> get(const std::string& key) const override;
  std::vector<std::string> keys() const override;
  void set(const std::string& key, Json value, Done done) override;
  void remove(const std::string& key, Done done) override;

  const QString& path() const { return path_; }

 private:
  void ensure_loaded() const;
  void persist(Done done);

  QString path_;
  mutable bool loaded_ = false;
  mutable bool load_ok_ = true;
  mutable Json values_ = Json::object();
  std::unique_ptr<QThreadPool> writer_;
};

}  // namespace quillon::ui
