#include "page.h"

#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../screens/common.h"
#include "session.h"

#define WELL_LEFT 1 /* screen column of the well's column 0 */
#define WELL_TOP 1  /* screen row of the well's row 0 */
#define PANEL_X 80  /* the window starts here */
#define ROWS_PER_FRAME 5
#define PAIR_SPRITE 0
#define PARTNER_SPRITE 1
#define UNKNOWN_TILE 0xFF
#define MINI_LEFT 3
#define MINI_TOP 8
#define MESSAGE_ROW 7

static uint8_t shown[WELL_CELLS];
static uint8_t panel_kind;
static uint8_t refresh_row; /* where the next look for changed rows starts */
static uint8_t hidden_first, hidden_count; /* rows under a message, left alone */

static void draw_frame(void) {
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  map_put(BACKGROUND_AT(WELL_LEFT - 1, 0), TILE_WALL_TOP_LEFT);
  map_put(BACKGROUND_AT(WELL_LEFT + WELL_COLUMNS, 0), TILE_WALL_TOP_RIGHT);
  for (uint8_t row = 0; row < WELL_ROWS; ++row) {
    map_put(BACKGROUND_AT(WELL_LEFT - 1, WELL_TOP + row), TILE_WALL_LEFT);
    map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + row), 0, WELL_COLUMNS);
    map_put(BACKGROUND_AT(WELL_LEFT + WELL_COLUMNS, WELL_TOP + row), TILE_WALL_RIGHT);
  }
  const uint8_t floor_row = WELL_TOP + WELL_ROWS;
  map_put(BACKGROUND_AT(WELL_LEFT - 1, floor_row), TILE_FLOOR_LEFT);
  map_fill(BACKGROUND_AT(WELL_LEFT, floor_row), TILE_FLOOR, WELL_COLUMNS);
  map_put(BACKGROUND_AT(WELL_LEFT + WELL_COLUMNS, floor_row), TILE_FLOOR_RIGHT);
  for (uint8_t i = 0; i < WELL_CELLS; ++i) shown[i] = 0;
}

static void draw_panel_words(void) {
  draw_panel(WINDOW_AT(0, 0), 10, SCREEN_ROWS);
  print_at(WINDOW_AT(2, 1), "SCORE");
  if (panel_kind == PANEL_VERSUS) {
    print_at(WINDOW_AT(1, 4), "NEXT");
    print_at(WINDOW_AT(2, 7), "RIVAL");
    print_at(WINDOW_AT(1, 16), "BLOTS");
    return;
  }
  print_at(WINDOW_AT(2, 4), "LEVEL");
  print_at(WINDOW_AT(2, 7), "NEXT");
  print_at(WINDOW_AT(2, 11), "CHAIN");
  if (panel_kind == PANEL_DEMO) {
    print_at(WINDOW_AT(3, 15), "DEMO");
    return;
  }
  print_at(WINDOW_AT(2, 14), "BEST");
  print_number(WINDOW_AT(1, 15), save_data.scores[0].score, 7);
}

void page_draw(uint8_t panel) {
  panel_kind = panel;
  draw_frame();
  draw_panel_words();
  window_x = PANEL_X + 7;
  window_y = 0;
  refresh_row = 0;
  hidden_count = 0;
}

static uint8_t cell_tile(uint8_t at) {
  if (session.flash_on && session.marks[at]) return TILE_SPARKLE;
  return CELL_TILE(session.well.cells[at]);
}

/* Sends one row when it differs from what is shown; returns 1 when it did. */
static uint8_t refresh_well_row(uint8_t row) {
  if (row >= hidden_first && row < hidden_first + hidden_count) return 0;
  uint8_t tiles[WELL_COLUMNS];
  uint8_t differs = 0;
  const uint8_t first = row * WELL_COLUMNS;
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column) {
    tiles[column] = cell_tile(first + column);
    differs |= tiles[column] != shown[first + column];
  }
  if (!differs) return 0;
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column) shown[first + column] = tiles[column];
  map_copy(BACKGROUND_AT(WELL_LEFT, WELL_TOP + row), tiles, WELL_COLUMNS);
  return 1;
}

static void refresh_well(void) {
  uint8_t sent = 0;
  for (uint8_t looked = 0; looked < WELL_ROWS && sent < ROWS_PER_FRAME; ++looked) {
    sent += refresh_well_row(refresh_row);
    refresh_row = (refresh_row + 1) & (WELL_ROWS - 1);
  }
}

