/* The title: the logo on parchment, a vine band under it that scrolls
   sideways (a split at the band's first line gives it its own scroll), glyphs
   drifting down the margins, and PRESS START. After about twenty seconds
   without a button the demo game takes over. */

#include "../banks.h"
#include "../engine/input.h"
#include "../engine/random.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../hardware.h"
#include "../sound/sound.h"
#include "common.h"
#include "logo_tiles.h"
#include "screens.h"

#define LOGO_COLUMN 2
#define LOGO_ROW 3
#define BAND_ROW 16
#define BAND_LINE (BAND_ROW * 8)
#define DEMO_AFTER_FRAMES 1200 /* twenty seconds */
#define BLINK_FRAMES 16
#define DRIFTERS 4

static const char press_start[] = "PRESS START";
static const char no_text[] = "           ";

static void draw_logo(void) {
  for (uint8_t row = 0; row < TILE_LOGO_HEIGHT; ++row) {
    uint8_t tiles[TILE_LOGO_WIDTH];
    for (uint8_t column = 0; column < TILE_LOGO_WIDTH; ++column) {
      tiles[column] = TILE_LOGO + row * TILE_LOGO_WIDTH + column;
    }
    map_copy(BACKGROUND_AT(LOGO_COLUMN, LOGO_ROW + row), tiles, TILE_LOGO_WIDTH);
  }
}

static void draw_band(void) {
  uint8_t tiles[MAP_WIDTH];
  for (uint8_t column = 0; column < MAP_WIDTH; ++column) tiles[column] = TILE_VINE + (column & 3);
  map_copy(BACKGROUND_AT(0, BAND_ROW), tiles, MAP_WIDTH);
  map_copy(BACKGROUND_AT(0, BAND_ROW + 1), tiles, MAP_WIDTH);
}

static void draw_title(void) {
  screen_begin();
  tiles_load(LOGO_BANK, logo_tiles, LOGO_TILES_FIRST_TILE, LOGO_TILES_TILE_COUNT);
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 7);
  draw_logo();
  print_at(BACKGROUND_AT(3, 9), " A PAGE OF INK ");
  draw_panel(BACKGROUND_AT(3, 11), 14, 3);
  print_at(BACKGROUND_AT(2, 14), "  2026 VELLUMAR  ");
  draw_band();
  split_line = BAND_LINE;
  /* Once, after the start-up: a damaged save is never lost in silence. */
  if (handover.save_news == SAVE_RESTORED) print_at(BACKGROUND_AT(3, 15), " SAVE RESTORED ");
  if (handover.save_news == SAVE_LOST) print_at(BACKGROUND_AT(3, 15), "   SAVE LOST   ");
}

/* Glyph sprites falling down the margins, each at its own pace. */
static const uint8_t drifter_x[DRIFTERS] = {0, 152, 4, 148};
static const uint8_t drifter_speed[DRIFTERS] = {3, 4, 5, 2};
static uint8_t drifter_y[DRIFTERS];

static void move_drifters(void) {
  for (uint8_t i = 0; i < DRIFTERS; ++i) {
    if ((frame_count & 7) >= drifter_speed[i]) continue;
    const uint8_t y = drifter_y[i] + 1;
    drifter_y[i] = y >= 136 ? 0 : y;
    sprite_place(i, drifter_x[i], drifter_y[i], TILE_SUN + ((i + (drifter_y[i] >> 5)) % 5));
  }
}

static uint8_t leave(uint8_t screen) {
  split_line = 0;
  handover.save_news = SAVE_WHOLE;
  screen_end();
  return screen;
}

uint8_t title_screen(void) {
  draw_title();
  for (uint8_t i = 0; i < DRIFTERS; ++i) drifter_y[i] = i * 40;
  music_for_screen(SONG_TITLE);
  screen_show(0);
  uint16_t idle = 0;
  while (1) {
    frame_wait();
    split_scroll_x = frame_count >> 1;
    move_drifters();
    if ((frame_count & (BLINK_FRAMES - 1)) == 0) {
      /* Shown three beats out of four. */
      const uint8_t beat = frame_count / BLINK_FRAMES & 3;
      print_at(BACKGROUND_AT(4, 12), beat == 3 ? no_text : press_start);
    }
    if (input_pressed & (BUTTON_START | BUTTON_A)) {
      random_stir(frame_count);
      random_stir(DIV);
      sfx_play(SFX_CONFIRM);
      return leave(SCREEN_MENU);
    }
    if (++idle == DEMO_AFTER_FRAMES) return leave(SCREEN_DEMO);
  }
}
