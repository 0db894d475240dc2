#include "engines/media/video/v4l2_camera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "engines/media/audio_device/media_log_lines.h"

namespace quillon::media {
namespace {

struct FakeFormat {
  uint32_t fourcc;
  std::vector<FrameSize> sizes;
  bool emulated = false;  // one of libv4l2's conversions
};

struct FakeDevice {
  std::string path;
  std::string card = "Fake Camera";
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakeFormat> formats;
  int open_errno = 0;
  // The size the device reports once set, when it rounds oddly.
  FrameSize reports{};
};

uint32_t line_bytes(uint32_t fourcc, uint32_t width) { return fourcc == V4L2_PIX_FMT_YUYV ? width * 2 : width; }

// A table of V4L2 devices that answer like drivers do: a format they lack
// becomes their first, a size they lack their nearest. Streaming hands out
// pictures whose luma is the frame number and whose chroma is U 100, V 200.
class FakeV4l2 : public V4l2DeviceOps {
 public:
  explicit FakeV4l2(std::vector<FakeDevice> devices) : devices_(std::move(devices)) {}

  std::vector<std::string> device_paths() override {
    std::vector<std::string> out;
    for (const auto& d : devices_) out.push_back(d.path);
    return out;
  }

  int open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].path != path) continue;
      if (devices_[i].open_errno != 0) {
        errno = devices_[i].open_errno;
        return -1;
      }
      const int fd = next_fd_++;
      Open o;
      o.device = i;
      open_[fd] = std::move(o);
      return fd;
    }
    errno = ENOENT;
    return -1;
  }

  void close(int fd) override {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ++closed_;
  }

  int ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end()) return fail(EBADF);
    Open& o = it->second;
    const FakeDevice& d = devices_[o.device];
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::strncpy(reinterpret_cast<char*>(cap->card), d.card.c_str(), sizeof cap->card - 1);
        cap->capabilities = d.caps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = d.caps;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        if (f->index >= d.formats.size()) return fail(EINVAL);
        f->pixelformat = d.formats[f->index].fourcc;
        f->flags = d.formats[f->index].emulated ? V4L2_FMT_FLAG_EMULATED : 0;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        for (const auto& f : d.formats) {
          if (f.fourcc != e->pixel_format) continue;
          if (e->index >= f.sizes.size()) return fail(EINVAL);
          e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          e->discrete = {static_cast<uint32_t>(f.sizes[e->index].width),
                         static_cast<uint32_t>(f.sizes[e->index].height)};
          return 0;
        }
        return fail(EINVAL);
      }
      case VIDIOC_S_FMT: {
        if (o.streaming) return fail(EBUSY);
        auto& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
        if (d.formats.empty()) return fail(EINVAL);
        const FakeFormat* chosen = &d.formats[0];
        for (const auto& f : d.formats) {
          if (f.fourcc == pix.pixelformat) chosen = &f;
        }
        FrameSize best = chosen->sizes.at(0);
        for (const auto& s : chosen->sizes) {
          const int dist = std::abs(s.width - static_cast<int>(pix.width)) + std::abs(s.height - static_cast<int>(pix.height));
          if (dist < std::abs(best.width - static_cast<int>(pix.width)) + std::abs(best.height - static_cast<int>(pix.height))) best = s;
        }
        if (d.reports.width != 0) best = d.reports;
        o.format = {};
        o.format.pixelformat = chosen->fourcc;
        o.format.width = static_cast<uint32_t>(best.width);
        o.format.height = static_cast<uint32_t>(best.height);
        o.format.bytesperline = line_bytes(chosen->fourcc, o.format.width);
        o.format.sizeimage = o.format.bytesperline * o.format.height * 2;
        pix = o.format;
        ++o.set_formats;
        return 0;
      }
      case VIDIOC_G_FMT:
        static_cast<v4l2_format*>(arg)->fmt.pix = o.format;
        return 0;
      case VIDIOC_S_PARM:
        return 0;
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        r->count = 2;
        o.buffers.assign(2, std::vector<uint8_t>(o.format.sizeimage));
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= o.buffers.size()) return fail(EINVAL);
        b->length = static_cast<uint32_t>(o.buffers[b->index].size());
        b->m.offset = b->index * 4096;
        return 0;
      }
      case VIDIOC_QBUF:
        o.queued.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
      case VIDIOC_DQBUF: {
        if (!o.streaming) return fail(EINVAL);
        if (o.queued.empty()) return fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->index = o.queued.front();
        o.queued.erase(o.queued.begin());
        draw(o, o.buffers[b->index]);
        b->bytesused = static_cast<uint32_t>(o.buffers[b->index].size());
        b->flags = 0;
        return 0;
      }
      case VIDIOC_STREAMON:
        o.streaming = true;
        return 0;
      case VIDIOC_STREAMOFF:
        o.streaming = false;
        return 0;
    }
    return fail(ENOTTY);
  }

  void* map(int fd, size_t, int64_t offset) override {
    std::lock_guard lock(mutex_);
    return open_.at(fd).buffers.at(static_cast<size_t>(offset / 4096)).data();
  }
  void unmap(void*, size_t) override {}

  int wait(int, int wake_fd) override {
    pollfd p{wake_fd, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) return 0;
    return 1;
  }

  int closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  size_t open_count() {
    std::lock_guard lock(mutex_);
    return open_.size();
  }

 private:
  struct Open {
    size_t device = 0;
    v4l2_pix_format format{};
    int set_formats = 0;
    bool streaming = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint32_t> queued;
    uint8_t frame = 0;
  };

  static int fail(int e) {
    errno = e;
    return -1;
  }

  static void draw(Open& o, std::vector<uint8_t>& buffer) {
    const size_t luma = static_cast<size_t>(o.format.bytesperline) * o.format.height;
    std::memset(buffer.data(), ++o.frame, luma);
    const size_t chroma = buffer.size() - luma;
    if (o.format.pixelformat == V4L2_PIX_FMT_NV12) {
      for (size_t i = 0; i < chroma; ++i) buffer[luma + i] = i % 2 == 0 ? 100 : 200;
    } else {
      const size_t plane = (o.format.bytesperline / 2) * ((o.format.height + 1) / 2);
      std::memset(buffer.data() + luma, 100, plane);
      std::memset(buffer.data() + luma + plane, 200, plane);
    }
  }

  std::mutex mutex_;
  std::vector<FakeDevice> devices_;
  std::map<int, Open> open_;
  int next_fd_ = 100;
  int closed_ = 0;
};

