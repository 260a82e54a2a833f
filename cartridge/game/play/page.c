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

/* The score on screen as decimal digits, most significant first: a change
   is added digit by digit instead of converting the whole 32-bit number,
   which would cost a crowded frame a third of its time. */
#define SCORE_DIGITS 8
static uint32_t score_shown;
static uint8_t score_digits[SCORE_DIGITS];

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
  score_shown = 0;
  for (uint8_t at = 0; at < SCORE_DIGITS; ++at) score_digits[at] = 0;
  pair_state = PAIR_HIDDEN;
}

static const uint16_t row_bits[WELL_ROWS] = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};

static void draw_well_row(uint8_t row) {
  uint8_t tiles[WELL_COLUMNS];
  const uint8_t *cell = &session.well.cells[row * WELL_COLUMNS];
  uint8_t *tile = tiles;
  for (uint8_t column = WELL_COLUMNS; column; --column) {
    const uint8_t kind = *cell++;
    *tile++ = CELL_TILE(kind);
  }
  if (session.flash_on) {
    const uint8_t *mark = &session.marks[row * WELL_COLUMNS];
    for (uint8_t column = 0; column < WELL_COLUMNS; ++column) {
      if (mark[column]) tiles[column] = TILE_SPARKLE;
    }
  }
  map_copy(BACKGROUND_AT(WELL_LEFT, WELL_TOP + row), tiles, WELL_COLUMNS);
}

/* Sends up to ROWS_PER_FRAME of the rows marked as changed, taking turns
   from where the last tick stopped; a row under a message waits. */
static void refresh_well(void) {
  rows_to_draw |= session.well.changed_rows | session.flash_rows;
  session.well.changed_rows = session.flash_rows = 0;
  uint16_t waiting = rows_to_draw;
  for (uint8_t row = hidden_first; row < hidden_first + hidden_count; ++row) waiting &= ~row_bits[row];
  uint8_t sent = 0;
  while (waiting && sent < ROWS_PER_FRAME) {
    const uint8_t row = refresh_row;
    const uint16_t bit = row_bits[row];
    refresh_row = (row + 1) & (WELL_ROWS - 1);
    if (!(waiting & bit)) continue;
    waiting &= ~bit;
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

static void print_score_digits(void) {
  char text[SCORE_DIGITS + 1];
  uint8_t at = 0;
  while (at < SCORE_DIGITS - 1 && score_digits[at] == 0) text[at++] = ' ';
  for (; at < SCORE_DIGITS; ++at) text[at] = (char)('0' + score_digits[at]);
  text[SCORE_DIGITS] = 0;
  print_at(WINDOW_AT(1, 2), text);
}

#define AMOUNT_DIGITS 5

/* Adds `amount` to the digits; returns 0 when they overflow. Written out
   with constant powers: the compiler makes short work of those. */
static uint8_t add_to_digits(uint16_t amount) {
  uint8_t parts[AMOUNT_DIGITS] = {0, 0, 0, 0, 0};
  while (amount >= 10000) {
    amount -= 10000;
    ++parts[0];
  }
  while (amount >= 1000) {
    amount -= 1000;
    ++parts[1];
  }
  while (amount >= 100) {
    amount -= 100;
    ++parts[2];
  }
  while (amount >= 10) {
    amount -= 10;
    ++parts[3];
  }
  parts[4] = (uint8_t)amount;
  uint8_t carry = 0;
  uint8_t *digit = &score_digits[SCORE_DIGITS - 1];
  const uint8_t *part = &parts[AMOUNT_DIGITS - 1];
  for (uint8_t i = 0; i < SCORE_DIGITS; ++i, --digit) {
    uint8_t sum = *digit + carry;
    if (i < AMOUNT_DIGITS) sum += *part--;
    carry = sum >= 10;
    if (carry) sum -= 10;
    *digit = sum;
  }
  return !carry;
}

/* The slow way, for a new game or a jump too big to add. */
static void digits_from(uint32_t score) {
  for (uint8_t at = 0; at < SCORE_DIGITS; ++at) score_digits[at] = 0;
  while (score > 0xFFFF) {
    add_to_digits(0xFFFF);
    score -= 0xFFFF;
  }
  add_to_digits((uint16_t)score);
}

static void refresh_score(void) {
  const uint32_t score = session.score;
  const uint32_t added = score - score_shown;
  const uint8_t small_step = score >= score_shown && added <= 0xFFFF;
  if (!small_step || !add_to_digits((uint16_t)added)) digits_from(score);
  score_shown = score;
  if (score_shown > 99999999) {
    print_number(WINDOW_AT(1, 2), score, SCORE_DIGITS);
    return;
  }
  print_score_digits();
}

static void refresh_panel(void) {
  const uint8_t changed = session.hud_changed;
  session.hud_changed = 0;
  if (changed & HUD_SCORE) refresh_score();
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
