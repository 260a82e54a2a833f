#include "page.h"

#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../screens/common.h"
#include "session.h"

#define WELL_LEFT 1 /* screen column of the well's column 0 */
#define WELL_TOP 1  /* screen row of the well's row 0 */
#define PANEL_X 80  /* the window starts here */
/* Four rows of eight and the panel's numbers stay under what one VBlank
   copies, so the queue never fills and a tick never waits on it. */
#define ROWS_PER_FRAME 4
#define PAIR_SPRITE 0
#define PARTNER_SPRITE 1
#define UNKNOWN_TILE 0xFF
#define MINI_COLUMNS 4
#define MINI_ROWS 8
#define MINI_LEFT 3
#define MINI_TOP 8
#define MESSAGE_ROW 7

static uint8_t panel_kind;
static uint16_t rows_to_draw; /* changed since they were last sent */
static uint8_t refresh_row;   /* where the next look for changed rows starts */
static uint8_t hidden_first, hidden_count; /* rows under a message, left alone */
static uint8_t mini_shown[MINI_ROWS][MINI_COLUMNS];

/* The landing: the pair's sprites stay up until its cells are on the
   background, so it never disappears for a frame between the two. */
#define PAIR_HIDDEN 0
#define PAIR_UP 1      /* the sprites show the falling pair */
#define PAIR_LOCKING 2 /* locked; its rows are not yet queued */
#define PAIR_LANDING 3 /* its rows are queued up to landing_mark */
static uint8_t pair_state;
static uint8_t landing_mark;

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
  for (uint8_t y = 0; y < MINI_ROWS; ++y) {
    for (uint8_t x = 0; x < MINI_COLUMNS; ++x) mini_shown[y][x] = UNKNOWN_TILE;
  }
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
  rows_to_draw = 0xFFFF;
  hidden_count = 0;
  pair_state = PAIR_HIDDEN;
}

static uint8_t row_hidden(uint8_t row) {
  return row >= hidden_first && row < hidden_first + hidden_count;
}

static void draw_well_row(uint8_t row) {
  uint8_t tiles[WELL_COLUMNS];
  const uint8_t *cells = &session.well.cells[row * WELL_COLUMNS];
  const uint8_t *marks = &session.marks[row * WELL_COLUMNS];
  const uint8_t flash_on = session.flash_on;
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column) {
    tiles[column] = flash_on && marks[column] ? TILE_SPARKLE : CELL_TILE(cells[column]);
  }
  map_copy(BACKGROUND_AT(WELL_LEFT, WELL_TOP + row), tiles, WELL_COLUMNS);
}

/* Sends up to ROWS_PER_FRAME of the rows marked as changed, taking turns
   from where the last tick stopped; a row under a message waits. */
static void refresh_well(void) {
  rows_to_draw |= session.well.changed_rows | session.flash_rows;
  session.well.changed_rows = session.flash_rows = 0;
  if (!rows_to_draw) return;
  uint8_t sent = 0;
  for (uint8_t looked = 0; looked < WELL_ROWS && sent < ROWS_PER_FRAME; ++looked) {
    const uint8_t row = refresh_row;
    refresh_row = (refresh_row + 1) & (WELL_ROWS - 1);
    const uint16_t bit = ROW_BIT(row);
    if (!(rows_to_draw & bit) || row_hidden(row)) continue;
    rows_to_draw &= ~bit;
    draw_well_row(row);
    ++sent;
  }
}

static void place_pair(void) {
  const Pair *pair = &session.pair;
  sprite_place(PAIR_SPRITE, (WELL_LEFT + pair->column) * 8, (WELL_TOP + pair->row) * 8,
               CELL_TILE(pair->pivot_kind));
  sprite_place(PARTNER_SPRITE, (WELL_LEFT + pair_partner_column(pair)) * 8,
               (WELL_TOP + pair_partner_row(pair)) * 8, CELL_TILE(pair->partner_kind));
}

static void hide_pair(void) {
  sprite_hide(PAIR_SPRITE);
  sprite_hide(PARTNER_SPRITE);
  pair_state = PAIR_HIDDEN;
}

/* After refresh_well, so a lock's rows are queued before landing_mark. */
static void refresh_pair(void) {
  if (session.phase == PHASE_FALLING) {
    place_pair();
    pair_state = PAIR_UP;
    return;
  }
  if (pair_state == PAIR_UP) pair_state = PAIR_LOCKING;
  if (pair_state == PAIR_LOCKING) {
    const uint16_t pair_rows = ROW_BIT(session.pair.row) | ROW_BIT(pair_partner_row(&session.pair));
    if (rows_to_draw & pair_rows) return;
    landing_mark = map_queue_mark();
    pair_state = PAIR_LANDING;
    return;
  }
  if (pair_state == PAIR_LANDING && map_queue_reached(landing_mark)) hide_pair();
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
  refresh_panel();
  refresh_well();
  refresh_pair();
}

static void forget_rows(uint8_t first, uint8_t count) {
  for (uint8_t row = first; row < first + count; ++row) rows_to_draw |= ROW_BIT(row);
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
  hide_pair();
}

/* Tile (x, y) of the small page covers columns 2x, 2x+1 and rows 2y, 2y+1. */
static uint8_t mini_tile(const uint8_t heights[WELL_COLUMNS], uint8_t x, uint8_t y) {
  const uint8_t top = y * 2;
  const uint8_t left_floor = WELL_ROWS - heights[x * 2];
  const uint8_t right_floor = WELL_ROWS - heights[x * 2 + 1];
  uint8_t bits = 0;
  if (top >= left_floor) bits |= 1;
  if (top >= right_floor) bits |= 2;
  if (top + 1 >= left_floor) bits |= 4;
  if (top + 1 >= right_floor) bits |= 8;
  return MINI_PAGE_FIRST_TILE + bits;
}

void page_show_rival(const uint8_t heights[WELL_COLUMNS], uint8_t column_pair) {
  const uint8_t x = column_pair;
  for (uint8_t y = 0; y < MINI_ROWS; ++y) {
    const uint8_t tile = mini_tile(heights, x, y);
    if (tile == mini_shown[y][x]) continue;
    mini_shown[y][x] = tile;
    map_put(WINDOW_AT(MINI_LEFT + x, MINI_TOP + y), tile);
  }
}
