#include "tests/peers/screen_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <mutex>

namespace quillon::testing {
namespace {

// Xlib's default handler ends the process on a protocol error, such as a
// read of an area that has just gone off the screen; a failed read is an
// empty answer instead.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Where one colour channel lies in a pixel value, worked out once an image.
struct Channel {
  unsigned long mask = 0, top = 0;
  int shift = 0;
  explicit Channel(unsigned long m) : mask(m) {
    while (m != 0 && (m & 1) == 0) {
      m >>= 1;
      ++shift;
    }
    top = m;
  }
  char operator()(unsigned long pixel) const {
    return static_cast<char>(top == 0 ? 0 : ((pixel & mask) >> shift) * 255 / top);
  }
};

// The area [x, x+w) x [y, y+h) of the root window, clipped to the screen
// when w or h is 0 (then the whole screen).
ScreenPixels read_area(const std::string& display, int x, int y, int w, int h) {
  static std::once_flag handler;
  std::call_once(handler, [] { XSetErrorHandler(ignore_error); });
  ScreenPixels out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, root, &attributes) != 0) {
    if (w == 0 || h == 0) {
      w = attributes.width;
      h = attributes.height;
    }
    if (x >= 0 && y >= 0 && x + w <= attributes.width && y + h <= attributes.height) {
      if (XImage* image = XGetImage(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                                    ZPixmap)) {
        out.width = w;
        out.height = h;
        out.rgb.resize(static_cast<size_t>(w) * h * 3);
        const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        // Xvfb's 24-bit screen: each pixel a little-endian word holding blue,
        // green and red bytes, copied as they are. Anything else goes
        // through Xlib's reader and the masks.
        const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                          image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
        char* to = out.rgb.data();
        for (int row = 0; row < h; ++row) {
          if (bgrx) {
            const char* from = image->data + static_cast<size_t>(row) * image->bytes_per_line;
            for (int column = 0; column < w; ++column, from += 4) {
              *to++ = from[2];
              *to++ = from[1];
              *to++ = from[0];
            }
            continue;
          }
          for (int column = 0; column < w; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            *to++ = red(p);
            *to++ = green(p);
            *to++ = blue(p);
          }
        }
        XDestroyImage(image);
      }
    }
  }
  XCloseDisplay(d);
  return out;
}

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

}  // namespace

std::string ScreenPixels::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return std::to_string(static_cast<unsigned char>(rgb[i])) + "," +
         std::to_string(static_cast<unsigned char>(rgb[i + 1])) + "," +
         std::to_string(static_cast<unsigned char>(rgb[i + 2]));
}

ScreenPixels read_screen(const std::string& display) { return read_area(display, 0, 0, 0, 0); }

std::string read_pixel(const std::string& display, int x, int y) { return read_area(display, x, y, 1, 1).at(0, 0); }

bool save_screen_png(const std::string& display, const std::filesystem::path& file) {
  const ScreenPixels screen = read_screen(display);
  if (screen.rgb.empty()) return false;
  // Every row starts with filter type 0 (none); the fastest compression
  // keeps a screenshot at a few tens of milliseconds.
  const size_t row = static_cast<size_t>(screen.width) * 3;
  std::string raw;
  raw.reserve((row + 1) * screen.height);
  for (int y = 0; y < screen.height; ++y) {
    raw += '\0';
    raw.append(screen.rgb, y * row, row);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  std::string header;
  put_u32(header, static_cast<uint32_t>(screen.width));
  put_u32(header, static_cast<uint32_t>(screen.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

}  // namespace quillon::testing
