/*
 * Runs the attachment cache against real files in a temporary folder, with the network replaced by
 * a callback the test answers by hand. Most tests call get through the fixture, which records
 * progress and result in a Fetch, then drive the captured download to success, failure or
 * cancellation and look at callbacks and disk. Others lay out their own files to cover naming,
 * pruning and video thumbnails. Answers that are posted need wait_for before the locals their
 * callbacks refer to go out of scope.
 */
#include "ui/messaging/attachments/message_attachment_cache.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

namespace fs = std::filesystem;
using testing::wait_for;

constexpr int64_t kMiB = 1'048'576;

// A downloader that waits for the test to answer it.
struct HeldDownload {
  int calls = 0;
  std::string part;
  std::shared_ptr<TransferCancellation> shared;
  MessageAttachmentCache::Progress progress;
  std::function<void(Status)> done;

  MessageAttachmentCache::Downloader downloader() {
    // Captures this, so the object must outlive the downloads. A second call replaces the
    // callbacks of the first, which can then no longer be answered from here.
    return [this](const std::string& p, std::shared_ptr<TransferCancellation> s, MessageAttachmentCache::Progress pr,
                  std::function<void(Status)> d) {
      ++calls;
      part = p;
      shared = std::move(s);
      progress = std::move(pr);
      done = std::move(d);
    };
  }
  // Needs a started download, since both callbacks are empty before one. The part file must be
  // written before done, when the cache takes it over.
  void write_and_finish(const std::string& content) {
    std::ofstream(part, std::ios::binary) << content;
    progress(0.5);
    done(Ok{});
  }
};

// The callbacks in get refer to this object, so it must live until its answer has come. An unset
// result means no answer yet, which differs from an answer with an error.
struct Fetch {
  std::vector<double> progress;
  std::optional<Result<std::string>> result;
  std::shared_ptr<TransferCancellation> token = TransferCancellation::make();
};

class MessageAttachmentCacheTest : public ::testing::Test {
 protected:
  std::string root() const { return dir_.filePath("message-media").toStdString(); }

  void get(Fetch& f, const MessageAttachment& a = {"att-1", "photo.jpg", "image/jpeg", 5}) {
    cache_.get("scope-a", a, held_.downloader(), f.token, [&f](double p) { f.progress.push_back(p); },
               [&f](Result<std::string> r) { f.result.emplace(std::move(r)); });
  }

  QTemporaryDir dir_;
  // Built from dir_, so it must stay declared after it; it is then also destroyed before the
  // folder goes.
  MessageAttachmentCache cache_{dir_.filePath("message-media").toStdString()};
  HeldDownload held_;
};

