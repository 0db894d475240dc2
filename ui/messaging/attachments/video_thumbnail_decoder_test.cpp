#include "ui/messaging/attachments/video_thumbnail_decoder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quillon::ui {
namespace {

namespace fs = std::filesystem;

// Clips are made here with the ffmpeg tool: never stored samples.
bool ffmpeg(const QStringList& args) {
  QStringList all{"-v", "error", "-y", "-nostdin"};
  all << args;
  return QProcess::execute("ffmpeg", all) == 0;
}

// One second of a 320 x 240 picture, red above and blue below.
QString two_colour_clip(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  return ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=320x240:d=1:r=10,drawbox=x=0:y=0:w=320:h=120:color=red:t=fill",
                 "-c:v", "mpeg4", path})
             ? path
             : QString();
}

int frame_folders(const fs::path& folder) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind("thumbnail-frame-", 0) == 0) ++count;
  }
  return count;
}

bool reddish(QRgb c) { return qRed(c) > 180 && qBlue(c) < 80; }

TEST(VideoThumbnailDecoder, FirstFrameUprightAtFiveHundredPixelsWide) {
  QTemporaryDir dir;
  const QString plain = two_colour_clip(dir, "plain.mp4");
  ASSERT_FALSE(plain.isEmpty());
  // The rotation tag becomes the stream's display matrix.
  const QString turned = dir.filePath("turned.mp4");
  ASSERT_TRUE(ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
  struct Case {
    QString video;
    int height;
    QPoint red, blue;
  } const kCases[] = {
      {plain, 375, {250, 40}, {250, 330}},
      // Shown as players show it: turned a quarter anticlockwise, red on the left.
      {turned, 667, {40, 333}, {460, 333}},
  };
  for (const auto& c : kCases) {
    const std::string target = dir.filePath("thumb.jpg").toStdString();
    fs::remove(target);
    ASSERT_TRUE(VideoThumbnailDecoder::generate(c.video.toStdString(), target)) << c.video.toStdString();
    QImage thumb(QString::fromStdString(target), "JPEG");
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.width(), 500);
    EXPECT_NEAR(thumb.height(), c.height, 1) << c.video.toStdString();
    EXPECT_TRUE(reddish(thumb.pixel(c.red))) << QColor(thumb.pixel(c.red)).name().toStdString();
    EXPECT_FALSE(reddish(thumb.pixel(c.blue)));
    EXPECT_EQ(frame_folders(dir.path().toStdString()), 0);
  }
}

TEST(VideoThumbnailDecoder, NoVideoGivesFalseAndLeavesNoFrameFolder) {
  QTemporaryDir dir;
  const QString clip = two_colour_clip(dir, "clip.mp4");
  ASSERT_FALSE(clip.isEmpty());
  const QString audio = dir.filePath("tone.m4a");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", audio}));
  // The index sits at the end of the file: the first half is no video.
  const QString truncated = dir.filePath("truncated.mp4");
  fs::copy_file(clip.toStdString(), truncated.toStdString());
  fs::resize_file(truncated.toStdString(), fs::file_size(clip.toStdString()) / 2);
  const QString text = dir.filePath("notes.mp4");
  std::ofstream(text.toStdString()) << "not a video at all";
  struct Case {
    QString video;
    VideoThumbnailDecoder::Limits limits;
  } const kCases[] = {
      {audio, {}},
      {truncated, {}},
      {text, {}},
      {dir.filePath("missing.mp4"), {}},
      // A probe that runs out of time (scaled down from its 8 s).
      {clip, {std::chrono::milliseconds(0), std::chrono::milliseconds(10000)}},
  };
  for (const auto& c : kCases) {
    const std::string target = dir.filePath("thumb.jpg").toStdString();
    EXPECT_FALSE(VideoThumbnailDecoder::generateWithin(c.video.toStdString(), target, c.limits))
        << c.video.toStdString();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(frame_folders(dir.path().toStdString()), 0);
  }
}

TEST(VideoThumbnailDecoder, TwoRequestsTogetherRunOneAfterTheOther) {
  QTemporaryDir dir;
  const QString clip = two_colour_clip(dir, "clip.mp4");
  ASSERT_FALSE(clip.isEmpty());
  // Each generation keeps one frame folder beside its target while it runs:
  // one after the other, there is never a second.
  std::atomic<bool> done = false;
  std::atomic<int> most = 0;
  std::thread watch([&] {
    while (!done) most = std::max(most.load(), frame_folders(dir.path().toStdString()));
  });
  bool results[2] = {false, false};
  std::thread a([&] { results[0] = VideoThumbnailDecoder::generate(clip.toStdString(), dir.filePath("a.jpg").toStdString()); });
  std::thread b([&] { results[1] = VideoThumbnailDecoder::generate(clip.toStdString(), dir.filePath("b.jpg").toStdString()); });
  a.join();
  b.join();
  done = true;
  watch.join();
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_LE(most.load(), 1);
  EXPECT_EQ(frame_folders(dir.path().toStdString()), 0);
}

}  // namespace
}  // namespace quillon::ui
