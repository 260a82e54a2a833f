#pragma once
// The picture-processing unit: video memory, object memory, LCD registers and
// the line renderer. A line is drawn in one go when its 456 dots are complete;
// the finished picture is handed over at most every 8334 us of wall-clock time.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/types.hpp"

namespace display {

enum class DisplayInterrupt : std::uint8_t { VBlank = 0, Stat = 1, VBlankAndStat = 2, NoInterrupt = 3 };

inline constexpr std::array<std::uint32_t, 4> kShades = {0x00E0F8D0, 0x0088C070, 0x00346856,
                                                          0x00081820};
inline constexpr std::uint64_t kDotsPerLine = 456;
inline constexpr std::uint8_t kLinesPerFrame = 154;
inline constexpr std::uint64_t kCyclesPerFrame = kDotsPerLine * kLinesPerFrame;
/// LCDC bit 7: the display is on.
inline constexpr std::uint8_t kLcdOn = 0x80;
inline constexpr std::int64_t kHandOverMicros = 8334;
inline constexpr std::uint8_t kNoStatSource = 0xFF;

struct Display {
  using Clock = std::chrono::steady_clock;

  Clock::time_point last_frame_time = Clock::now();
  std::uint64_t dots = 0;
  io::FramePtr ready_frame;
  io::FramePtr frame = std::make_unique<io::Frame>();
  std::array<std::uint8_t, io::kFramePixels> bg_index{};
  std::array<std::uint8_t, 0x3000> tile_data{};
  std::array<std::uint8_t, 0x400> tile_attributes{};
  std::array<std::uint8_t, 0x800> tile_maps{};
  std::array<std::uint8_t, 160> oam{};
  std::uint8_t lcdc = 0;
  std::uint8_t scy = 0;
  std::uint8_t scx = 0;
  std::uint8_t ly = 0;
  std::uint8_t lyc = 0;
  std::uint8_t bgp = 0;
  std::uint8_t obp0 = 0;
  std::uint8_t obp1 = 0;
  std::uint8_t wy = 0;
  std::uint8_t wx = 0;
  std::uint8_t stat_source = kNoStatSource;
  std::uint8_t vram_bank = 0;
  /// Frames completed since construction (line 143 done with the LCD on).
  std::uint64_t frames_completed = 0;
  /// When set, receives a copy of every completed frame (developer runner's
  /// screenshots); empty in normal runs, so play pays nothing for it.
  io::FramePtr completed_frame;
  /// The last frame number copied into `completed_frame`.
  std::uint64_t completed_frame_limit = UINT64_MAX;
  /// When set, also keeps frames `kept_frames_from` to
  /// `completed_frame_limit` (the developer runner's screenshots of a range:
  /// one run instead of one per frame).
  std::unique_ptr<std::vector<io::Frame>> kept_frames;
  std::uint64_t kept_frames_from = 0;

  /// Replaces the working frame by one filled with the lightest shade.
  void cls();

  /// Video memory and OAM; `offset` is the processor address AND 0x7FFF.
  std::uint8_t r(std::uint16_t offset) const;
  void w(std::uint16_t offset, std::uint8_t value);

  /// LCD registers FF40-FF45 and FF47-FF4B; `reg` is the address minus 0xFF00.
  std::uint8_t read_register(std::uint8_t reg) const;
  void write_register(std::uint8_t reg, std::uint8_t value);

  /// True while a line is being drawn (neither blanking period).
  bool drawing() const { return ly < 144 && dots < 280; }

  /// Cycles until the current line completes: the step that reaches them
  /// draws it (unbounded while the LCD is off).
  std::uint64_t cycles_to_line_end() const {
    if (!(lcdc & kLcdOn)) return UINT64_MAX;
    return dots >= kDotsPerLine ? 0 : kDotsPerLine - dots;
  }

  /// Cycles until line 143 completes, which completes the frame (unbounded
  /// while the LCD is off).
  std::uint64_t cycles_to_frame_end() const {
    if (!(lcdc & kLcdOn)) return UINT64_MAX;
    const std::uint64_t lines_after = ly < 144 ? 143u - ly : 153u - ly + 144u;
    return cycles_to_line_end() + lines_after * kDotsPerLine;
  }

  /// Advances by one step's cycles; renders a completed line.
  DisplayInterrupt update_display(std::uint64_t cycles);

  /// Draws one 8-pixel row of a background or window tile. The line renderer
  /// draws whole lines at once; this tile-by-tile form is the slow reference
  /// the display tests hold it to.
  void print_tile(std::uint8_t tile, std::uint8_t x, std::uint8_t y, std::uint8_t row,
                  std::uint8_t attributes);

 private:
  std::uint8_t read_stat() const;
  void write_stat(std::uint8_t value);
  void render_line(std::uint8_t line);
  /// Shades a line of background colour indices through bgp.
  void shade_line(const std::uint8_t* pixels, std::uint32_t* frame_row);
  /// These write colour indices at pixels[-8 .. 167]: the line buffer has
  /// margins, so whole tiles can be written at any x.
  void render_background(std::uint8_t line, std::uint8_t* pixels) const;
  void render_window(std::uint8_t line, std::uint8_t* pixels) const;
  /// `pixels` is the line's background colour indices, margins included.
  void render_objects(std::uint8_t line, const std::uint8_t* pixels);
  void hand_over_frame();

  /// Shades of four background pixels by their packed indices, for the bgp
  /// value in quad_shades_palette (0x100 before the first line).
  std::array<std::array<std::uint32_t, 4>, 256> quad_shades{};
  std::uint16_t quad_shades_palette = 0x100;
};

}  // namespace display
