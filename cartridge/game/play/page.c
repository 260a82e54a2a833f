#include "page.h"

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../screens/common.h"
#include "../sound/sound.h"
#include "session.h"

#define WELL_LEFT 1 /* screen column of the well's column 0 */
#define WELL_TOP 1  /* screen row of the well's row 0 */
#define PANEL_X 80  /* the window starts here */
#define PAIR_SPRITE 0
#define PARTNER_SPRITE 1
#define UNKNOWN_TILE 0xFF
#define MINI_COLUMNS 4
#define MINI_ROWS 8
#define MINI_LEFT 3
#define MINI_TOP 8
#define MESSAGE_ROW 7
#define POPUP_FIRST_SPRITE 2
#define POPUP_SPRITES 8 /* "12 CHAIN" at the longest */
#define BANNER_ROW 6     /* the banner's text; its border above and below */
#define BANNER_FRAMES 60 /* about a second */
#define SPACE_TILE 0
#define GAUGE_ROW 0    /* the screen row above the well */
#define GAUGE_ROW_BLOTS WELL_COLUMNS
/* The pop-up's letters: the digits, then C H A I N, in the font with a light
   rim, in tiles no screen of play uses otherwise. */
#define POPUP_FIRST_TILE 112
#define POPUP_LETTERS 15
#define POPUP_CHAIN_TILE (POPUP_FIRST_TILE + 10)
#define TILE_BYTES 16

static uint8_t panel_kind;
/* A change of many rows is drawn into the map block a few rows a frame and
   shown once every changed row is drawn, so a crowded frame never carries
   all of it and the screen never shows half of it. */
#define ROWS_PER_FRAME 3
static uint16_t rows_to_draw; /* changed since they were last drawn */
static uint16_t rows_drawn;   /* drawn into the block, to be shown with the rest */
static uint8_t rows_drawn_count;
static uint8_t hidden_first, hidden_count; /* rows under a message, left alone */
static uint8_t mini_shown[MINI_ROWS][MINI_COLUMNS];

/* The landing: the pair's sprites stay up until its cells are on the
   background, so it never disappears for a frame between the two. */
#define PAIR_HIDDEN 0
#define PAIR_UP 1      /* the sprites show the falling pair */
#define PAIR_LOCKING 2 /* locked; its rows are not yet queued */
#define PAIR_LANDING 3 /* its rows are handed to the map block */
static uint8_t pair_state;

/* The chain pop-up: sprites above the dissolving group while it flashes. */
static uint8_t popup_step; /* the step shown, 0 for none */

/* The level-up banner lies over a few rows of the well like a message and
   goes away by itself. */
static uint8_t banner_frames;
static uint8_t banner_due;

/* The score on screen as decimal digits, most significant first: a change
   is added digit by digit instead of converting the whole 32-bit number,
   which would cost a crowded frame a third of its time. Only the digits
   from the first that changed are drawn again: a soft drop's point or two
   changes one or two, and a linked frame has the link's bytes and the
   music's notes to fit beside it. */
#define SCORE_DIGITS 8
static uint32_t score_shown;
static uint8_t score_digits[SCORE_DIGITS];
static uint8_t score_changed_from; /* SCORE_DIGITS: none to draw */
static uint8_t score_first; /* the first digit shown, the ones before it blank */
/* In a linked match the link's bytes may fill much of any frame: the score
   waits for one without the music's notes, but never two frames running
   (the music steps every few). */
static uint8_t score_waited;

