#include "engines/media/recordings/call_recordings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> segment_bytes(uint32_t rate, size_t frames, uint8_t fill) {
  std::vector<uint8_t> w(44 + frames * 4, fill);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    w[at] = static_cast<uint8_t>(v);
    w[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(w.data(), "RIFF", 4);
  put32(4, static_cast<uint32_t>(36 + frames * 4));
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, rate);
  put32(28, rate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(w.data() + 36, "data", 4);
  put32(40, static_cast<uint32_t>(frames * 4));
  return w;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> combined_files(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind("combined-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

// A database file as the program keeps it, with imported CallDetail rows.
class CallRecordingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open((dir_.path() / "app.db").string().c_str(), &db_), SQLITE_OK);
    exec("CREATE TABLE CallRecordings (Id INTEGER PRIMARY KEY AUTOINCREMENT, CallSummaryId INTEGER, "
         "CallId TEXT NOT NULL DEFAULT '', Path TEXT NOT NULL UNIQUE);"
         "CREATE TABLE CallDetail (Id INTEGER PRIMARY KEY AUTOINCREMENT, CallSummaryId INTEGER NOT NULL, "
         "recordFile INTEGER, recordFileName TEXT);");
    recordings_ = dir_.path() / "recordings";
    fs::create_directories(recordings_);
  }
  void TearDown() override { sqlite3_close(db_); }
  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  void add_recording(int64_t id, const std::string& path) {
    exec("INSERT INTO CallRecordings (CallSummaryId, Path) VALUES (" + std::to_string(id) + ", '" + path + "')");
  }
  void add_detail(int64_t id, const std::string& path, int flag = 1) {
    exec("INSERT INTO CallDetail (CallSummaryId, recordFile, recordFileName) VALUES (" + std::to_string(id) + ", " +
         std::to_string(flag) + ", '" + path + "')");
  }
  std::string segment(const std::string& name, uint32_t rate = 8000, size_t frames = 100, uint8_t fill = 1) {
    const fs::path p = recordings_ / name;
    write_bytes(p, segment_bytes(rate, frames, fill));
    return p.string();
  }

  quillon::testing::TempDir dir_{"quillon-recordings"};
  sqlite3* db_ = nullptr;
  fs::path recordings_;
};

TEST_F(CallRecordingsTest, ListsRepairsAndDropsFilesWithoutAudio) {
  const std::string moved = segment("moved.wav");
  add_recording(1, "/no/such/folder/moved.wav");           // folder moved: found beside the database
  add_recording(1, segment("header-only.wav", 8000, 0));   // 44 bytes: no audio
  add_recording(1, (recordings_ / "missing.wav").string());
  exec("INSERT INTO CallRecordings (CallSummaryId, Path) VALUES (1, '')");
  add_detail(1, moved);  // the same file again: listed once
  add_detail(1, segment("not-flagged.wav"), 0);
  add_recording(2, segment("other-call.wav"));
  EXPECT_EQ(list_call_recordings(db_, 1), std::vector<std::string>{moved});
  EXPECT_TRUE(combined_files(recordings_).empty());  // one segment is not joined
  EXPECT_EQ(list_call_recordings(db_, 3), std::vector<std::string>{});
}

TEST_F(CallRecordingsTest, JoinsSegmentsOnceAndAgainWhenOneChanges) {
  const std::string a = segment("a.wav", 8000, 100, 1);
  const std::string b = segment("b.wav", 8000, 50, 2);
  add_recording(5, a);
  add_recording(5, b);
  const std::vector<std::string> first = list_call_recordings(db_, 5);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(fs::path(first[0]).parent_path(), recordings_);
  const std::vector<uint8_t> joined = read_bytes(first[0]);
  std::vector<uint8_t> expected = segment_bytes(8000, 150, 0);
  std::fill(expected.begin() + 44, expected.begin() + 44 + 400, 1);
  std::fill(expected.begin() + 44 + 400, expected.end(), 2);
  EXPECT_EQ(joined, expected);

  // Reused while no segment changes: the file is not written again.
  const auto written = fs::last_write_time(first[0]);
  EXPECT_EQ(list_call_recordings(db_, 5), first);
  EXPECT_EQ(fs::last_write_time(first[0]), written);
  EXPECT_EQ(combined_files(recordings_).size(), 1u);

  // A new last-write time of a segment names a new combined file.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(3));
  const std::vector<std::string> second = list_call_recordings(db_, 5);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_FALSE(fs::exists(second[0] + ".tmp"));
}

TEST_F(CallRecordingsTest, SegmentsThatDoNotJoinAreListedApart) {
  struct Case {
    const char* name;
    std::function<std::string()> second;
  } cases[] = {
      {"mixed rates", [&] { return segment("wide.wav", 16000); }},
      {"cut short",
       [&] {
         std::vector<uint8_t> w = segment_bytes(8000, 100, 1);
         for (int i = 0; i < 4; ++i) w.pop_back();
         write_bytes(recordings_ / "short.wav", w);
         return (recordings_ / "short.wav").string();
       }},
      {"mono",
       [&] {
         std::vector<uint8_t> w = segment_bytes(8000, 100, 1);
         w[22] = 1;
         write_bytes(recordings_ / "mono.wav", w);
         return (recordings_ / "mono.wav").string();
       }},
  };
  int64_t id = 10;
  for (const Case& k : cases) {
    const std::string first = segment("first" + std::to_string(id) + ".wav");
    const std::string second = k.second();
    add_recording(id, first);
    add_recording(id, second);
    EXPECT_EQ(list_call_recordings(db_, id), (std::vector<std::string>{first, second})) << k.name;
    EXPECT_TRUE(combined_files(recordings_).empty()) << k.name;
    ++id;
  }
}

// Stored paths are imported text: the combined file goes only to the
// recordings folder, never to a segment's folder.
TEST_F(CallRecordingsTest, CombinedFileStaysInTheRecordingsFolder) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  write_bytes(elsewhere / "x.wav", segment_bytes(8000, 10, 3));
  write_bytes(elsewhere / "y.wav", segment_bytes(8000, 10, 4));
  add_recording(20, (elsewhere / "x.wav").string());
  add_recording(20, (elsewhere / "y.wav").string());
  const std::vector<std::string> list = list_call_recordings(db_, 20);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(fs::path(list[0]).parent_path(), recordings_);
  EXPECT_TRUE(combined_files(elsewhere).empty());
  EXPECT_EQ(combine_call_recordings({}, recordings_.string()), "");
  EXPECT_EQ(combine_call_recordings({"/only/one"}, recordings_.string()), "/only/one");
}

TEST_F(CallRecordingsTest, ADatabaseWithoutTheImportedTableStillListsRecordings) {
  exec("DROP TABLE CallDetail");
  const std::string a = segment("solo.wav");
  add_recording(30, a);
  EXPECT_EQ(list_call_recordings(db_, 30), std::vector<std::string>{a});
}

}  // namespace
}  // namespace quillon::media