constexpr uint32_t kNv12 = V4L2_PIX_FMT_NV12;
constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;
constexpr uint32_t kI420 = V4L2_PIX_FMT_YUV420;

FakeDevice camera(std::vector<FakeFormat> formats, FrameSize reports = {}) {
  FakeDevice d;
  d.path = "/dev/v4l/by-id/usb-Fake-video-index0";
  d.formats = std::move(formats);
  d.reports = reports;
  return d;
}

TEST(V4l2Camera, NegotiatesNv12AtTheSizeOrTheNearestNativeOne) {
  struct Case {
    const char* what;
    FakeDevice device;
    FrameSize wanted;
    FrameSize opened;  // 0x0: fails
    int stride;
    std::vector<std::string> log;  // in order, each a part of one line
  };
  const std::vector<Case> cases = {
      {"NV12 at the size", camera({{kNv12, {{640, 480}, {1280, 720}}}}), {1280, 720}, {1280, 720}, 1280,
       {"camera opened name=Fake Camera format=NV12 1280x720 stride=1280 CVO=0"}},
      {"YUY2 1080p and MJPEG 720p, converted", camera({{kYuyv, {{1920, 1080}}}, {kMjpeg, {{1280, 720}}},
                                                       {kI420, {{1920, 1080}, {1280, 720}}, true}}),
       {1920, 1080}, {1920, 1080}, 1920,
       {"camera NV12 640x480@30 rejected hr=0x00000016; trying native size",
        "camera opened name=Fake Camera format=NV12 1920x1080 stride=1920 CVO=0"}},
      {"nearest by width plus height", camera({{kYuyv, {{640, 480}, {1920, 1080}}}, {kI420, {{640, 480}, {1920, 1080}}, true}}),
       {1280, 720}, {640, 480}, 640, {"rejected", "format=NV12 640x480"}},
      {"equal distance: the earlier", camera({{kYuyv, {{1280, 600}, {1280, 840}}}, {kI420, {{1280, 600}, {1280, 840}}, true}}),
       {1280, 720}, {1280, 600}, 1280, {"rejected", "format=NV12 1280x600"}},
      {"native NV12 at another size", camera({{kNv12, {{320, 240}}}}), {640, 480}, {320, 240}, 320,
       {"rejected", "format=NV12 320x240 stride=320"}},
      {"odd size reported", camera({{kNv12, {{641, 481}}}}, {641, 481}), {640, 480}, {640, 480}, 641,
       {"rejected", "camera opened name=Fake Camera format=NV12 640x480 stride=641 CVO=0"}},
      {"no conversion", camera({{kYuyv, {{1920, 1080}}}}), {1280, 720}, {}, 0,
       {"rejected", "camera NV12 conversion rejected native=1920x1080 hr=0x00000016"}},
      {"no native type", camera({{kI420, {{640, 480}}, true}}), {1280, 720}, {}, 0,
       {"rejected", "camera has no usable native video media type"}},
  };
  for (const auto& c : cases) {
    testing::LogLines log;
    FakeV4l2 ops({c.device});
    auto cameras = make_v4l2_camera_backend(ops);
    auto source = cameras->open({c.device.path, c.device.card}, c.wanted.width, c.wanted.height);
    ASSERT_EQ(source != nullptr, c.opened.width != 0) << c.what << "\n" << log.text();
    if (source) {
      EXPECT_EQ((FrameSize{source->width(), source->height()}), c.opened) << c.what;
      EXPECT_EQ(source->stride(), c.stride) << c.what;
    }
    const std::string text = log.text();
    size_t at = 0;
    for (const auto& part : c.log) {
      const size_t found = text.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << part << "\n" << text;
      if (found != std::string::npos) at = found;
    }
    if (c.log.size() == 1) {
      EXPECT_EQ(log.count("rejected"), 0u) << c.what;
    }
    source.reset();
    EXPECT_EQ(ops.open_count(), 0u) << c.what;  // failures close the device too
  }
}

