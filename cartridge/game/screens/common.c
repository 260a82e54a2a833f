/*
 * Loads the tiles every screen shares, once at start-up, and gives each screen the same steps:
 * screen_begin switches the LCD off and blanks maps, sprites, scroll and palettes; the screen
 * draws itself; screen_show turns the LCD on and fades in; screen_end fades out. It also remembers
 * the last song asked for, so screens sharing a song skip the restart, and draws parchment fills
 * and framed panels.
 */
#include "common.h"

#include "../banks.h"
#include "../engine/banking.h"
#include "../engine/input.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../hardware.h"
#include "../sound/sound.h"
#include "rivals.h"

extern const uint8_t font_glyphs[FONT_TILES * 8];

/* The font is one bit per pixel; both planes get the bit, for the darkest shade. */
static void font_load(void) {
  /* The font sits in ASSETS_BANK, so the bank in use is kept and switched back once the copy is
     done. */
  const uint8_t caller = rom_bank_shadow;
  switch_rom_bank(ASSETS_BANK);
  volatile uint8_t *to = TILE_DATA;
  for (uint16_t i = 0; i < FONT_TILES * 8; ++i) {
    *to++ = font_glyphs[i];
    *to++ = font_glyphs[i];
  }
  switch_rom_bank(caller);
}

/* Bit n of the tile number fills quarter n (top left, top right, bottom
   left, bottom right) with the dark shade: the rival's page at half size. */
static void mini_page_load(void) {
  uint8_t pattern[16];
  for (uint8_t tile = 0; tile < 16; ++tile) {
    for (uint8_t row = 0; row < 8; ++row) {
      /* Rows 0-3 read bits 0 and 1, rows 4-7 bits 2 and 3: tile 6 gives 0x0F (top right) above and
         0xF0 (bottom left) below. */
      const uint8_t bits = row < 4 ? tile : tile >> 2;
      const uint8_t byte = (bits & 1 ? 0xF0 : 0) | (bits & 2 ? 0x0F : 0);
      pattern[row * 2] = 0;
      pattern[row * 2 + 1] = byte;
    }
    tile_set(MINI_PAGE_FIRST_TILE + tile, pattern);
  }
}

void tiles_load_common(void) {
  font_load();
  tiles_load(ASSETS_BANK, tiles_tiles, TILES_TILES_FIRST_TILE, TILES_TILES_TILE_COUNT);
  portraits_load();
  mini_page_load();
}

void screen_begin(void) {
  lcd_off();
  maps_clear();
  sprites_hide();
  scroll_x = scroll_y = 0;
  split_line = 0;
  window_x = 167;
  window_y = 0;
  SCX = SCY = 0;
  background_palette = sprite_palette = PALETTE_WHITE;
  BGP = OBP0 = PALETTE_WHITE;
}

void screen_show(uint8_t layers) {
  lcd_on(layers);
  input_reset();
  fade_in();
}

void screen_end(void) { fade_out(); }

/* Set only through music_restart. */
static uint8_t song_asked = 0xFF;

void music_restart(uint8_t song) {
  song_asked = song;
  music_play(song);
}

void music_for_screen(uint8_t song) {
  if (song != song_asked) music_restart(song);
}

void fill_parchment(uint16_t first_row_address, uint8_t rows) {
  for (uint8_t row = 0; row < rows; ++row) {
    /* Each row starts MAP_WIDTH tiles after the last and is filled across the whole map width. */
    map_fill(first_row_address + (uint16_t)row * MAP_WIDTH, TILE_PARCHMENT, MAP_WIDTH);
  }
}

void draw_panel(uint16_t address, uint8_t width, uint8_t height) {
  map_put(address, TILE_PANEL_TOP_LEFT);
  map_fill(address + 1, TILE_PANEL_TOP, width - 2);
  map_put(address + width - 1, TILE_PANEL_TOP_RIGHT);
  /* Only the middle rows get side tiles and a blank inside, so width and height are expected to be
     at least 2. */
  for (uint8_t row = 1; row < height - 1; ++row) {
    const uint16_t at = address + (uint16_t)row * MAP_WIDTH;
    map_put(at, TILE_PANEL_LEFT);
    map_fill(at + 1, 0, width - 2);
    map_put(at + width - 1, TILE_PANEL_RIGHT);
  }
  const uint16_t bottom = address + (uint16_t)(height - 1) * MAP_WIDTH;
  map_put(bottom, TILE_PANEL_BOTTOM_LEFT);
  map_fill(bottom + 1, TILE_PANEL_BOTTOM, width - 2);
  map_put(bottom + width - 1, TILE_PANEL_BOTTOM_RIGHT);
}
