#include "engines/media/video/camera.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engines/media/video/v4l2_camera.h"
#include "engines/media/video/video_log.h"
#include "sip/core/text.h"

namespace quillon::media {

namespace {

std::mutex camera_mutex;
std::string camera_id;  // guarded by camera_mutex
std::atomic<int> camera_index{0};
std::atomic<int> generation{0};
std::atomic<int> quality_preset{1};
std::atomic<int> capture_width{640};
std::atomic<int> capture_height{480};

std::mutex reader_mutex;
CaptureSource* current_source = nullptr;  // guarded by reader_mutex

std::atomic<CameraBackend*> installed_backend{nullptr};

CameraBackend& backend() {
  CameraBackend* b = installed_backend.load();
  return b != nullptr ? *b : machine_camera_backend();
}

// A V4L2 card name is cut at 31 bytes, which can split a character; the
// device screens need UTF-8, so each byte of a broken sequence becomes
// U+FFFD.
std::string utf8_name(const std::string& name) {
  if (sip::is_valid_utf8(name)) return name;
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length <= name.size() && sip::is_valid_utf8(std::string_view(name).substr(i, length))) {
      out.append(name, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool valid_size(int width, int height) {
  return width >= 160 && width <= 1920 && height >= 120 && height <= 1080 && width % 2 == 0 && height % 2 == 0;
}

}  // namespace

void install_camera_backend(CameraBackend* b) { installed_backend.store(b); }

std::vector<std::string> list_cameras(bool ids) {
  std::vector<CameraDevice> devices;
  int error = 0;
  if (!backend().enumerate(devices, error)) return {};
  std::vector<std::string> out;
  out.reserve(devices.size());
  for (const auto& d : devices) {
    const std::string& s = ids ? d.id : d.name;
    if (s.empty()) {
      out.emplace_back("Camera");
    } else {
      out.push_back(ids ? s : utf8_name(s));
    }
  }
  return out;
}

std::vector<std::string> list_camera_ids() { return list_cameras(true); }
std::vector<std::string> list_camera_names() { return list_cameras(false); }

std::vector<FrameSize> camera_frame_sizes(const std::string& id) {
  std::vector<FrameSize> sizes = backend().frame_sizes(id);
  std::erase_if(sizes, [](const FrameSize& s) { return !valid_size(s.width, s.height); });
  std::sort(sizes.begin(), sizes.end(), [](const FrameSize& a, const FrameSize& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

int selected_camera_index() {
  std::string id;
  {
    std::lock_guard lock(camera_mutex);
    id = camera_id;
  }
  if (id.empty()) return camera_index.load();
  const std::vector<std::string> ids = list_camera_ids();
  const auto it = std::find(ids.begin(), ids.end(), id);
  return it == ids.end() ? 0 : static_cast<int>(it - ids.begin());
}

void select_camera_index(int index) {
  std::lock_guard lock(camera_mutex);
  camera_id.clear();
  if (index >= 0) camera_index.store(index);
}

void select_camera_id(const std::string& id) {
  {
    std::lock_guard lock(camera_mutex);
    if (id == camera_id) return;
    camera_id = id;
    camera_index.store(0);
    generation.fetch_add(1);
  }
  flush_capture_source();
}

int video_quality_preset() { return quality_preset.load(); }

void set_video_quality_preset(int preset) {
  static constexpr FrameSize kSizes[4] = {{640, 480}, {640, 480}, {1280, 720}, {1920, 1080}};
  if (preset < 0 || preset > 3) return;
  quality_preset.store(preset);
  capture_width.store(kSizes[preset].width);
  capture_height.store(kSizes[preset].height);
}

void set_capture_size(int width, int height) {
  if (!valid_size(width, height)) return;
  capture_width.store(width);
  capture_height.store(height);
  quality_preset.store(height <= 480 ? 0 : height <= 720 ? 2 : 3);
}

int capture_generation() { return generation.load(); }

void capture_size(int& width, int& height) {
  width = capture_width.load();
  height = capture_height.load();
}

std::unique_ptr<CaptureSource> open_camera() {
  int width = 0;
  int height = 0;
  capture_size(width, height);
  CameraBackend& cameras = backend();
  std::vector<CameraDevice> devices;
  int error = 0;
  if (!cameras.enumerate(devices, error) || devices.empty()) {
    owned_video_log("owned_video_win", "no Media Foundation camera available hr=0x%08lx",
                    static_cast<unsigned long>(error));
    return nullptr;
  }
  std::string id;
  {
    std::lock_guard lock(camera_mutex);
    id = camera_id;
  }
  size_t chosen = 0;
  if (!id.empty()) {
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].id == id) {
        chosen = i;
        break;
      }
    }
  } else {
    const int index = camera_index.load();
    chosen = index < 0 ? 0 : std::min(static_cast<size_t>(index), devices.size() - 1);
  }
  return cameras.open(devices[chosen], width, height);
}

void publish_capture_source(CaptureSource* source) {
  std::lock_guard lock(reader_mutex);
  current_source = source;
}

void flush_capture_source() {
  std::lock_guard lock(reader_mutex);
  if (current_source != nullptr) current_source->flush();
}

void shutdown_capture_source() {
  std::lock_guard lock(reader_mutex);
  if (current_source != nullptr) {
    current_source->flush();
    current_source->shutdown();
  }
}

}  // namespace quillon::media
