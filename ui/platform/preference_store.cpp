/*
 * Holds the preferences as one JSON object in memory and writes the whole object to its file after
 * every change. The file is read on first use, whichever method comes first. Changes apply on the
 * calling thread, then a snapshot goes to a single worker, which posts the outcome back to the UI.
 */
#include "ui/platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include "ui/platform/async.h"

namespace quillon::ui {

std::optional<std::string> PreferenceStore::get_string(const std::string& key) const {
  std::optional<Json> value = get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

QString app_support_folder() {
  const QString appdata = qEnvironmentVariable("APPDATA");
  if (!appdata.isEmpty()) return appdata + "/Quillon";
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quillon";
}

AppPreferenceStore::AppPreferenceStore() : AppPreferenceStore(app_support_folder() + "/app_preferences.json") {}

AppPreferenceStore::AppPreferenceStore(QString path) : path_(std::move(path)), writer_(std::make_unique<QThreadPool>()) {
  // With more than one thread an older snapshot could finish last and overwrite a newer one.
  writer_->setMaxThreadCount(1);
}

// Waits for queued writes, so changes made just before destruction still reach the file.
AppPreferenceStore::~AppPreferenceStore() { writer_->waitForDone(); }

void AppPreferenceStore::ensure_loaded() const {
  if (loaded_) return;
  // Set before reading, so a failed load is not tried again. A missing file counts as a
  // successful, empty load.
  loaded_ = true;
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    load_ok_ = false;
    return;
  }
  const QByteArray bytes = file.readAll();
  // Parsing without exceptions gives a discarded value for malformed text, which fails the object
  // test below, as valid JSON of another type does.
  Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
  } else {
    load_ok_ = false;  // an unreadable file is replaced by the next write
  }
}

void AppPreferenceStore::load(Done done) {
  ensure_loaded();
  if (done) post_to_ui([done = std::move(done), ok = load_ok_] { done(ok); });
}

std::optional<PreferenceStore::Json> AppPreferenceStore::get(const std::string& key) const {
  ensure_loaded();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> AppPreferenceStore::keys() const {
  ensure_loaded();
  std::vector<std::string> out;
  for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
  return out;
}

void AppPreferenceStore::set(const std::string& key, Json value, Done done) {
  ensure_loaded();
  values_[key] = std::move(value);
  persist(std::move(done));
}

void AppPreferenceStore::remove(const std::string& key, Done done) {
  ensure_loaded();
  values_.erase(key);
  persist(std::move(done));
}

void AppPreferenceStore::persist(Done done) {
  // Serialised on the caller's thread, so the worker never touches the live values.
  const std::string text = values_.dump(2);
  const QString path = path_;
  writer_->start([text, path, done = std::move(done)] {
    bool ok = QDir().mkpath(QFileInfo(path).absolutePath());
    if (ok) {
      // The target is replaced only on commit; a failed or short write leaves the previous file in
      // place.
      QSaveFile file(path);
      ok = file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           file.commit();
    }
    if (done) post_to_ui([done, ok] { done(ok); });
  });
}

}  // namespace quillon::ui
