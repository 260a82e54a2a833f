/*
 * Turns a frame of packed pixels into tightly packed RGB bytes and writes them through libpng's
 * simplified API.
 */
#include "main/screenshot.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "logs/stop.hpp"

namespace app {

void write_png(const io::Frame& frame, const std::string& path) {
  std::vector<png_byte> rgb(io::kFramePixels * 3);
  for (std::size_t i = 0; i < io::kFramePixels; ++i) {
    // Each pixel keeps red in bits 23-16, green in 15-8 and blue in 7-0; the casts drop higher
    // bits, so 0x00FF8040 gives FF 80 40.
    rgb[3 * i] = static_cast<png_byte>(frame[i] >> 16);
    rgb[3 * i + 1] = static_cast<png_byte>(frame[i] >> 8);
    rgb[3 * i + 2] = static_cast<png_byte>(frame[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = io::kScreenWidth;
  image.height = io::kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng the rows lie back to back, at width times 3 bytes each.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    logs::stop("Couldn't write screenshot " + path + ": " + image.message);
  }
}

}  // namespace app
