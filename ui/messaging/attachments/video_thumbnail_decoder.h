#pragma once

// The first frame of a video as a 500-pixel-wide JPEG, upright, decoded in
// software without audio. Generations in the process run one at a time.

#include <chrono>
#include <string>

namespace quillon::ui {

class VideoThumbnailDecoder {
 public:
  struct Limits {
    std::chrono::milliseconds probe{8000};   // until the video's size and rotation are known
    std::chrono::milliseconds frame{10000};  // until the first frame is decoded
  };

  // Blocks the calling worker; true when a JPEG was written to the target.
  static bool generate(const std::string& video, const std::string& target);
  static bool generateWithin(const std::string& video, const std::string& target, Limits limits);

  static constexpr int kWidth = 500;
  static constexpr int kJpegQuality = 85;
};

}  // namespace quillon::ui
