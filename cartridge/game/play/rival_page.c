#include "rival_page.h"

#include "../engine/video.h"
#include "../screens/common.h"

#define HALF_TILES_FIRST 128 /* the logo's place: the title loads it again */
#define CELL_STATES (CELL_BLOT + 1)
#define TILE_ROWS (WELL_ROWS / 2)
#define TILE_BYTES 16
#define PANEL_X 80
#define PAIR_SPRITE 10 /* after the player's pair and the chain pop-up */
#define PARTNER_SPRITE 11
#define HALF_TILE(upper, lower) ((uint8_t)(HALF_TILES_FIRST + (upper) * CELL_STATES + (lower)))

static uint8_t rows_to_draw; /* bit n: tile row n */

/* Every other pixel row of a cell's tile: its glyph at half height. */
static void half_glyph(uint8_t cell, uint8_t half[8]) {
  if (!cell) {
    for (uint8_t i = 0; i < 8; ++i) half[i] = 0;
    return;
  }
  const volatile uint8_t *tile = (const volatile uint8_t *)(0x8000u + (uint16_t)CELL_TILE(cell) * TILE_BYTES);
  for (uint8_t row = 0; row < 4; ++row) {
    /* Rows 1, 3, 5, 7: the outline's last row keeps each shape's base. */
    half[2 * row] = tile[4 * row + 2];
    half[2 * row + 1] = tile[4 * row + 3];
  }
}

void rival_page_draw(void) {
  uint8_t halves[CELL_STATES][8];
  for (uint8_t cell = 0; cell < CELL_STATES; ++cell) half_glyph(cell, halves[cell]);
  for (uint8_t upper = 0; upper < CELL_STATES; ++upper) {
    for (uint8_t lower = 0; lower < CELL_STATES; ++lower) {
      uint8_t pattern[TILE_BYTES];
      for (uint8_t i = 0; i < 8; ++i) {
        pattern[i] = halves[upper][i];
        pattern[8 + i] = halves[lower][i];
      }
      tile_set(HALF_TILE(upper, lower), pattern);
    }
  }
  rows_to_draw = 0xFF;
  rival_page_hide_pair();
}

/* HALF_TILE(upper, 0) by table: the multiplication cost a row of the page
   a few hundred cycles. */
static const uint8_t half_tiles_upper[CELL_STATES] = {HALF_TILE(0, 0), HALF_TILE(1, 0), HALF_TILE(2, 0),
                                                      HALF_TILE(3, 0), HALF_TILE(4, 0), HALF_TILE(5, 0),
                                                      HALF_TILE(6, 0)};

static void draw_tile_row(const Well *well, uint8_t tile_row) {
  const uint8_t *upper = &well->cells[CELL_INDEX(0, tile_row * 2)];
  const uint8_t *lower = upper + WELL_COLUMNS;
  uint8_t tiles[WELL_COLUMNS];
  uint8_t *tile = tiles;
  for (uint8_t column = WELL_COLUMNS; column; --column) *tile++ = half_tiles_upper[*upper++] + *lower++;
  map_copy(WINDOW_AT(RIVAL_PAGE_LEFT, RIVAL_PAGE_TOP + tile_row), tiles, WELL_COLUMNS);
}

/* Well rows 2n and 2n+1 changed: tile row n. */
static uint8_t tile_rows_of(uint16_t well_rows) {
  uint8_t tile_rows = 0;
  for (uint8_t bit = 1; well_rows; well_rows >>= 2, bit <<= 1) {
    if (well_rows & 3) tile_rows |= bit;
  }
  return tile_rows;
}

/* A half tile as a sprite: the cell's glyph in the upper or lower half. */
static void place_half(uint8_t sprite, uint8_t column, uint8_t row, uint8_t kind) {
  const uint8_t x = PANEL_X + (RIVAL_PAGE_LEFT + column) * 8;
  const uint8_t y = (RIVAL_PAGE_TOP * 8) + (row & ~1) * 4;
  sprite_place(sprite, x, y, row & 1 ? HALF_TILE(0, kind) : HALF_TILE(kind, 0));
}

static void place_pair(const Pair *pair) {
  place_half(PAIR_SPRITE, pair->column, pair->row, pair->pivot_kind);
  place_half(PARTNER_SPRITE, pair_partner_column(pair), pair_partner_row(pair), pair->partner_kind);
}

void rival_page_hide_pair(void) {
  sprite_hide(PAIR_SPRITE);
  sprite_hide(PARTNER_SPRITE);
}

void rival_page_refresh(Session *page, uint8_t rows) {
  if (page->well.changed_rows) {
    rows_to_draw |= tile_rows_of(page->well.changed_rows);
    page->well.changed_rows = 0;
  }
  if (page->phase == PHASE_FALLING) {
    place_pair(&page->pair);
  } else if (!rows_to_draw) {
    /* Hidden once its cells are drawn: it never vanishes for a frame. */
    rival_page_hide_pair();
  }
  for (uint8_t tile_row = 0; rows && rows_to_draw; ++tile_row) {
    const uint8_t bit = 1 << tile_row;
    if (!(rows_to_draw & bit)) continue;
    rows_to_draw &= ~bit;
    draw_tile_row(&page->well, tile_row);
    --rows;
  }
}
