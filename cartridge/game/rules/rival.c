#include "rival.h"

#include <string.h>

#include "pilot.h"

#define GROUP_CAP 7        /* a group is counted no further: enough to rank places */
#define ENTRY_DANGER_ROWS 5
#define ENTRY_PENALTY 80
#define HIGH_ROWS 6        /* a stack reaching this row makes clearing urgent */
#define HIGH_CLEAR_BONUS 10
#define MOVES_MAX 12       /* presses before a pair that gets no nearer is dropped */
#define LOOKS_PER_FRAME 8  /* places looked at in a frame, one of them weighed at most */
/* `next` while the page is read, a frame each: the left columns' landing
   rows, the right ones', then the columns in reach. */
#define PLACES_UNREAD 0xFF
#define PLACES_HALF_READ 0xFE
#define PLACES_LANDINGS_READ 0xFD
#define PLACES_READING PLACES_LANDINGS_READ
#define SEARCH_FRAMES 36 /* the reading and the weighing, at most */
#define MOVES_ACROSS 6   /* turns and slides to the farthest place */

/* From the gentlest to the hardest. On a page that only fills up, playing
   slowly is no weakness: the gentle ones are weak by where they put pairs.
   The first drops three pairs in four where they enter, and quickly, as a
   beginner does; the last weighs every place, moves every other frame,
   drops at once, keeps groups of three for the next pair and answers blots
   by clearing. */
const RivalStyle rival_styles[RIVALS] = {
    /* think move drop      clear build ahead blots blunders */
    {8, 4, DROP_HARD, 4, 1, 0, 0, 12},   /* DOZY */
    {16, 6, DROP_HARD, 6, 2, 0, 0, 6},   /* PIP */
    {40, 8, DROP_SOFT, 8, 4, 0, 4, 4},  /* BRIAR */
    {36, 6, DROP_SOFT, 6, 6, 4, 6, 2},  /* QUILL */
    {32, 4, DROP_HARD, 5, 7, 6, 8, 0},  /* MARGOT */
    {0, 2, DROP_HARD, 4, 8, 8, 10, 0},  /* VESPER */
};

static const uint8_t column_bits[WELL_COLUMNS] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

static uint16_t next_random(RivalMind *rival) {
  uint16_t x = rival->random;
  x ^= x << 7;
  x ^= x >> 9;
  x ^= x << 8;
  rival->random = x;
  return x;
}

void rival_begin(RivalMind *rival, const RivalStyle *style, uint16_t seed) {
  rival->style = style;
  rival->state = RIVAL_IDLE;
  rival->random = seed ? seed : 0x5A3C;
}

/* The row a glyph dropped into the column from `top` down rests on, 255
   when the column is full. */
static uint8_t landing_row(const uint8_t *top) {
  uint8_t row = 0;
  for (; row < WELL_ROWS && *top == CELL_EMPTY; ++row) top += WELL_COLUMNS;
  return (uint8_t)(row - 1);
}

/* The columns the pair can slide to: the entry's and on from it, each
   empty down to the row the pair will have fallen to by the time it is
   there, one row spare (the search, then a move every `move_frames`). */
static uint8_t reachable_columns(const RivalMind *rival) {
  const RivalStyle *style = rival->style;
  const uint16_t frames = (style->think_frames > SEARCH_FRAMES ? style->think_frames : SEARCH_FRAMES) +
                          (uint16_t)MOVES_ACROSS * style->move_frames;
  uint8_t clear_row = ENTRY_ROW + 2;
  for (uint16_t fallen = rival->fall_frames; fallen <= frames && clear_row < WELL_ROWS - 1; fallen += rival->fall_frames) {
    ++clear_row;
  }
  uint8_t free = 0;
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column) {
    const uint8_t landing = rival->landing_rows[column];
    if (landing < WELL_ROWS && landing >= clear_row) free |= column_bits[column];
  }
  if (!(free & column_bits[ENTRY_COLUMN])) return 0;
  uint8_t reach = column_bits[ENTRY_COLUMN];
  for (uint8_t column = ENTRY_COLUMN; column > 0 && (free & column_bits[column - 1]); --column) {
    reach |= column_bits[column - 1];
  }
  for (uint8_t column = ENTRY_COLUMN + 1; column < WELL_COLUMNS && (free & column_bits[column]); ++column) {
    reach |= column_bits[column];
  }
  return reach;
}

