/*
 * Paints two known colours on the root window of a private X server and checks that they come back
 * by three routes: single pixel reads, a read of the whole screen, and a saved PNG decoded by the
 * convert program. The decoder shares no code with the PNG writer, so a mistake in the writer
 * cannot cancel itself out. Points off the screen and a display that cannot be opened must give
 * empty answers.
 */
#include "tests/peers/screen_pixels.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "host/xvfb_server_test.h"
#include "tests/peers/peer_process.h"

namespace quillon::testing {
namespace {

// An image converter's reading of one pixel of a PNG file.
std::string converter_pixel(const std::filesystem::path& file, int x, int y) {
  const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  // The converter's channels run from 0 to 1; scaled by 255 and joined with commas they take the
  // form read_pixel returns, so the two strings compare directly.
  const std::string command = "convert " + file.string() + " -format '%[fx:int(255*" + at + ".r)],%[fx:int(255*" +
                              at + ".g)],%[fx:int(255*" + at + ".b)]' info: 2>/dev/null";
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  return out;
}

// A rectangle of a known colour on the root window, read back in place,
// off the screen, and through a saved PNG that another program decodes.
TEST(ScreenPixels, ReadsAndSavesWhatTheServerShows) {
  if (find_program("convert").empty()) GTEST_SKIP() << "convert is not installed";
  host::testing::XvfbServer xvfb("320x200x24");
  ASSERT_FALSE(xvfb.display().empty());
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetForeground(d, gc, 0x2e8b57);  // 46,139,87
  // Covers x 10 to 39 and y 20 to 59, whose opposite corners are read below.
  XFillRectangle(d, root, gc, 10, 20, 30, 40);
  XSetForeground(d, gc, 0x0a0b0c);
  // The last pixel of the screen, where the clipping check is exactly met: 319 + 1 = 320.
  XFillRectangle(d, root, gc, 319, 199, 1, 1);
  // The reads use connections of their own, so the drawing must have been carried out by the
  // server first, not just queued here.
  XSync(d, False);

  EXPECT_EQ(read_pixel(xvfb.display(), 10, 20), "46,139,87");
  EXPECT_EQ(read_pixel(xvfb.display(), 39, 59), "46,139,87");
  EXPECT_EQ(read_pixel(xvfb.display(), 319, 199), "10,11,12");
  EXPECT_EQ(read_pixel(xvfb.display(), 320, 0), "");
  EXPECT_EQ(read_pixel(xvfb.display(), -1, 0), "");
  EXPECT_EQ(read_pixel(":9999", 0, 0), "");

  const ScreenPixels whole = read_screen(xvfb.display());
  ASSERT_EQ(whole.width, 320);
  ASSERT_EQ(whole.height, 200);
  ASSERT_EQ(whole.rgb.size(), 320u * 200 * 3);
  // Row 20, column 10 is pixel 6410, so its bytes start at 19230.
  EXPECT_EQ(whole.rgb.substr((20 * 320 + 10) * 3, 3), "\x2e\x8b\x57");

  TempDir dir;
  const std::filesystem::path png = dir.path() / "screen.png";
  ASSERT_TRUE(save_screen_png(xvfb.display(), png));
  EXPECT_EQ(converter_pixel(png, 25, 40), "46,139,87");
  EXPECT_EQ(converter_pixel(png, 319, 199), "10,11,12");
  // The server's own root pattern survives the round trip too.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{40, 60}, std::pair{41, 61}}) {
    EXPECT_EQ(converter_pixel(png, x, y), read_pixel(xvfb.display(), x, y)) << x << "," << y;
  }
  EXPECT_FALSE(save_screen_png(":9999", dir.path() / "none.png"));

  XFreeGC(d, gc);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quillon::testing
