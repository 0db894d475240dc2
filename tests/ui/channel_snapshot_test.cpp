// The UI's snapshot repository over the program's own main channel: the
// host's channel object on a host thread, the real engine on a seeded
// database, and the UI end of the same messenger, as the `app` has it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/core/bootstrap.h"
#include "host/app_channel.h"
#include "tests/ui/seeded_database.h"
#include "ui/platform/device_contact_names.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/channel.h"
#include "uikit/endpoint.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using uikit::testing::HostThread;
using uikit::testing::wait_until;

class ChannelSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "channel-snapshot";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    testing::seed_snapshot_database(db_);
    messenger_ = uikit::Messenger::create();
    ui_end_ = std::make_unique<uikit::UiEnd>(messenger_);
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      host::HostServices services = host::default_host_services();
      channel_ = std::make_unique<host::AppChannel>(
          *native_, &links_, &window_, std::move(services),
          [this](engine::BootstrapHost& boot) {
            const std::string none;
            engine::run_engine_bootstrap(boot, &none, &db_);
          },
          host::AppChannel::Options{});
    });
    startup_ = std::make_unique<uikit::UiChannel>(*ui_end_, uikit::kStartupChannel);
  }
  void TearDown() override {
    repository_.reset();
    startup_.reset();
    host_.run([&] {
      channel_.reset();
      native_.reset();
    });
    ui_end_.reset();
  }

  std::string db_;
  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<uikit::UiEnd> ui_end_;
  std::unique_ptr<uikit::UiChannel> startup_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<host::AppChannel> channel_;
  host::LaunchLinkQueues links_;
  host::WindowState window_;
  ui::DeviceContactNames names_;
  std::unique_ptr<ui::NativeUiSnapshotRepository> repository_;
};

TEST_F(ChannelSnapshotTest, EveryRecordOfTheSeededDatabaseDecodes) {
  repository_ = std::make_unique<ui::NativeUiSnapshotRepository>(*startup_, names_);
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
