/*
 * Makes a JPEG thumbnail from the first decodable frame of a video, using libav to read it and Qt
 * to turn and save it. A call takes a process-wide lock, creates a scratch folder beside the
 * target, decodes one frame, saves it there, reads it back, turns it upright and writes the
 * target. Probing and decoding each have a time limit, which libav checks through a callback.
 * Failures on the way end in false, and the scratch folder is removed by a destructor.
 */
#include "ui/messaging/attachments/video_thumbnail_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <QImage>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace quillon::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Read by libav's interrupt callback: a blocked open, probe or read gives up
// once the current pass's time is over.
struct Deadline {
  Clock::time_point at;
};

// Returning 1 tells libav to abandon the blocking call. The opaque pointer is the Deadline in
// first_frame, so moving its time there takes effect at once.
int interrupted(void* opaque) { return Clock::now() > static_cast<Deadline*>(opaque)->at ? 1 : 0; }

struct Frame {
  QImage image;
  int rotation = 0;  // clockwise degrees, 0 to 359
};

// Owns the libav objects of one decode. The free functions accept pointers that are still null, so
// first_frame can return at any stage and leave the release to the destructor.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// The display matrix holds a counter-clockwise angle; the picture is turned
// back by it, as players show it.
int clockwise_rotation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit integers, 36 bytes; shorter side data is treated as no rotation.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(ccw)) return 0;
  // The sign is flipped and the angle brought into 0 to 359. A counter-clockwise 90 becomes -90
  // and then 270, while -90 becomes 90.
  const long degrees = std::lround(-ccw) % 360;
  return static_cast<int>(degrees < 0 ? degrees + 360 : degrees);
}

// The frame in its display shape, scaled in one step to the size the
// thumbnail needs once turned upright, so a huge video never makes a huge image.
QImage to_image(const AVFrame* frame, AVRational aspect, int rotation) {
  double shown_width = frame->width;
  // Pixels need not be square: a 1440-wide frame with a 4:3 pixel aspect is shown 1920 wide. An
  // unknown aspect leaves the width as it is.
  if (aspect.num > 0 && aspect.den > 0) shown_width *= av_q2d(aspect);
  const double shown_height = frame->height;
  double factor = 0;
  // After a quarter turn the height becomes the width, so a 1920x1080 frame turned by 90 is scaled
  // until its 1080 side equals kWidth. At other angles the longer side is held to twice kWidth and
  // the frame is not enlarged.
  if (rotation == 0 || rotation == 180) factor = VideoThumbnailDecoder::kWidth / shown_width;
  else if (rotation == 90 || rotation == 270) factor = VideoThumbnailDecoder::kWidth / shown_height;
  else factor = std::min(1.0, 2.0 * VideoThumbnailDecoder::kWidth / std::max(shown_width, shown_height));
  const int width = std::max(1, static_cast<int>(std::lround(shown_width * factor)));
  const int height = std::max(1, static_cast<int>(std::lround(shown_height * factor)));
  // An extreme shape makes no thumbnail rather than a huge one.
  if (width > 4 * VideoThumbnailDecoder::kWidth || height > 4 * VideoThumbnailDecoder::kWidth) return {};
  SwsContext* scale = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                     height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scale) return {};
  QImage image(width, height, QImage::Format_RGB888);
  if (!image.isNull()) {
    // QImage pads its rows to four bytes, so the scaler needs bytesPerLine and not three times the
    // width.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
  }
  sws_freeContext(scale);
  return image;
}