static void refresh_pair(void) {
  if (session.phase != PHASE_FALLING) {
    sprite_hide(PAIR_SPRITE);
    sprite_hide(PARTNER_SPRITE);
    return;
  }
  const Pair *pair = &session.pair;
  sprite_place(PAIR_SPRITE, (WELL_LEFT + pair->column) * 8, (WELL_TOP + pair->row) * 8,
               CELL_TILE(pair->pivot_kind));
  sprite_place(PARTNER_SPRITE, (WELL_LEFT + pair_partner_column(pair)) * 8,
               (WELL_TOP + pair_partner_row(pair)) * 8, CELL_TILE(pair->partner_kind));
}

static void refresh_next(void) {
  const uint8_t column = panel_kind == PANEL_VERSUS ? 7 : 4;
  const uint8_t row = panel_kind == PANEL_VERSUS ? 3 : 8;
  map_put(WINDOW_AT(column, row), CELL_TILE(session.next_partner));
  map_put(WINDOW_AT(column, row + 1), CELL_TILE(session.next_pivot));
}

static void refresh_panel(void) {
  const uint8_t changed = session.hud_changed;
  session.hud_changed = 0;
  if (changed & HUD_SCORE) print_number(WINDOW_AT(1, 2), session.score, 8);
  if (changed & HUD_NEXT) refresh_next();
  if (panel_kind == PANEL_VERSUS) {
    if (changed & HUD_BLOTS) print_number(WINDOW_AT(6, 16), session.blots_waiting, 3);
    return;
  }
  if (changed & HUD_LEVEL) print_number(WINDOW_AT(3, 5), session.level, 2);
  if (changed & HUD_CHAIN) print_number(WINDOW_AT(3, 12), session.best_chain, 2);
}

void page_refresh(void) {
  refresh_pair();
  refresh_panel();
  refresh_well();
}

static void forget_rows(uint8_t first, uint8_t count) {
  for (uint8_t i = first * WELL_COLUMNS; i < (first + count) * WELL_COLUMNS; ++i) shown[i] = UNKNOWN_TILE;
}

void page_message(const char *first_line, const char *second_line) {
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW - 1), TILE_PANEL_TOP, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW), 0, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 1), 0, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 2), TILE_PANEL_BOTTOM, WELL_COLUMNS);
  print_at(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW), first_line);
  print_at(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 1), second_line);
  hidden_first = MESSAGE_ROW - 1;
  hidden_count = 4;
}

void page_clear_message(void) {
  forget_rows(hidden_first, hidden_count);
  hidden_count = 0;
}

void page_show_pause(void) {
  for (uint8_t row = 0; row < WELL_ROWS; ++row) {
    map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + row), 0, WELL_COLUMNS);
  }
  print_at(BACKGROUND_AT(WELL_LEFT + 1, WELL_TOP + 5), "PAUSED");
  print_at(BACKGROUND_AT(WELL_LEFT + 1, WELL_TOP + 8), "START:");
  print_at(BACKGROUND_AT(WELL_LEFT + 1, WELL_TOP + 9), "GO ON");
  print_at(BACKGROUND_AT(WELL_LEFT + 1, WELL_TOP + 11), "SELECT:");
  print_at(BACKGROUND_AT(WELL_LEFT + 1, WELL_TOP + 12), "QUIT");
  hidden_first = 0;
  hidden_count = WELL_ROWS;
  sprite_hide(PAIR_SPRITE);
  sprite_hide(PARTNER_SPRITE);
}

/* Tile (x, y) of the small page covers columns 2x, 2x+1 and rows 2y, 2y+1. */
static uint8_t mini_tile(const uint8_t heights[8], uint8_t x, uint8_t y) {
  uint8_t bits = 0;
  for (uint8_t quarter = 0; quarter < 4; ++quarter) {
    const uint8_t column = x * 2 + (quarter & 1);
    const uint8_t row = y * 2 + (quarter >> 1);
    if (row >= WELL_ROWS - heights[column]) bits |= 1 << quarter;
  }
  return MINI_PAGE_FIRST_TILE + bits;
}

void page_show_rival(const uint8_t heights[8]) {
  for (uint8_t y = 0; y < 8; ++y) {
    uint8_t tiles[4];
    for (uint8_t x = 0; x < 4; ++x) tiles[x] = mini_tile(heights, x, y);
    map_copy(WINDOW_AT(MINI_LEFT, MINI_TOP + y), tiles, 4);
  }
}
