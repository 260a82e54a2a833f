#pragma once
// F12: the picture on screen as two PNG files in the working directory, the
// frame itself (160 x 144) and a copy at four times its size for sharing:
//   vellumar-YYYYMMDD-HHMMSS.png and vellumar-YYYYMMDD-HHMMSS-4x.png
// A later shot in the same second adds "-2", "-3", ... before those endings.
// An existing file is never overwritten: names are claimed with O_EXCL.

#include <ctime>
#include <string>

#include "io/types.hpp"

namespace desktop {

inline constexpr int kScreenshotScale = 4;

struct ScreenshotNames {
  std::string frame;   // 160 x 144
  std::string scaled;  // 640 x 576
};

/// The names of the `attempt`th shot (1, 2, ...) in the second `local_time`.
ScreenshotNames screenshot_names(const std::tm& local_time, int attempt);

struct ScreenshotResult {
  ScreenshotNames names;
  std::string error;  // empty on success
};

/// Writes both files under the first free names in the directory `folder`.
/// On failure nothing is left behind and `error` says why.
ScreenshotResult write_screenshot(const io::Frame& frame, const std::tm& local_time,
                                  const std::string& folder = ".");

/// Writes the shot stamped with the local time now and logs the names
/// under Infos, or the failure under Error; returns the line for the player.
std::string take_screenshot(const io::Frame& frame);

}  // namespace desktop