static void hide_pair(void);
static void hide_popup(void);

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
  if (panel_kind != PANEL_PUZZLE) print_at(WINDOW_AT(2, 1), "SCORE");
  if (panel_kind == PANEL_VERSUS) {
    print_at(WINDOW_AT(1, 4), "NEXT");
    print_at(WINDOW_AT(1, 5), "WINS");
    print_at(WINDOW_AT(2, 7), "RIVAL");
    print_at(WINDOW_AT(1, 16), "BLOTS");
    return;
  }
  if (panel_kind == PANEL_PUZZLE) {
    print_at(WINDOW_AT(2, 1), "PUZZLE");
    print_at(WINDOW_AT(2, 4), "PAIRS");
  } else {
    print_at(WINDOW_AT(2, 4), "LEVEL");
  }
  print_at(WINDOW_AT(2, 7), "NEXT");
  print_at(WINDOW_AT(2, 11), "CHAIN");
  print_at(WINDOW_AT(4, 12), "MAX"); /* the running chain left of it, the game's best right */
  if (panel_kind == PANEL_DEMO) {
    print_at(WINDOW_AT(3, 15), "DEMO");
    return;
  }
  if (panel_kind == PANEL_PUZZLE) {
    print_at(WINDOW_AT(1, 14), "SELECT:");
    print_at(WINDOW_AT(2, 15), "RETRY");
    return;
  }
  if (panel_kind == PANEL_TIME_ATTACK) {
    print_at(WINDOW_AT(2, 14), "TIME");
    return;
  }
  print_at(WINDOW_AT(2, 14), "BEST");
  print_number(WINDOW_AT(1, 15), save_data.scores[0].score, 7);
}

/* The rim makes the pop-up readable over glyphs as well as over an empty
   well: colour 1 round every dark pixel of the letter. LCD off. */
static void make_popup_tiles(void) {
  static const char letters[POPUP_LETTERS] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'C', 'H', 'A', 'I', 'N'};
  for (uint8_t i = 0; i < POPUP_LETTERS; ++i) {
    const volatile uint8_t *font =
        (const volatile uint8_t *)(0x8000u + (uint16_t)(letters[i] - FONT_FIRST_CHARACTER) * TILE_BYTES);
    uint8_t dark[10]; /* pixel rows -1 to 8 */
    dark[0] = dark[9] = 0;
    for (uint8_t y = 0; y < 8; ++y) dark[y + 1] = font[2 * y] & font[2 * y + 1];
    uint8_t pattern[TILE_BYTES];
    for (uint8_t y = 0; y < 8; ++y) {
      uint8_t near = dark[y] | dark[y + 1] | dark[y + 2];
      near |= (uint8_t)(near << 1) | (uint8_t)(near >> 1);
      pattern[2 * y] = near;
      pattern[2 * y + 1] = dark[y + 1];
    }
    tile_set(POPUP_FIRST_TILE + i, pattern);
  }
}

/* Every row of the well and the score to be drawn anew, nothing over them. */
static void page_forget(void) {
  map_block_withdraw(0xFFFF);
  map_block_show(0, 0); /* a change half drawn is dropped */
  rows_drawn = 0;
  rows_drawn_count = 0;
  rows_to_draw = 0xFFFF;
  hidden_count = 0;
  score_shown = 0;
  for (uint8_t at = 0; at < SCORE_DIGITS; ++at) score_digits[at] = 0;
  score_changed_from = 0;
  score_first = SCORE_DIGITS - 1;
  score_waited = 0;
  pair_state = PAIR_HIDDEN;
  popup_step = 0;
  banner_frames = banner_due = 0;
}

void page_draw(uint8_t panel) {
  panel_kind = panel;
  make_popup_tiles();
  draw_frame();
  draw_panel_words();
  window_x = PANEL_X + 7;
  window_y = 0;
  map_block_place(BACKGROUND_AT(WELL_LEFT, WELL_TOP));
  page_forget();
}

void page_restart(void) {
  hide_pair();
  hide_popup();
  page_forget();
}

static const uint16_t row_bits[WELL_ROWS] = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};

/* CELL_TILE by table: the branch cost a crowded frame a few hundred cycles. */
static const uint8_t cell_tiles[CELL_BLOT + 1] = {CELL_TILE(0), CELL_TILE(1), CELL_TILE(2), CELL_TILE(3),
                                                  CELL_TILE(4), CELL_TILE(5), CELL_TILE(6)};

