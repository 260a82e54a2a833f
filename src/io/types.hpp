#pragma once
// Types shared by the machine and the host devices.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace io {

/// Cycle counts of the 4,194,304 Hz system clock; the driver's total never wraps.
__extension__ typedef unsigned __int128 u128;

inline constexpr int kScreenWidth = 160;
inline constexpr int kScreenHeight = 144;
inline constexpr std::size_t kFramePixels = kScreenWidth * kScreenHeight;

/// 160 x 144 pixels, row-major, each 0x00RRGGBB.
using Frame = std::array<std::uint32_t, kFramePixels>;
/// A frame is moved from the display to the window, never shared.
using FramePtr = std::unique_ptr<Frame>;

}  // namespace io
