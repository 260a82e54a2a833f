#pragma once
// The window thread's picture: an SDL window whose renderer shows the 160 x 144
// picture scaled by the largest whole factor that fits, centred on black.
// Everything here belongs to the window thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <span>

#include "desktop/settings/settings.hpp"
#include "desktop/window/text_overlay.hpp"
#include "io/types.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace desktop {

/// Inner size at start, in logical units: four times the picture unless the
/// settings choose another scale. The smallest allowed is this or, for a
/// smaller scale, the starting size.
inline constexpr int kWindowWidth = 4 * io::kScreenWidth;
inline constexpr int kWindowHeight = 4 * io::kScreenHeight;
inline constexpr int kDefaultScale = 4;

using RgbaPixels = std::array<std::uint8_t, io::kFramePixels * 4>;

/// Pixel words 0x00RRGGBB become the bytes red, green, blue, 255.
void draw(RgbaPixels& pixels, const io::Frame& frame);

/// The machine's four shades become the palette's, in the window's copy of
/// a frame; any other colour (the black before the first frame) stays.
void recolour(io::Frame& frame, const PaletteShades& palette);

struct Presenter;

/// The window with its renderer, or why it could not be made.
struct OpenedPresenter {
  std::unique_ptr<Presenter> presenter;
  std::string error;
};

struct Presenter {
  /// Makes the window and shows it once it is complete.
  static OpenedPresenter open(const std::string& title, int scale = kDefaultScale);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  std::uint32_t window_id() const;
  /// False while minimised or hidden: nothing to draw on then.
  bool visible() const;
  /// The picture with the layers over it, the message at `message_alpha`
  /// (0 hides it); empty on success, else the error text.
  std::string render(const io::Frame& frame, std::uint8_t message_alpha = 0);
  /// What the layers over the picture say from the next render on; no lines
  /// hide a layer. Empty on success, else the error text.
  std::string set_message(std::span<const std::string> lines);
  std::string set_panel(std::span<const std::string> lines);
  /// Fits the picture to the window's new size; empty on success.
  std::string resize();
  void set_title(const std::string& title);
  /// Between the window and a full screen at the desktop's resolution; the
  /// picture keeps its whole-number scale, centred on black.
  void toggle_full_screen();
  bool full_screen() const;

 private:
  Presenter() = default;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  RgbaPixels pixels_{};
  /// The layers over the picture, and whether they hold anything.
  SDL_Texture* message_texture_ = nullptr;
  SDL_Texture* panel_texture_ = nullptr;
  /// Where each layer's box is; empty while it shows nothing.
  BoxArea message_box_{};
  BoxArea panel_box_{};
  OverlayPixels overlay_pixels_{};

  std::string set_layer(SDL_Texture* layer, BoxArea& box, std::span<const std::string> lines,
                        Placement placement);
  /// Lays the box of a layer over the picture; false on failure.
  bool lay_over(SDL_Texture* layer, const BoxArea& box);
};

}  // namespace desktop