static void draw_well_row(uint8_t row) {
  const uint8_t *cell = &session.well.cells[row * WELL_COLUMNS];
  uint8_t *tile = map_block[row];
  for (uint8_t column = WELL_COLUMNS; column; --column) *tile++ = cell_tiles[*cell++];
  if (!session.flash_on) return;
  const uint8_t *mark = &session.marks[row * WELL_COLUMNS];
  tile = map_block[row];
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column) {
    if (mark[column]) tile[column] = TILE_SPARKLE;
  }
}

static uint16_t hidden_rows(void) {
  uint16_t rows = 0;
  for (uint8_t row = hidden_first; row < hidden_first + hidden_count; ++row) rows |= row_bits[row];
  return rows;
}

/* Draws up to ROWS_PER_FRAME changed rows, and shows them all once none is
   left to draw: a row changed again after it was drawn is drawn again first,
   so what is shown is one page the well held. A row under a message waits. */
static void refresh_well(void) {
  rows_to_draw |= session.well.changed_rows | session.flash_rows;
  session.well.changed_rows = session.flash_rows = 0;
  /* A fall step or a dissolve over a crowded page, or a round's scoring,
     fills most of a frame by itself: its rows are drawn from the next one. */
  if (session.heavy_tick) {
    session.heavy_tick = 0;
    return;
  }
  uint16_t waiting = rows_to_draw;
  if (hidden_count) waiting &= ~hidden_rows();
  if (waiting) {
    map_block_begin(); /* nothing is copied until the show */
    uint8_t sent = 0;
    const uint16_t *bit = row_bits;
    for (uint8_t row = 0; sent < ROWS_PER_FRAME; ++row, ++bit) {
      if (!(waiting & *bit)) continue;
      waiting &= ~*bit;
      draw_well_row(row);
      if (!(rows_drawn & *bit)) ++rows_drawn_count;
      rows_drawn |= *bit;
      if (!waiting) break;
      ++sent;
    }
    rows_to_draw &= ~rows_drawn;
  }
  if (waiting || !rows_drawn) return;
  map_block_show(rows_drawn, rows_drawn_count);
  rows_drawn = 0;
  rows_drawn_count = 0;
}

static void place_pair(void) {
  const Pair *pair = &session.pair;
  sprite_place(PAIR_SPRITE, (WELL_LEFT + pair->column) * 8, (WELL_TOP + pair->row) * 8,
               CELL_TILE(pair->pivot_kind));
  sprite_place(PARTNER_SPRITE, (WELL_LEFT + pair_partner_column(pair)) * 8,
               (WELL_TOP + pair_partner_row(pair)) * 8, CELL_TILE(pair->partner_kind));
}

/* The banner is no business of the pair's: a pair landing under it leaves
   it to run its time. */
static void hide_pair(void) {
  sprite_hide(PAIR_SPRITE);
  sprite_hide(PARTNER_SPRITE);
  pair_state = PAIR_HIDDEN;
  popup_step = 0;
}

/* After refresh_well, so a lock's rows are queued before landing_mark. */
static void refresh_pair(void) {
  if (session.phase == PHASE_FALLING) {
    place_pair();
    pair_state = PAIR_UP;
    return;
  }
  if (pair_state == PAIR_UP) {
    place_pair(); /* where it locked: a hard drop moved it there this frame */
    pair_state = PAIR_LOCKING;
  }
  const uint16_t pair_rows = ROW_BIT(session.pair.row) | ROW_BIT(pair_partner_row(&session.pair));
  if (pair_state == PAIR_LOCKING) {
    if ((rows_to_draw | rows_drawn) & pair_rows) return;
    pair_state = PAIR_LANDING;
    return;
  }
  if (pair_state == PAIR_LANDING && !(map_block_pending() & pair_rows)) hide_pair();
}