// Probe pass, then frame pass, on one opened input.
std::optional<Frame> first_frame(const std::string& video, const VideoThumbnailDecoder::Limits& limits) {
  // Declared before the input so that it outlives it, since closing the input may still call back
  // into the deadline.
  Deadline deadline{Clock::now() + limits.probe};
  Input in;
  if (!in.packet || !in.frame) return std::nullopt;
  in.format = avformat_alloc_context();
  if (!in.format) return std::nullopt;
  // The context is allocated by hand so that the callback is already in place while the file is
  // being opened.
  in.format->interrupt_callback = {&interrupted, &deadline};
  if (avformat_open_input(&in.format, video.c_str(), nullptr, nullptr) < 0) return std::nullopt;  // frees it
  // The clock is checked beside the return value, so a probe that overran its time ends here even
  // if it reported success.
  if (avformat_find_stream_info(in.format, nullptr) < 0 || interrupted(&deadline)) return std::nullopt;
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0 || !decoder) return std::nullopt;
  AVStream* stream = in.format->streams[index];
  if (stream->codecpar->width < 1) return std::nullopt;
  Frame out;
  out.rotation = clockwise_rotation(stream);

  // Decoding gets a fresh allowance, whatever the probe used up.
  deadline.at = Clock::now() + limits.frame;
  for (unsigned i = 0; i < in.format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) in.format->streams[i]->discard = AVDISCARD_ALL;  // no audio
  }
  in.codec = avcodec_alloc_context3(decoder);
  if (!in.codec || avcodec_parameters_to_context(in.codec, stream->codecpar) < 0) return std::nullopt;
  // With several frame threads a decoder holds back frames before it gives out the first, and only
  // the first is wanted.
  in.codec->thread_count = 1;
  if (avcodec_open2(in.codec, decoder, nullptr) < 0) return std::nullopt;
  bool flushing = false;
  // Each round asks for a frame first and feeds a packet only when the decoder wants more input.
  // One packet may not be enough, so the loop runs until a frame, an error or the deadline.
  while (!interrupted(&deadline)) {
    const int got = avcodec_receive_frame(in.codec, in.frame);
    if (got == 0) {
      const AVRational aspect = av_guess_sample_aspect_ratio(in.format, stream, in.frame);
      out.image = to_image(in.frame, aspect, out.rotation);
      if (out.image.isNull()) return std::nullopt;
      return out;
    }
    // Once flushing has begun there is nothing left to feed, so any answer but a frame ends the
    // search.
    if (got != AVERROR(EAGAIN) || flushing) return std::nullopt;
    const int read = av_read_frame(in.format, in.packet);
    if (read < 0) {
      flushing = true;  // the end: whatever the decoder still holds
      // A null packet puts the decoder into draining, which brings out frames it was still
      // holding, as in a very short video.
      if (avcodec_send_packet(in.codec, nullptr) < 0) return std::nullopt;
      continue;
    }
    const bool ours = in.packet->stream_index == index;
    const int sent = ours ? avcodec_send_packet(in.codec, in.packet) : 0;
    // Packets of other streams are released too, as av_read_frame hands over a reference each
    // time.
    av_packet_unref(in.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> first_jpeg(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Empty files are passed over, and the length test excludes a file named just ".jpg".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0 && entry.is_regular_file(ec) &&
        entry.file_size(ec) > 0) {
      return entry.path();
    }
  }
  return std::nullopt;
}

bool run(const std::string& video, const std::string& target, const VideoThumbnailDecoder::Limits& limits) {
  fs::path parent = fs::path(target).parent_path();
  // A bare file name has no parent path, so the scratch folder goes into the current directory.
  if (parent.empty()) parent = ".";
  std::string pattern = (parent / "thumbnail-frame-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, which is why the pattern is a writable string
  // and is read back as the folder's name.
  if (!mkdtemp(pattern.data())) return false;
  const fs::path folder = pattern;
  // Removes the scratch folder on every return below. The error code keeps remove_all from
  // throwing out of the destructor.
  struct Sweep {
    fs::path folder;
    ~Sweep() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } sweep{folder};

  const std::optional<Frame> frame = first_frame(video, limits);
  if (!frame) return false;
  const std::string frame_file = (folder / "frame.jpg").string();
  if (!frame->image.save(QString::fromStdString(frame_file), "JPEG", VideoThumbnailDecoder::kJpegQuality)) {
    return false;
  }
  const std::optional<fs::path> written = first_jpeg(folder);
  if (!written) return false;
  QImage image(QString::fromStdString(written->string()), "JPEG");
  if (image.isNull()) return false;
  // The saved frame is still unturned, so the turn is applied here, clockwise as QTransform does
  // with positive angles.
  if (frame->rotation != 0) image = image.transformed(QTransform().rotate(frame->rotation));
  // Turning by an odd angle widens the picture to its bounding box, so the width is set once more
  // after the turn.
  image = image.scaledToWidth(VideoThumbnailDecoder::kWidth, Qt::SmoothTransformation);
  // The target is first written here, so an earlier failure leaves an existing file at that path
  // as it was.
  return !image.isNull() && image.save(QString::fromStdString(target), "JPEG", VideoThumbnailDecoder::kJpegQuality);
}

std::mutex& queue() {
  static std::mutex one_at_a_time;
  return one_at_a_time;
}

}  // namespace

bool VideoThumbnailDecoder::generate(const std::string& video, const std::string& target) {
  return generateWithin(video, target, Limits{});
}

bool VideoThumbnailDecoder::generateWithin(const std::string& video, const std::string& target, Limits limits) {
  static std::once_flag quiet;
  // The log level is global to libav in this process, so it is set just once.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
  // Held for the whole run, so one video is decoded at a time. The limits start inside run, so
  // time spent waiting here does not count against them.
  std::lock_guard serial(queue());
  return run(video, target, limits);
}

}  // namespace quillon::ui
