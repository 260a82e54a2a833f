#pragma once
// A picture as rewind keeps it: each pixel's shade number in two bits, four
// pixels a byte (5,760 bytes a picture, a sixteenth of the frame it comes from).
// Packing costs a pass over the frame and no allocation, so every picture
// of play can be kept.

#include <array>
#include <cstdint>

#include "io/types.hpp"

namespace desktop {

inline constexpr std::size_t kPackedPictureBytes = io::kFramePixels / 4;
using PackedPicture = std::array<std::uint8_t, kPackedPictureBytes>;

/// `frame` in shade numbers. Frames hold the four shades alone.
void pack_picture(const io::Frame& frame, PackedPicture& packed);
/// The frame `packed` was made from.
void unpack_picture(const PackedPicture& packed, io::Frame& frame);

}  // namespace desktop