static void refresh_next(void) {
  const uint8_t column = panel_kind == PANEL_VERSUS ? 7 : 4;
  const uint8_t row = panel_kind == PANEL_VERSUS ? 3 : 8;
  map_put(WINDOW_AT(column, row), CELL_TILE(session.next_partner));
  map_put(WINDOW_AT(column, row + 1), CELL_TILE(session.next_pivot));
}

/* 0 to 99 as two tiles, a blank in front of one digit; the tens by
   subtraction, which costs far less than a division here. */
static void two_digits(uint8_t value, uint8_t tiles[2]) {
  uint8_t tens = 0;
  while (value >= 10) {
    value -= 10;
    ++tens;
  }
  tiles[0] = tens ? (uint8_t)('0' + tens - FONT_FIRST_CHARACTER) : SPACE_TILE;
  tiles[1] = (uint8_t)('0' + value - FONT_FIRST_CHARACTER);
}

/* Two places, blank when 0. */
static void print_small(uint16_t address, uint8_t value) {
  uint8_t tiles[2] = {SPACE_TILE, SPACE_TILE};
  if (value) two_digits(value > 99 ? 99 : value, tiles);
  map_copy(address, tiles, 2);
}

/* Two places, 0 shown. */
static void print_number_small(uint16_t address, uint8_t value) {
  uint8_t tiles[2];
  two_digits(value > 99 ? 99 : value, tiles);
  map_copy(address, tiles, 2);
}

/* Leading zeros are blank, the last digit always shows. */
static void print_score_digits(void) {
  const uint8_t from = score_changed_from;
  if (from >= SCORE_DIGITS) return;
  score_changed_from = SCORE_DIGITS;
  uint8_t tiles[SCORE_DIGITS];
  uint8_t *tile = tiles;
  const uint8_t *digit = &score_digits[from];
  for (uint8_t at = from; at < SCORE_DIGITS; ++at, ++digit) {
    *tile++ = at < score_first ? SPACE_TILE : (uint8_t)('0' + *digit - FONT_FIRST_CHARACTER);
  }
  map_copy(WINDOW_AT(1, 2) + from, tiles, SCORE_DIGITS - from);
}

/* A digit changed to `value`: drawn again, and the first shown once it is
   not 0 (the digits only grow between two resets). */
static void set_digit(uint8_t at, uint8_t value) {
  score_digits[at] = value;
  if (at < score_changed_from) score_changed_from = at;
  if (value && at < score_first) score_first = at;
}

/* A soft drop's or a landing's few points: carried digit by digit, with
   no 16-bit work. Returns 0 when the digits overflow. */
#define SMALL_AMOUNT_MAX 245 /* a digit and the amount still fit a byte */
static uint8_t add_small_to_digits(uint8_t amount) {
  uint8_t carry = amount;
  uint8_t at = SCORE_DIGITS;
  while (carry) {
    if (!at) return 0;
    --at;
    uint8_t sum = score_digits[at] + carry;
    carry = 0;
    while (sum >= 10) {
      sum -= 10;
      ++carry;
    }
    if (sum != score_digits[at]) set_digit(at, sum);
  }
  return 1;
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
  uint8_t at = SCORE_DIGITS - 1;
  uint8_t *digit = &score_digits[at];
  const uint8_t *part = &parts[AMOUNT_DIGITS - 1];
  for (uint8_t i = 0; i < SCORE_DIGITS; ++i, --digit, --at) {
    /* Past the amount's digits, without a carry nothing more changes. */
    if (i >= AMOUNT_DIGITS && !carry) break;
    uint8_t sum = *digit + carry;
    if (i < AMOUNT_DIGITS) sum += *part--;
    carry = sum >= 10;
    if (carry) sum -= 10;
    if (sum != *digit) set_digit(at, sum);
  }
  return !carry;
}

