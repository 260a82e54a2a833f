/*
 * Shows the machine's frames in an SDL window on the window thread. open builds the window, the
 * renderer, the picture texture and two overlay layers in that order, and on any failure returns
 * SDL's error text with the half-made presenter freed. Each render turns the frame's 0x00RRGGBB
 * words into the RGBA bytes of pixels_, uploads them, and blends the message and panel layers over
 * their boxes only. set_message and set_panel draw a layer's text into the shared overlay_pixels_
 * buffer, upload it, and record the box that later renders copy.
 */
#include "desktop/window/presenter.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "desktop/window/icon.hpp"
#include "logs/logs.hpp"

namespace desktop {
namespace {

std::string sdl_error() { return SDL_GetError(); }

/// A transparent layer of the overlay's size, blended over what is below it.
SDL_Texture* make_layer(SDL_Renderer* renderer) {
  SDL_Texture* layer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                         SDL_TEXTUREACCESS_STREAMING, kOverlayWidth, kOverlayHeight);
  if (!layer) return nullptr;
  // Blending lets the layer's transparent pixels show the picture through, and nearest scaling
  // keeps the text's edges sharp; a half-set texture is destroyed so the caller only ever sees
  // null.
  if (SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND) != 0 ||
      SDL_SetTextureScaleMode(layer, SDL_ScaleModeNearest) != 0) {
    SDL_DestroyTexture(layer);
    return nullptr;
  }
  return layer;
}

}  // namespace

void draw(RgbaPixels& pixels, const io::Frame& frame) {
  // Word by word: 0x00RRGGBB becomes the little-endian word 0xFFBBGGRR, which
  // the compiler turns into a vector byte shuffle.
  static_assert(std::endian::native == std::endian::little);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint32_t word = frame[i];
    // For example 0x00112233 becomes 0xFF000000 | 0x2200 | 0x11 | 0x330000 = 0xFF332211, stored as
    // the bytes 11 22 33 FF: red, green, blue, then opaque alpha.
    const std::uint32_t rgba = 0xFF000000u | (word & 0x0000FF00u) | ((word >> 16) & 0xFFu) |
                               ((word & 0xFFu) << 16);
    // memcpy writes the word into the byte array without alignment or aliasing concerns.
    std::memcpy(pixels.data() + 4 * i, &rgba, sizeof rgba);
  }
}

void recolour(io::Frame& frame, const PaletteShades& palette) {
  const PaletteShades& machine_shades = palettes().front().shades;
  // When the chosen shades equal the first palette's, the frame is left as it is and the scan is
  // skipped.
  if (palette == machine_shades) return;
  for (std::uint32_t& word : frame) {
    for (std::size_t shade = 0; shade < palette.size(); ++shade) {
      // A pixel takes the palette entry at the index of the machine shade it matches; the break
      // keeps a pixel just recoloured from matching a later machine shade and changing again.
      if (word == machine_shades[shade]) {
        word = palette[shade];
        break;
      }
    }
  }
}

OpenedPresenter Presenter::open(const std::string& title, int scale) {
  // Plain new because the constructor is private and std::make_unique cannot reach it.
  std::unique_ptr<Presenter> presenter(new Presenter());
  // SDL's error text, taken before the half-made window is torn down.
  const auto failed = [&presenter] {
    OpenedPresenter result{nullptr, sdl_error()};
    // The destructor then frees only what was already made, since it skips each null pointer.
    presenter.reset();
    return result;
  };
  // Hidden until it is complete.
  presenter->window_ = SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scale * io::kScreenWidth,
      scale * io::kScreenHeight,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!presenter->window_) return failed();
  // Index -1 lets SDL pick the first renderer that works; flags 0 ask for no particular kind.
  presenter->renderer_ = SDL_CreateRenderer(presenter->window_, -1, 0);
  if (!presenter->renderer_) return failed();
  presenter->texture_ =
      SDL_CreateTexture(presenter->renderer_, SDL_PIXELFORMAT_RGBA32,
                        SDL_TEXTUREACCESS_STREAMING, io::kScreenWidth, io::kScreenHeight);
  if (!presenter->texture_) return failed();
  presenter->message_texture_ = make_layer(presenter->renderer_);
  presenter->panel_texture_ = make_layer(presenter->renderer_);
  if (!presenter->message_texture_ || !presenter->panel_texture_) return failed();
  // Sharp pixels, whole-number scale, letterboxed in black.
  if (SDL_SetTextureScaleMode(presenter->texture_, SDL_ScaleModeNearest) != 0 ||
      SDL_SetRenderDrawColor(presenter->renderer_, 0, 0, 0, 255) != 0 ||
      SDL_RenderSetIntegerScale(presenter->renderer_, SDL_TRUE) != 0 ||
      !presenter->resize().empty()) {
    return failed();
  }
  // Only now: making the renderer may have made the window anew.
  const int smallest = std::min(scale, kDefaultScale);
  SDL_SetWindowMinimumSize(presenter->window_, smallest * io::kScreenWidth,
                           smallest * io::kScreenHeight);
  set_window_icon(presenter->window_);
  SDL_ShowWindow(presenter->window_);
  return {std::move(presenter), {}};
}