TEST_F(MessageAttachmentCacheTest, AHitSendsNothingAndReportsOnce) {
  const MessageAttachment a{"att-1", "photo.jpg", "image/jpeg", 5};
  const std::string path = cache_.target("scope-a", a);
  std::ofstream(path) << "12345";
  // Ages the copy by a day, so that the check further down can tell that a hit renews the write
  // time.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
  Fetch f;
  get(f, a);
  ASSERT_TRUE(f.result && f.result->ok());
  EXPECT_EQ(f.result->value(), path);
  EXPECT_EQ(held_.calls, 0);
  EXPECT_EQ(f.progress, std::vector<double>{1.0});
  EXPECT_GT(fs::last_write_time(path), fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Another length is fetched again; a size of 0 takes any non-empty copy.
  Fetch other;
  get(other, {"att-1", "photo.jpg", "image/jpeg", 6});
  EXPECT_EQ(held_.calls, 1);
  std::ofstream(cache_.target("scope-a", {"att-1", "photo.jpg", "image/jpeg", 0})) << "x";
  Fetch unknown;
  get(unknown, {"att-1", "photo.jpg", "image/jpeg", 0});
  ASSERT_TRUE(unknown.result && unknown.result->ok());
}

TEST_F(MessageAttachmentCacheTest, TwoCallersShareOneDownload) {
  Fetch a, b;
  get(a);
  get(b);
  EXPECT_EQ(held_.calls, 1);
  held_.write_and_finish("12345");
  ASSERT_TRUE(a.result && a.result->ok() && b.result && b.result->ok());
  EXPECT_EQ(a.result->value(), b.result->value());
  // 0.5 is passed on from the downloader; the closing 1.0 comes from the cache, as
  // write_and_finish does not report it.
  EXPECT_EQ(a.progress, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(b.progress, a.progress);
  EXPECT_FALSE(fs::exists(held_.part));
}

TEST_F(MessageAttachmentCacheTest, OneCancelLeavesTheOtherTwoAbortIt) {
  Fetch a, b;
  get(a);
  get(b);
  a.token->cancel();
  ASSERT_TRUE(wait_for([&] { return a.result.has_value(); }));
  EXPECT_TRUE(is_transfer_cancelled(a.result->error()));
  // b still listens, so the shared token stays live although a has already been answered.
  EXPECT_FALSE(held_.shared->cancelled());
  held_.write_and_finish("12345");
  ASSERT_TRUE(b.result && b.result->ok());

  Fetch c, d;
  get(c, {"att-2", "x.pdf", "application/pdf", 3});
  get(d, {"att-2", "x.pdf", "application/pdf", 3});
  c.token->cancel();
  d.token->cancel();
  // With c and d both gone no listener is left, and that cancels the shared token at once.
  EXPECT_TRUE(held_.shared->cancelled());
  // Their answers are posted: wait, or they land on callers gone by then.
  ASSERT_TRUE(wait_for([&] { return c.result && d.result; }));
  // A caller arriving during the teardown waits, then starts afresh.
  Fetch e;
  get(e, {"att-2", "x.pdf", "application/pdf", 3});
  // One call for att-1 and one for att-2: e is held back while the aborted download has not yet
  // reported its end.
  EXPECT_EQ(held_.calls, 2);
  held_.done(transfer_cancelled_error());
  EXPECT_EQ(held_.calls, 3);
  held_.write_and_finish("abc");
  ASSERT_TRUE(e.result && e.result->ok());
}

TEST_F(MessageAttachmentCacheTest, AFailureLeavesNoPartAndIsRetried) {
  Fetch a;
  get(a);
  // Two of the five bytes, as a broken transfer would leave them; the cache has to remove them on
  // the error.
  std::ofstream(held_.part) << "12";
  held_.done(AppError::of(AppError::Kind::kFormat, "Attachment download was incomplete."));
  ASSERT_TRUE(a.result && !a.result->ok());
  EXPECT_EQ(a.result->error().message, "Attachment download was incomplete.");
  EXPECT_FALSE(fs::exists(held_.part));
  Fetch again;
  get(again);
  EXPECT_EQ(held_.calls, 2);
}

TEST(MessageAttachmentCacheNames, SafeOnEveryFileSystem) {
  std::string euros;
  for (int i = 0; i < 255; ++i) euros += "\xE2\x82\xAC";
  // Device names are refused with or without an extension, and "..", or blanks alone, become
  // "attachment". The NUL case passes its length of 9, since the literal would otherwise end at
  // the NUL. The long name keeps its extension: 237 less 4 bytes for ".png" leaves 233, which
  // holds 77 whole three-byte characters, so 231 + 4 = 235 bytes.
  struct Case {
    std::string name;
    std::string safe;
  } const kCases[] = {
      {"AUX.txt", "attachment"},
      {"..", "attachment"},
      {"   ", "attachment"},
      {"com1", "attachment"},
      {"a<b>.txt.", "a_b_.txt"},
      {std::string("a\0b/c.png", 9), "a_b_c.png"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {euros + ".png", [&] { return euros.substr(0, 231) + ".png"; }()},
  };
  for (const auto& c : kCases) EXPECT_EQ(MessageAttachmentCache::safeFileName(c.name), c.safe) << c.name;
}

TEST(MessageAttachmentCacheNames, LongNamesLandInTheirFolder) {
  QTemporaryDir dir;
  MessageAttachmentCache cache(dir.path().toStdString());
  std::string euros;
  for (int i = 0; i < 255; ++i) euros += "\xE2\x82\xAC";
  const std::string path = cache.target("s", {"id", euros + ".mp4", "video/mp4", 9});
  EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(dir.path().toStdString()));
  // The thumbnail's part file still fits in one name.
  std::ofstream(path + ".thumb-v3.part.jpg") << "x";
  // The suffix takes 18 bytes: 235 + 18 = 253 here, and 237 + 18 = 255 for the longest name
  // allowed.
  EXPECT_TRUE(fs::exists(path + ".thumb-v3.part.jpg"));
  EXPECT_NE(cache.target("s", {"id", "a", "video/mp4", 9}), cache.target("t", {"id", "a", "video/mp4", 9}));
}

// Sparse files of the given MiB, oldest first.
void fill(const std::string& root, const std::vector<int>& sizes_mib) {
  const auto now = fs::file_time_type::clock::now();
  for (size_t i = 0; i < sizes_mib.size(); ++i) {
    const fs::path folder = fs::path(root) / ("old-" + std::to_string(i));
    fs::create_directories(folder);
    const fs::path file = folder / "f.bin";
    std::ofstream(file).close();
    fs::resize_file(file, static_cast<uintmax_t>(sizes_mib[i]) * kMiB);
    // File 0 is 100 hours old, file 1 is 99, and so on, which fixes the order of deletion.
    fs::last_write_time(file, now - std::chrono::hours(100 - i));
  }
}

TEST_F(MessageAttachmentCacheTest, PrunesOldestToTheBudgetSparingWorkInFlight) {
  fill(root(), {50, 50, 50, 50, 50, 49});  // 299 MiB
  // A download in flight whose folder holds an old copy: spared.
  Fetch busy;
  get(busy, {"att-9", "busy.bin", "application/octet-stream", 1});
  const std::string busy_target = cache_.target("scope-a", {"att-9", "busy.bin", "application/octet-stream", 1});
  std::ofstream(busy_target).close();
  // At 200 hours this is older than old-0, so it would be the first to go if the download in
  // flight did not protect it.
  fs::last_write_time(busy_target, fs::file_time_type::clock::now() - std::chrono::hours(200));
  fs::resize_file(busy_target, 0);
  const fs::path fresh = fs::path(root()) / "new" / "f.bin";
  fs::create_directories(fresh.parent_path());
  std::ofstream(fresh).close();
  fs::resize_file(fresh, kMiB);  // 300 MiB in all
  cache_.prune(fresh.string());
  EXPECT_FALSE(fs::exists(fs::path(root()) / "old-0" / "f.bin"));
  // 300 MiB is over the budget of 256; without old-0 there are 250 left, so pruning stops before
  // old-1.
  EXPECT_TRUE(fs::exists(fs::path(root()) / "old-1" / "f.bin"));
  EXPECT_TRUE(fs::exists(busy_target));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(MessageAttachmentCacheTest, ExactlyTheBudgetDeletesNothing) {
  fill(root(), {100, 100, 55});
  const fs::path fresh = fs::path(root()) / "new" / "f.bin";
  fs::create_directories(fresh.parent_path());
  std::ofstream(fresh).close();
  fs::resize_file(fresh, kMiB);  // 256 MiB = 268,435,456 bytes
  // Counting these 4096 bytes would push the exact 256 MiB over the budget and cost old-0 its
  // file.
  std::ofstream(fs::path(root()) / "old-0" / "f.bin.part") << std::string(4096, 'p');  // never counted
  cache_.prune(fresh.string());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(fs::path(root()) / ("old-" + std::to_string(i)) / "f.bin"));
}

TEST(MessageAttachmentCacheThumbnails, OneGenerationPerVideoAndNoPartLeft) {
  QTemporaryDir dir;
  std::atomic<int> runs = 0;
  MessageAttachmentCache cache(dir.path().toStdString(), [&](const std::string& video, const std::string& target) {
    ++runs;
    if (video.find("bad") != std::string::npos) {
      std::ofstream(target) << "half";
      return false;
    }
    std::ofstream(target) << "jpeg";
    return true;
  });
  const std::string video = dir.filePath("v.mp4").toStdString();
  // The outer optional tells whether the callback ran, the inner one whether there is a thumbnail.
  std::optional<std::optional<std::string>> first, second, bad;
  cache.videoThumbnail(video, [&](std::optional<std::string> p) { first = p; });
  cache.videoThumbnail(video, [&](std::optional<std::string> p) { second = p; });
  ASSERT_TRUE(wait_for([&] { return first && second; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(*first, video + ".thumb-v3.jpg");
  EXPECT_EQ(*second, *first);
  const std::string bad_video = dir.filePath("bad.mp4").toStdString();
  cache.videoThumbnail(bad_video, [&](std::optional<std::string> p) { bad = p; });
  ASSERT_TRUE(wait_for([&] { return bad.has_value(); }));
  EXPECT_FALSE(*bad);
  EXPECT_FALSE(fs::exists(bad_video + ".thumb-v3.part.jpg"));
  // A stored thumbnail is reused without a run.
  std::optional<std::optional<std::string>> again;
  cache.videoThumbnail(video, [&](std::optional<std::string> p) { again = p; });
  // Checked without waiting: a stored thumbnail is answered within the call.
  EXPECT_TRUE(again && *again);
  // One run for the good video and one for the bad one; the repeat added none.
  EXPECT_EQ(runs, 2);
}

TEST(MessageAttachmentCacheThumbnails, GenerationsNeverOverlapAcrossCaches) {
  QTemporaryDir dir;
  std::atomic<int> running = 0, most = 0, runs = 0;
  const auto generator = [&](const std::string&, const std::string& target) {
    // Keeps the highest number of runs seen at one time; 1 means that none overlapped.
    most = std::max(most.load(), ++running);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(target) << "jpeg";
    --running;
    ++runs;
    return true;
  };
  MessageAttachmentCache one(dir.filePath("a").toStdString(), generator);
  MessageAttachmentCache two(dir.filePath("b").toStdString(), generator);
  int answered = 0;
  for (int i = 0; i < 3; ++i) {
    // Six different videos, so no request can join another's run, and an answer without a
    // thumbnail adds nothing to the count.
    one.videoThumbnail(dir.filePath(QString("one-%1.mp4").arg(i)).toStdString(), [&](auto p) { answered += p.has_value(); });
    two.videoThumbnail(dir.filePath(QString("two-%1.mp4").arg(i)).toStdString(), [&](auto p) { answered += p.has_value(); });
  }
  ASSERT_TRUE(wait_for([&] { return answered == 6; }));
  EXPECT_EQ(runs, 6);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace quillon::ui
