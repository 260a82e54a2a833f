/*
 * Saves the frame on screen as two PNG files, one at its own size and one enlarged
 * kScreenshotScale times, under names built from the local time. write_screenshot tries attempt
 * numbers from 1 up to kMaxAttempts and claims both names with an exclusive create before writing
 * either file. A name that is taken moves on to the next attempt, and any other failure returns at
 * once. Once both files are claimed, write_png encodes each one with libpng's simplified API, and
 * if either write fails both files are removed. take_screenshot supplies the current local time,
 * logs the outcome and returns the line to show.
 */
#include "desktop/window/screenshot_file.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "logs/logs.hpp"

namespace desktop {
namespace {

// Enough for any burst of key presses within one second.
constexpr int kMaxAttempts = 1000;

/// RGB bytes of the frame, each pixel repeated `scale` times across and down.
std::vector<png_byte> rgb_bytes(const io::Frame& frame, int scale) {
  const std::size_t width = static_cast<std::size_t>(io::kScreenWidth * scale);
  const std::size_t height = static_cast<std::size_t>(io::kScreenHeight * scale);
  std::vector<png_byte> rgb(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    // Integer division maps `scale` output rows onto one frame row; with scale 4, rows 8 to 11 all
    // read frame row 2.
    const std::size_t source_row = y / static_cast<std::size_t>(scale) * io::kScreenWidth;
    for (std::size_t x = 0; x < width; ++x) {
      // Each frame word carries red in bits 16-23, green in 8-15 and blue in 0-7; the casts below
      // drop the top byte.
      const std::uint32_t word = frame[source_row + x / static_cast<std::size_t>(scale)];
      png_byte* out = &rgb[(y * width + x) * 3];
      out[0] = static_cast<png_byte>(word >> 16);
      out[1] = static_cast<png_byte>(word >> 8);
      out[2] = static_cast<png_byte>(word);
    }
  }
  return rgb;
}

/// A new file at `path`, or -1 with errno set (EEXIST when the name is taken).
int claim(const std::string& path) {
  // O_EXCL makes the call fail when the name exists, even between two racing shots. O_NOFOLLOW
  // refuses a symbolic link as the last path component.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

/// Writes the PNG into the claimed file and closes it; empty on success.
std::string write_png(int fd, const io::Frame& frame, int scale) {
  // On success the FILE owns the descriptor and fclose closes it; on failure it is still open, so
  // it is closed by hand.
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    // Copied before close, which may change errno.
    const std::string error = std::strerror(errno);
    ::close(fd);
    return error;
  }
  const std::vector<png_byte> rgb = rgb_bytes(frame, scale);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(io::kScreenWidth * scale);
  image.height = static_cast<png_uint_32>(io::kScreenHeight * scale);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that rows are packed at width * 3 bytes, as rgb_bytes lays them
  // out.
  const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  std::string error = written ? "" : image.message;
  // fclose flushes buffered data, so a full disk may only show up here; an encoding error, if any,
  // is kept in its place.
  if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  return error;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  // The default "." yields the bare name, which is what gets logged and shown.
  return folder == "." ? name : folder + "/" + name;
}

}  // namespace

ScreenshotNames screenshot_names(const std::tm& local_time, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
  std::string base = fmt::format("vellumar-{}", stamp);
  // Attempt 1 has no suffix; attempt 3 gives "-3.png" and "-3-4x.png".
  if (attempt > 1) base += fmt::format("-{}", attempt);
  return {base + ".png", base + "-4x.png"};
}

ScreenshotResult write_screenshot(const io::Frame& frame, const std::tm& local_time,
                                  const std::string& folder) {
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    ScreenshotResult result{screenshot_names(local_time, attempt), {}};
    const std::string frame_path = in_folder(folder, result.names.frame);
    const std::string scaled_path = in_folder(folder, result.names.scaled);
    const int frame_fd = claim(frame_path);
    // errno is read straight after the failed open, before any other call can change it.
    if (frame_fd < 0 && errno == EEXIST) continue;
    if (frame_fd < 0) return {result.names, fmt::format("{}: {}", frame_path, std::strerror(errno))};
    const int scaled_fd = claim(scaled_path);
    if (scaled_fd < 0) {
      // Saved because close and unlink may overwrite errno.
      const int claim_error = errno;
      ::close(frame_fd);
      ::unlink(frame_path.c_str());
      if (claim_error == EEXIST) continue;
      return {result.names, fmt::format("{}: {}", scaled_path, std::strerror(claim_error))};
    }
    // Both files are written even when the first one fails, because write_png closes each
    // descriptor.
    std::string error = write_png(frame_fd, frame, 1);
    const std::string scaled_error = write_png(scaled_fd, frame, kScreenshotScale);
    // An error in the frame file wins; only one message is reported.
    if (error.empty() && !scaled_error.empty()) error = scaled_path + ": " + scaled_error;
    else if (!error.empty()) error = frame_path + ": " + error;
    if (!error.empty()) {
      ::unlink(frame_path.c_str());
      ::unlink(scaled_path.c_str());
    }
    result.error = error;
    return result;
  }
  // Reports the last names tried.
  return {screenshot_names(local_time, kMaxAttempts), "every name for this second is taken"};
}

std::string take_screenshot(const io::Frame& frame) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const ScreenshotResult result = write_screenshot(frame, local);
  if (!result.error.empty()) {
    logs::elog(logs::LogLevel::Error, "Screenshot could not be written: {}", result.error);
    return "Screenshot not saved: " + result.error;
  }
  logs::log(logs::LogLevel::Infos, "Screenshot saved: {} (and {} at {}x)", result.names.frame,
            result.names.scaled, kScreenshotScale);
  return "Screenshot saved: " + result.names.frame;
}

}  // namespace desktop