/* The slow way, for a new game or a jump too big to add. */
static void digits_from(uint32_t score) {
  for (uint8_t at = 0; at < SCORE_DIGITS; ++at) score_digits[at] = 0;
  score_changed_from = 0;
  score_first = SCORE_DIGITS - 1;
  while (score > 0xFFFF) {
    add_to_digits(0xFFFF);
    score -= 0xFFFF;
  }
  add_to_digits((uint16_t)score);
}

static void refresh_score(void) {
  const uint32_t score = session.score;
  const uint32_t added = score - score_shown;
  uint8_t added_whole = 0;
  if (score >= score_shown && added <= SMALL_AMOUNT_MAX) {
    added_whole = add_small_to_digits((uint8_t)added);
  } else if (score >= score_shown && added <= 0xFFFF) {
    added_whole = add_to_digits((uint16_t)added);
  }
  if (!added_whole) digits_from(score);
  score_shown = score;
  if (score_shown > 99999999) {
    score_changed_from = SCORE_DIGITS;
    print_number(WINDOW_AT(1, 2), score, SCORE_DIGITS);
    return;
  }
  print_score_digits();
}

/* Blots on their way, above the well: a bar for each whole row of them,
   then one small blot each for the rest, as many as fit. */
static void refresh_gauge(void) {
  uint8_t tiles[WELL_COLUMNS];
  uint8_t blots = session.blots_waiting;
  for (uint8_t at = 0; at < WELL_COLUMNS; ++at) {
    if (blots >= GAUGE_ROW_BLOTS) {
      tiles[at] = TILE_GAUGE_ROW;
      blots -= GAUGE_ROW_BLOTS;
    } else if (blots) {
      tiles[at] = TILE_GAUGE_BLOT;
      --blots;
    } else {
      tiles[at] = TILE_PARCHMENT;
    }
  }
  map_copy(BACKGROUND_AT(WELL_LEFT, GAUGE_ROW), tiles, WELL_COLUMNS);
}

static void refresh_blots(void) {
  print_number(WINDOW_AT(6, 16), session.blots_waiting, 3);
  refresh_gauge();
}

static void refresh_panel(void) {
  const uint8_t changed = session.hud_changed;
  session.hud_changed = 0;
  if ((changed & HUD_SCORE) && panel_kind != PANEL_PUZZLE) {
    if (panel_kind == PANEL_VERSUS && music_played_notes() && !score_waited) {
      score_waited = 1;
      session.hud_changed |= HUD_SCORE;
    } else {
      score_waited = 0;
      refresh_score();
    }
  }
  if (changed & HUD_NEXT) refresh_next();
  if (panel_kind == PANEL_VERSUS) {
    if (!(changed & HUD_BLOTS)) return;
    /* A tick that fills most of the frame by itself, or one that shares it
       with the music's notes, leaves it to the next. */
    if (session.heavy_tick || music_played_notes()) {
      session.hud_changed |= HUD_BLOTS;
      return;
    }
    refresh_blots();
    return;
  }
  if (panel_kind == PANEL_PUZZLE) {
    /* The pair in the air still counts. */
    if (changed & HUD_PAIRS) print_number_small(WINDOW_AT(3, 5), session.pairs_left + (session.phase == PHASE_FALLING));
  } else if (changed & HUD_LEVEL) {
    print_small(WINDOW_AT(3, 5), session.level);
  }
  if (changed & HUD_CHAIN) {
    print_small(WINDOW_AT(1, 12), session.chain.step); /* blank between chains */
    print_number_small(WINDOW_AT(7, 12), session.chain.best);
  }
}

/* The group's top row: the first row with a mark. */
static uint8_t top_marked_row(void) {
  uint8_t row = 0;
  while (row < WELL_ROWS - 1 && !(session.marked_rows & row_bits[row])) ++row;
  return row;
}

/* "2 CHAIN" in the rimmed letters as sprites, a row above the group so the
   flashing glyphs stay in sight. */