Presenter::~Presenter() {
  // Textures go before their renderer and the renderer before its window, the reverse of the order
  // open made them in.
  if (panel_texture_) SDL_DestroyTexture(panel_texture_);
  if (message_texture_) SDL_DestroyTexture(message_texture_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

std::uint32_t Presenter::window_id() const { return SDL_GetWindowID(window_); }

bool Presenter::visible() const {
  return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

std::string Presenter::render(const io::Frame& frame, std::uint8_t message_alpha) {
  // Any failing SDL step returns its error text at once, and nothing is presented for that frame.
  draw(pixels_, frame);
  if (SDL_UpdateTexture(texture_, nullptr, pixels_.data(), io::kScreenWidth * 4) != 0 ||
      SDL_RenderClear(renderer_) != 0 ||
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) {
    return sdl_error();
  }
  // Over the picture on screen only: the frame itself, and so a screenshot
  // or a recording, never holds them.
  if (message_alpha > 0 && (SDL_SetTextureAlphaMod(message_texture_, message_alpha) != 0 ||
                            !lay_over(message_texture_, message_box_))) {
    return sdl_error();
  }
  // A hidden panel has an empty box, and lay_over returns true without drawing, so it costs
  // nothing.
  if (!lay_over(panel_texture_, panel_box_)) return sdl_error();
  SDL_RenderPresent(renderer_);
  return {};
}

std::string Presenter::set_message(std::span<const std::string> lines) {
  return set_layer(message_texture_, message_box_, lines, Placement::Bottom);
}

std::string Presenter::set_panel(std::span<const std::string> lines) {
  return set_layer(panel_texture_, panel_box_, lines, Placement::Centre);
}

bool Presenter::lay_over(SDL_Texture* layer, const BoxArea& box) {
  // Zero width marks a layer with nothing to show; set_layer clears the box before drawing.
  if (box.width == 0) return true;
  // Only the box: blending the whole transparent layer costs a software
  // renderer as much as the picture itself. The renderer's logical size is
  // the picture's, so the layer's pixels are halves of it.
  const SDL_Rect from{box.left, box.top, box.width, box.height};
  constexpr float kToPicture = 1.0f / kOverlayScale;
  // Box coordinates in layer pixels are divided by kOverlayScale into the picture's logical units,
  // as floats so that an odd coordinate keeps its fraction.
  const SDL_FRect to{box.left * kToPicture, box.top * kToPicture, box.width * kToPicture,
                     box.height * kToPicture};
  return SDL_RenderCopyF(renderer_, layer, &from, &to) == 0;
}

std::string Presenter::set_layer(SDL_Texture* layer, BoxArea& box,
                                 std::span<const std::string> lines, Placement placement) {
  // Cleared first, so empty lines or a failed upload leave the layer hidden rather than showing an
  // old box.
  box = {};
  if (lines.empty()) return {};
  // One buffer serves both layers: each call draws into it and uploads it whole before the other
  // layer can reuse it.
  const BoxArea drawn = draw_text_box(overlay_pixels_, lines, placement);
  if (SDL_UpdateTexture(layer, nullptr, overlay_pixels_.data(), kOverlayWidth * 4) != 0) {
    return sdl_error();
  }
  box = drawn;
  return {};
}

std::string Presenter::resize() {
  // With integer scale on, a logical size equal to the picture makes SDL pick the largest whole
  // factor that fits and letterbox the rest in the draw colour.
  if (SDL_RenderSetLogicalSize(renderer_, io::kScreenWidth, io::kScreenHeight) != 0) {
    return sdl_error();
  }
  return {};
}

void Presenter::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

bool Presenter::full_screen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Presenter::toggle_full_screen() {
  // Switches to full screen at the desktop's resolution rather than changing the video mode; a
  // failure is only logged, and the window stays as it was.
  if (SDL_SetWindowFullscreen(window_, full_screen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    logs::elog(logs::LogLevel::Error, "Full screen could not be toggled: {}", sdl_error());
  }
}

}  // namespace desktop
