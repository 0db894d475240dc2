// The UI's snapshot repository over the program's own main channel: the
// host's channel object on a host thread, the real engine on a seeded
// database, and the UI end of the same messenger, as the `app` has it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/ui/app_channel_harness.h"
#include "tests/ui/seeded_database.h"
#include "ui/platform/device_contact_names.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using uikit::testing::wait_until;

class ChannelSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "channel-snapshot";
    std::filesystem::create_directories(folder);
    const std::string db = (folder / "quillon-v2.sqlite3").string();
    testing::seed_snapshot_database(db);
    harness_ = std::make_unique<testing::AppChannelHarness>(db);
  }
  void TearDown() override {
    repository_.reset();
    harness_.reset();
  }

  std::unique_ptr<testing::AppChannelHarness> harness_;
  ui::DeviceContactNames names_;
  std::unique_ptr<ui::NativeUiSnapshotRepository> repository_;
};

TEST_F(ChannelSnapshotTest, EveryRecordOfTheSeededDatabaseDecodes) {
  repository_ = std::make_unique<ui::NativeUiSnapshotRepository>(harness_->startup(), names_);
  // The first reads may come before the engine exists: the repository
  // retries the empty replies until the snapshot is there.
  struct Read {
    const char* name;
    void (ui::NativeUiSnapshotRepository::*read)(ui::Callback<ui::UiSnapshot>);
    bool images;
  } reads[] = {
      {"snapshot", &ui::NativeUiSnapshotRepository::snapshot, true},
      {"metadata", &ui::NativeUiSnapshotRepository::metadata_snapshot, false},
      {"history", &ui::NativeUiSnapshotRepository::history_snapshot, false},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    std::optional<ui::Outcome<ui::UiSnapshot>> outcome;
    (repository_.get()->*r.read)([&](const ui::Outcome<ui::UiSnapshot>& o) { outcome = o; });
    ASSERT_TRUE(wait_until([&] { return outcome.has_value(); }, 120000));
    ASSERT_TRUE(outcome->ok()) << outcome->error().message;
    ui::RecentIds ids = repository_->recent_ids();
    testing::expect_seeded_snapshot(outcome->value(), ids, r.images, r.name);
  }
}

}  // namespace
}  // namespace quillon
