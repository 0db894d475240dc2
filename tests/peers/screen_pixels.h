#pragma once

// The pixels of an X server's screen, read through Xlib in this process.
// A whole-program test polls the screen many times a run; starting an
// image converter for each read cost a third of such a test's CPU.

#include <filesystem>
#include <string>

namespace quillon::testing {

struct ScreenPixels {
  int width = 0, height = 0;
  std::string rgb;  // 3 bytes a pixel, row by row; empty when the read failed
  // The pixel at x, y as "R,G,B"; "" off the image.
  std::string at(int x, int y) const;
};

// The whole root window of `display` (":N").
ScreenPixels read_screen(const std::string& display);

// One pixel as "R,G,B"; "" when the display cannot be read or the point
// lies off the screen.
std::string read_pixel(const std::string& display, int x, int y);

// The whole screen saved as a PNG file; false when it could not be read or
// written.
bool save_screen_png(const std::string& display, const std::filesystem::path& file);

}  // namespace quillon::testing
