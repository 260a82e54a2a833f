// icon_png SIZE FILE: the window's icon as a SIZE x SIZE PNG for the desktop,
// each emblem pixel a whole block, so the larger icons stay as sharp as the
// picture.

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/window/icon.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_png SIZE FILE\n");
    return 2;
  }
  const int size = std::stoi(argv[1]);
  if (size < desktop::kIconSize || size % desktop::kIconSize != 0) {
    std::fprintf(stderr, "icon_png: SIZE must be a multiple of %d\n", desktop::kIconSize);
    return 2;
  }
  const int scale = size / desktop::kIconSize;
  const auto emblem = desktop::icon_pixels();
  std::vector<png_byte> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint32_t argb = emblem[(y / scale) * desktop::kIconSize + x / scale];
      png_byte* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out[0] = static_cast<png_byte>(argb >> 16);
      out[1] = static_cast<png_byte>(argb >> 8);
      out[2] = static_cast<png_byte>(argb);
      out[3] = static_cast<png_byte>(argb >> 24);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "icon_png: %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