void rival_start(RivalMind *rival, const Well *well, const Pair *pair, uint8_t next_pivot,
                 uint8_t next_partner, uint8_t blots_waiting, uint8_t fall_frames) {
  memcpy(rival->board, well->cells, WELL_CELLS);
  rival->fall_frames = fall_frames ? fall_frames : 1;
  rival->next_kinds[0] = next_pivot;
  rival->next_kinds[1] = next_partner;
  rival->blots_waiting = blots_waiting;
  rival->next = PLACES_UNREAD;
  rival->frames = 0;
  rival->presses = 0;
  rival->best_value = RIVAL_UNREACHABLE;
  rival->target_column = pair->column;
  rival->target_turn = pair->turn;
  rival->state = RIVAL_THINKING;
}

/* The two halves where they come to rest: cell indices and kinds, the
   lower one first. */
typedef struct {
  uint8_t at[2];
  uint8_t kind[2];
} Resting;

static uint8_t rest_pair(const RivalMind *rival, const Pair *pair, uint8_t column, uint8_t turn,
                         Resting *resting) {
  static const int8_t partner_columns[4] = {0, 1, 0, -1};
  const uint8_t partner_column = (uint8_t)(column + partner_columns[turn]);
  if (partner_column >= WELL_COLUMNS) return 0;
  const uint8_t bits = column_bits[column] | column_bits[partner_column];
  if ((rival->reachable & bits) != bits) return 0;
  const uint8_t pivot_row = rival->landing_rows[column];
  if (partner_column != column) {
    const uint8_t partner_row = rival->landing_rows[partner_column];
    if (pivot_row >= WELL_ROWS || partner_row >= WELL_ROWS) return 0;
    resting->at[0] = CELL_INDEX(column, pivot_row);
    resting->kind[0] = pair->pivot_kind;
    resting->at[1] = CELL_INDEX(partner_column, partner_row);
    resting->kind[1] = pair->partner_kind;
    return 1;
  }
  if (pivot_row == 0 || pivot_row >= WELL_ROWS) return 0;
  const uint8_t pivot_below = turn == TURN_UP;
  resting->at[0] = CELL_INDEX(column, pivot_row);
  resting->kind[0] = pivot_below ? pair->pivot_kind : pair->partner_kind;
  resting->at[1] = CELL_INDEX(column, pivot_row - 1);
  resting->kind[1] = pivot_below ? pair->partner_kind : pair->pivot_kind;
  return 1;
}

#define COUNTED 0x80 /* on a board cell: already in a group this place */

/* Glyphs of one kind touching `start` on the board, the pair in place,
   counted up to GROUP_CAP; each is marked COUNTED and listed in `counted`
   from `*count` on, for the caller to unmark, so that the other half's
   group is never counted twice. */
static uint8_t group_size(uint8_t *board, uint8_t start, uint8_t *counted, uint8_t *count) {
  const uint8_t kind = board[start];
  const uint8_t first = *count;
  uint8_t next = first, end = first;
  board[start] |= COUNTED;
  counted[end++] = start;
  for (; next != end && end - first < GROUP_CAP; ++next) {
    const uint8_t at = counted[next];
    uint8_t *const cell = &board[at];
    const uint8_t column = at & (WELL_COLUMNS - 1);
    if (column != 0 && cell[-1] == kind) {
      cell[-1] = kind | COUNTED;
      counted[end++] = at - 1;
    }
    if (column != WELL_COLUMNS - 1 && cell[1] == kind) {
      cell[1] = kind | COUNTED;
      counted[end++] = at + 1;
    }
    if (at >= WELL_COLUMNS && cell[-WELL_COLUMNS] == kind) {
      cell[-WELL_COLUMNS] = kind | COUNTED;
      counted[end++] = at - WELL_COLUMNS;
    }
    if (at < WELL_CELLS - WELL_COLUMNS && cell[WELL_COLUMNS] == kind) {
      cell[WELL_COLUMNS] = kind | COUNTED;
      counted[end++] = at + WELL_COLUMNS;
    }
  }
  *count = end;
  return end - first > GROUP_CAP ? GROUP_CAP : end - first;
}

static uint8_t next_has(const RivalMind *rival, uint8_t kind) {
  return rival->next_kinds[0] == kind || rival->next_kinds[1] == kind;
}

/* What the group a half joins is worth: clearing now, or building. */
static int16_t group_value(const RivalMind *rival, uint8_t kind, uint8_t size, uint8_t high) {
  const RivalStyle *style = rival->style;
  if (size >= 4) {
    uint8_t weight = style->clear_weight;
    if (rival->blots_waiting) weight += style->answer_blots;
    if (high) weight += HIGH_CLEAR_BONUS;
    return (int16_t)(size * weight);
  }
  if (size < 2) return 0;
  int16_t value = (int16_t)(size * style->build_weight);
  if (size == 3 && next_has(rival, kind)) value += (int16_t)(3 * style->look_ahead);
  return value;
}

