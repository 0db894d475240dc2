#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/async.h"
#include "ui/platform/device_contact_names.h"
#include "uikit/channel.h"

namespace quillon::ui {

// The failure texts callers may compare against.
inline constexpr char kAccountStorageUnavailable[] = "Account storage is unavailable.";
inline constexpr char kUnableToReadSavedAccounts[] = "Unable to read saved accounts.";

struct SnapshotRepositoryOptions {
  int attempts = 30;
  std::chrono::milliseconds retry_delay{100};
  // Longer snapshot texts are parsed on a worker thread.
  size_t worker_parse_threshold = 262144;
  // Called on the thread that parses each snapshot text (for tests).
  std::function<void(std::thread::id)> on_parse;
};

// The UI's gateway to the data the native program keeps: reads the UI
// snapshot over the main channel (three cached variants), announces changes
// and carries writes. GUI thread only. Callbacks run later on the GUI thread.
class NativeUiSnapshotRepository : public QObject {
  Q_OBJECT

 public:
  NativeUiSnapshotRepository(uikit::UiChannel& channel, DeviceContactNames& device_names,
                             SnapshotRepositoryOptions options = {});
  ~NativeUiSnapshotRepository() override;

  // With pictures and contact names for recents; cached.
  void snapshot(Callback<UiSnapshot> done);
  // Without pictures or name lookup; cached.
  void metadata_snapshot(Callback<UiSnapshot> done);
  // With pictures, without name lookup; cached.
  void directory_snapshot(Callback<UiSnapshot> done);
  // Without pictures, with name lookup; never cached.
  void history_snapshot(Callback<UiSnapshot> done);
  // The preferences of the metadata snapshot.
  void load_preferences(Callback<AppPreferences> done);

  // Drops the three cached requests and emits snapshotUpdated() later.
  void invalidate();

  void save(const ContactDraft& draft, Callback<int64_t> done);
  void save_group(const std::string& name, int64_t id, Callback<int64_t> done);
  void delete_contact(int64_t id, Callback<Done> done);
  // Ends a contact file import in one write: the contacts saved under
  // import identifiers beginning with `import_prefix` become contacts of
  // their own, and those of `replaced` are deleted.
  void finish_contact_import(const std::string& import_prefix, const std::vector<int64_t>& replaced,
                             Callback<Done> done);
  void delete_group(int64_t id, Callback<Done> done);
  // Deletes every call-history row merged into the grouped row.
  void delete_recent_call(int64_t grouped_id, Callback<Done> done);
  void set_active_account(int64_t id, Callback<Done> done);
  void delete_account(int64_t id, Callback<Done> done);
  void set_account_enabled(int64_t id, bool enabled, Callback<Done> done);
  void save_preferences(const AppPreferences& preferences, Callback<Done> done);
  void load_video_enabled(int64_t account_id, Callback<bool> done);
  void load_video_allowed(int64_t account_id, Callback<bool> done);
  // Answers the messaging command's reply object.
  void link_favorite_source(int64_t contact_id, const std::string& expected_name, const std::string& expected_number,
                            const std::string& favorite_source, Callback<Json> done);

  const RecentIds& recent_ids() const { return recent_ids_; }

  // The parse of one snapshot text: JSON, with each contact's "imageHex"
  // replaced by "imageBytes" (binary, or null without a picture). Throws
  // nlohmann::json::exception on malformed JSON or a bad "imageHex" type.
  static Json parse_snapshot(const std::string& text);
  // Two hexadecimal digits per byte, either case; none for empty, odd or
  // non-hexadecimal texts.
  static std::optional<Bytes> decode_image(const std::string& hex);

 signals:
  // After invalidate(), asynchronously.
  void snapshotUpdated();
  // After account changes.
  void accountsChanged();

 private:
  struct Load;
  using SnapshotRequest = std::shared_ptr<Request<UiSnapshot>>;

  void cached(SnapshotRequest& slot, bool images, bool names, Callback<UiSnapshot> done);
  SnapshotRequest start_load(bool images, bool names);
  void attempt(std::shared_ptr<Load> load);
  void retry(std::shared_ptr<Load> load);
  void parsed(std::shared_ptr<Load> load, Json document);
  void finish(std::shared_ptr<Load> load, Json document);

  // One channel call; the reply's value on success, the error otherwise.
  void call(const std::string& method, uikit::Value arguments, std::function<void(const Outcome<uikit::Value>&)> done);
  void write(const std::string& method, uikit::Value arguments, bool accounts, Callback<Done> done);
  void delete_rows(std::shared_ptr<std::vector<int64_t>> rows, size_t next, Callback<Done> done);

  uikit::UiChannel& channel_;
  DeviceContactNames& device_names_;
  SnapshotRepositoryOptions options_;
  SnapshotRequest full_request_;
  SnapshotRequest metadata_request_;
  SnapshotRequest directory_request_;
  RecentIds recent_ids_;
};

// Channel integers as the standard codec writes them: 32 bits when they fit.
uikit::Value channel_int(int64_t value);
// An integer result of either width.
std::optional<int64_t> channel_int_result(const uikit::Value& value);

}  // namespace quillon::ui