static void show_popup(void) {
  const uint8_t step = session.chain.step > 99 ? 99 : session.chain.step;
  const uint8_t row = top_marked_row();
  const uint8_t y = (WELL_TOP + (row ? row - 1 : row)) * 8;
  uint8_t tiles[POPUP_SPRITES];
  uint8_t count = 0;
  uint8_t tens = 0, ones = step;
  while (ones >= 10) {
    ones -= 10;
    ++tens;
  }
  if (tens) tiles[count++] = POPUP_FIRST_TILE + tens;
  tiles[count++] = POPUP_FIRST_TILE + ones;
  tiles[count++] = SPACE_TILE;
  for (uint8_t letter = 0; letter < 5; ++letter) tiles[count++] = POPUP_CHAIN_TILE + letter;
  uint8_t x = WELL_LEFT * 8;
  for (uint8_t i = 0; i < POPUP_SPRITES; ++i, x += 8) {
    if (i < count && tiles[i] != SPACE_TILE) {
      sprite_place(POPUP_FIRST_SPRITE + i, x, y, tiles[i]);
    } else {
      sprite_hide(POPUP_FIRST_SPRITE + i);
    }
  }
  popup_step = step;
}

static void hide_popup(void) {
  for (uint8_t i = 0; i < POPUP_SPRITES; ++i) sprite_hide(POPUP_FIRST_SPRITE + i);
  popup_step = 0;
}

/* A chain of two or more gets the pop-up for its flash. */
static void refresh_popup(void) {
  const uint8_t wanted = session.phase == PHASE_FLASHING && session.chain.step > 1 ? session.chain.step : 0;
  if (wanted == popup_step) return;
  if (wanted) {
    show_popup();
  } else {
    hide_popup();
  }
}

/* Rows under a banner, message or the pause: the well's own drawing of them
   waits, and whatever of it has not reached the screen yet is taken back
   and drawn again when they are uncovered. */
static void cover_rows(uint8_t first, uint8_t count) {
  hidden_first = first;
  hidden_count = count;
  const uint16_t covered = hidden_rows();
  map_block_withdraw(covered);
  for (uint8_t row = first; row < first + count; ++row) {
    if (rows_drawn & row_bits[row]) --rows_drawn_count;
  }
  rows_drawn &= ~covered;
}

/* "LEVEL 7" in a frame over the well for a second, then the rows come back. */
static void show_banner(void) {
  uint8_t text[WELL_COLUMNS];
  const char *word = "LEVEL ";
  uint8_t at = 0;
  while (*word) text[at++] = (uint8_t)(*word++ - FONT_FIRST_CHARACTER);
  two_digits(session.level, &text[at]);
  if (text[at] == SPACE_TILE) {
    text[at] = text[at + 1];
    text[at + 1] = SPACE_TILE;
  }
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + BANNER_ROW - 1), TILE_PANEL_TOP, WELL_COLUMNS);
  map_copy(BACKGROUND_AT(WELL_LEFT, WELL_TOP + BANNER_ROW), text, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + BANNER_ROW + 1), TILE_PANEL_BOTTOM, WELL_COLUMNS);
  cover_rows(BANNER_ROW - 1, 3);
  banner_frames = BANNER_FRAMES;
}

/* The banner goes up a frame after the level-up: that frame already redraws
   the panel's score and level, and both together would overrun it. */
static void refresh_banner(void) {
  if (session.level_up) {
    session.level_up = 0;
    banner_due = 1;
    return;
  }
  if (banner_due) {
    banner_due = 0;
    if (!hidden_count || banner_frames) show_banner(); /* a message keeps its rows */
    return;
  }
  if (!banner_frames || --banner_frames) return;
  page_clear_message();
}

void page_refresh(void) {
  refresh_panel();
  refresh_banner();
  refresh_well();
  refresh_pair();
  refresh_popup();
}