TEST(V4l2Camera, ListsCaptureDevicesByPathAndCard) {
  FakeDevice a = camera({{kNv12, {{640, 480}, {1280, 720}, {1280, 720}, {3840, 2160}}},
                         {kMjpeg, {{161, 120}, {1920, 1080}}},
                         {kI420, {{320, 240}}, true}});
  FakeDevice metadata = a;
  metadata.path = "/dev/v4l/by-id/usb-Fake-video-index1";
  metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  FakeDevice locked = a;
  locked.path = "/dev/video4";
  locked.open_errno = EACCES;
  FakeDevice unnamed = a;
  unnamed.path = "/dev/video7";
  unnamed.card = "";
  FakeV4l2 ops({a, metadata, locked, unnamed});
  auto cameras = make_v4l2_camera_backend(ops);
  install_camera_backend(cameras.get());
  EXPECT_EQ(list_camera_ids(), (std::vector<std::string>{a.path, "/dev/video7"}));
  EXPECT_EQ(list_camera_names(), (std::vector<std::string>{"Fake Camera", "Camera"}));
  // libv4l2's conversions are not the camera's sizes.
  EXPECT_EQ(camera_frame_sizes(a.path), (std::vector<FrameSize>{{640, 480}, {1280, 720}, {1920, 1080}}));

  testing::LogLines log;
  locked.path = a.path;
  FakeV4l2 refusing({locked});
  auto refused = make_v4l2_camera_backend(refusing);
  EXPECT_EQ(refused->open({a.path, "Fake Camera"}, 640, 480), nullptr);
  EXPECT_EQ(log.count("camera ActivateObject failed name=Fake Camera hr=0x0000000d"), 1u) << log.text();
  install_camera_backend(nullptr);
}

TEST(V4l2Camera, ReadsNv12AndWakesOnFlushAndShutdown) {
  for (const bool converted : {false, true}) {
    FakeDevice d = converted ? camera({{kYuyv, {{320, 240}}}, {kI420, {{320, 240}}, true}})
                             : camera({{kNv12, {{320, 240}}}});
    FakeV4l2 ops({d});
    auto cameras = make_v4l2_camera_backend(ops);
    auto source = cameras->open({d.path, d.card}, 320, 240);
    ASSERT_NE(source, nullptr);
    std::vector<uint8_t> frame;
    int error = 0;
    for (int n = 1; n <= 3; ++n) {
      ASSERT_EQ(source->read(frame, error), CaptureReadStatus::frame) << error;
      ASSERT_EQ(frame.size(), 320u * 240 * 3 / 2);
      EXPECT_EQ(frame[0], n);
      EXPECT_EQ(frame[320 * 240 - 1], n);
      EXPECT_EQ(frame[320 * 240], 100) << converted;
      EXPECT_EQ(frame[320 * 240 + 1], 200) << converted;
      EXPECT_EQ(frame.back(), 200) << converted;
    }
    publish_capture_source(source.get());
    std::thread reader([&] {
      std::vector<uint8_t> f;
      int e = 0;
      while (source->read(f, e) == CaptureReadStatus::frame) {
      }
    });
    flush_capture_source();
    reader.join();
    shutdown_capture_source();
    EXPECT_EQ(source->read(frame, error), CaptureReadStatus::failed);
    EXPECT_EQ(error, ESHUTDOWN);
    publish_capture_source(nullptr);
    source.reset();
    EXPECT_EQ(ops.open_count(), 0u);
  }
}

}  // namespace
}  // namespace quillon::media