int16_t rival_place_value(RivalMind *rival, const Pair *pair, uint8_t column, uint8_t turn) {
  Resting resting;
  if (!rest_pair(rival, pair, column, turn, &resting)) return RIVAL_UNREACHABLE;
  uint8_t *const board = rival->board;
  board[resting.at[0]] = resting.kind[0];
  board[resting.at[1]] = resting.kind[1];
  /* Two groups of at most GROUP_CAP, and the cells found beside the last
     one counted before the cap stopped it. */
  uint8_t counted[2 * GROUP_CAP + 8];
  uint8_t count = 0;
  const uint8_t top_row = resting.at[1] >> 3;
  const uint8_t high = top_row < HIGH_ROWS;
  int16_t value = (int16_t)((resting.at[0] >> 3) + top_row); /* low on the page */
  for (uint8_t half = 0; half < 2; ++half) {
    const uint8_t at = resting.at[half];
    if (board[at] & COUNTED) continue;
    value += group_value(rival, resting.kind[half], group_size(board, at, counted, &count), high);
  }
  for (uint8_t i = 0; i < count; ++i) board[counted[i]] &= ~COUNTED;
  board[resting.at[0]] = board[resting.at[1]] = CELL_EMPTY;
  if (top_row < ENTRY_DANGER_ROWS && column >= ENTRY_COLUMN - 1 && column <= ENTRY_COLUMN + 1) {
    value -= ENTRY_PENALTY;
  }
  return value;
}

static void read_page(RivalMind *rival) {
  if (rival->next == PLACES_LANDINGS_READ) {
    rival->reachable = reachable_columns(rival);
    rival->next = 0;
    /* A blunder is decided as soon as the page is read: the pair goes down
       where it is, no place weighed. */
    if ((next_random(rival) & 15) < rival->style->blunders) rival->next = RIVAL_PLACES;
    return;
  }
  const uint8_t first = rival->next == PLACES_UNREAD ? 0 : WELL_COLUMNS / 2;
  for (uint8_t column = first; column < first + WELL_COLUMNS / 2; ++column) {
    rival->landing_rows[column] = landing_row(&rival->board[column]);
  }
  rival->next = first ? PLACES_LANDINGS_READ : PLACES_HALF_READ;
}

uint8_t rival_think(RivalMind *rival, const Pair *pair) {
  if (rival->state != RIVAL_THINKING) return rival->state != RIVAL_IDLE;
  ++rival->frames;
  if (rival->next >= PLACES_READING) {
    read_page(rival);
    return 0;
  }
  /* A place out of reach costs a little; one that is weighed ends the
     frame's share. */
  for (uint8_t looked = 0; looked < LOOKS_PER_FRAME && rival->next < RIVAL_PLACES; ++looked) {
    const uint8_t column = rival->next & (WELL_COLUMNS - 1), turn = rival->next >> 3;
    ++rival->next;
    const int16_t value = rival_place_value(rival, pair, column, turn);
    if (value == RIVAL_UNREACHABLE) continue;
    if (value > rival->best_value) {
      rival->best_value = value;
      rival->target_column = column;
      rival->target_turn = turn;
    }
    break;
  }
  if (rival->next < RIVAL_PLACES || rival->frames < rival->style->think_frames) return 0;
  rival->state = RIVAL_MOVING;
  rival->frames = rival->style->move_frames; /* the first move at once */
  return 1;
}

static uint8_t drop_buttons(const RivalMind *rival) {
  if (rival->style->drop == DROP_HARD) return PILOT_UP;
  if (rival->style->drop == DROP_SOFT) return PILOT_DOWN;
  return 0;
}

uint8_t rival_buttons(RivalMind *rival, const Pair *pair) {
  if (rival->state == RIVAL_IDLE) return 0;
  if (rival->state == RIVAL_THINKING) {
    rival_think(rival, pair);
    return 0;
  }
  const uint8_t at_place = pair->turn == rival->target_turn && pair->column == rival->target_column;
  if (at_place || rival->presses >= MOVES_MAX) return drop_buttons(rival);
  if (++rival->frames < rival->style->move_frames) return 0;
  rival->frames = 0;
  ++rival->presses;
  if (pair->turn != rival->target_turn) {
    return ((rival->target_turn - pair->turn) & 3) == 3 ? PILOT_B : PILOT_A;
  }
  return pair->column < rival->target_column ? PILOT_RIGHT : PILOT_LEFT;
}

void rival_choose(RivalMind *rival, const Well *well, const Pair *pair, uint8_t next_pivot,
                  uint8_t next_partner, uint8_t blots_waiting, uint8_t fall_frames) {
  rival_start(rival, well, pair, next_pivot, next_partner, blots_waiting, fall_frames);
  while (!rival_think(rival, pair)) {
  }
}