static void forget_rows(uint8_t first, uint8_t count) {
  for (uint8_t row = first; row < first + count; ++row) rows_to_draw |= ROW_BIT(row);
}

/* A banner still up gives its rows back and lets a message take over. */
static void end_banner(void) {
  if (banner_frames) page_clear_message();
  banner_frames = banner_due = 0;
}

void page_message(const char *first_line, const char *second_line) {
  hide_pair(); /* the play under the message is over */
  hide_popup();
  end_banner();
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW - 1), TILE_PANEL_TOP, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW), 0, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 1), 0, WELL_COLUMNS);
  map_fill(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 2), TILE_PANEL_BOTTOM, WELL_COLUMNS);
  print_at(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW), first_line);
  print_at(BACKGROUND_AT(WELL_LEFT, WELL_TOP + MESSAGE_ROW + 1), second_line);
  cover_rows(MESSAGE_ROW - 1, 4);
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
  cover_rows(0, WELL_ROWS);
  banner_frames = banner_due = 0;
  hide_pair();
  hide_popup();
}

void page_show_puzzle(uint8_t number) { print_number_small(WINDOW_AT(4, 2), number); }

void page_show_time(uint8_t seconds) {
  uint8_t minutes = 0;
  while (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  uint8_t tiles[4];
  tiles[0] = (uint8_t)('0' + minutes - FONT_FIRST_CHARACTER);
  tiles[1] = (uint8_t)(':' - FONT_FIRST_CHARACTER);
  two_digits(seconds, &tiles[2]);
  if (tiles[2] == SPACE_TILE) tiles[2] = (uint8_t)('0' - FONT_FIRST_CHARACTER);
  map_copy(WINDOW_AT(3, 15), tiles, 4);
}

void page_hide_pair(void) { hide_pair(); }

uint8_t page_drawing(void) {
  return (rows_to_draw | rows_drawn | session.well.changed_rows | session.flash_rows) != 0;
}

uint8_t page_pause(void) {
  page_show_pause();
  music_pause(1);
  uint8_t quit = 0;
  while (1) {
    frame_wait();
    if (input_pressed & BUTTON_START) break;
    if (input_pressed & BUTTON_SELECT) {
      quit = 1;
      break;
    }
  }
  music_pause(0);
  page_clear_message();
  return quit;
}

void page_show_match_score(uint8_t won, uint8_t lost) {
  const char text[4] = {(char)('0' + won), '-', (char)('0' + lost), 0};
  print_at(WINDOW_AT(6, 5), text);
}

/* Tile (x, y) of the small page covers columns 2x, 2x+1 and rows 2y, 2y+1:
   bits 0 and 2 are the left column's upper and lower row, 1 and 3 the
   right's. A row is filled from its column's floor down. Worked out row by
   row with the floors kept at hand: a packet that changes a height comes
   on the same frames as the page's own heavy steps. */
void page_show_rival(const uint8_t heights[WELL_COLUMNS], uint8_t column_pair) {
  const uint8_t x = column_pair;
  const uint8_t left_floor = WELL_ROWS - heights[x * 2];
  const uint8_t right_floor = WELL_ROWS - heights[x * 2 + 1];
  uint8_t *shown = &mini_shown[0][x];
  uint16_t at = WINDOW_AT(MINI_LEFT + x, MINI_TOP);
  for (uint8_t top = 0; top < WELL_ROWS; top += 2) {
    uint8_t tile = MINI_PAGE_FIRST_TILE;
    if (top >= left_floor) tile |= 1;
    if (top >= right_floor) tile |= 2;
    if (top + 1 >= left_floor) tile |= 4;
    if (top + 1 >= right_floor) tile |= 8;
    if (tile != *shown) {
      *shown = tile;
      map_put(at, tile);
    }
    shown += MINI_COLUMNS;
    at += MAP_WIDTH;
  }
}
