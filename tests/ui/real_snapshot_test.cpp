/*
 * Fills a database on disk, lets the engine turn it into snapshot text, and decodes that text with
 * the UI's own parser. A field that the two sides name or type differently fails here.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/ui_snapshot.h"
#include "tests/ui/seeded_database.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon {
namespace {

// Every table the snapshot reads holds at least one row.
class RealSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "real-snapshot";
    std::filesystem::create_directories(folder);
    db_ = (folder / "quillon-v2.sqlite3").string();
    testing::seed_snapshot_database(db_);
  }

  std::string db_;
};

TEST_F(RealSnapshotTest, EveryRecordDecodes) {
  // Without images the engine must still produce a snapshot that decodes, only with Ada's picture
  // unset.
  for (bool images : {true, false}) {
    std::string text, error;
    ASSERT_TRUE(engine::load_ui_snapshot(db_, text, error, images)) << error;
    const ui::Json document = ui::NativeUiSnapshotRepository::parse_snapshot(text);
    ui::UiSnapshot s;
    ui::RecentIds ids;
    ASSERT_TRUE(ui::decode_ui_snapshot(document, s, error, &ids)) << error << "\n" << text;

    testing::expect_seeded_snapshot(s, ids, images, text);
  }
}

}  // namespace
}  // namespace quillon
