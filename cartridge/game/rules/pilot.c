#include "pilot.h"

#include "pace.h"

#define RESTARTED 0x80 /* after_move: the lock time starts again this frame */

/* The floor or a glyph right under the cell: looked at directly, as every
   frame of play asks it once. */
static uint8_t rests_on_something(const Well *well, uint8_t column, uint8_t row) {
  return row >= WELL_ROWS - 1 || well->cells[CELL_INDEX(column, row + 1)] != CELL_EMPTY;
}

uint8_t pilot_grounded(const Well *well, const Pair *pair) {
  return rests_on_something(well, pair->column, pair->row) ||
         rests_on_something(well, pair_partner_column(pair), pair_partner_row(pair));
}

void pilot_start(Pilot *pilot, const Pair *pair, uint8_t level, uint8_t puzzle) {
  pilot->fall_timer = pace_fall_frames(level, pair->row);
  pilot->lock_timer = 0;
  pilot->lock_resets = 0;
  pilot->turn_failed = 0;
  pilot->hard_rows = 0;
  pilot->puzzle = puzzle;
}

/* End over end in the same two cells: the partner's cell takes the pivot. */
static void flip(Pair *pair) {
  const uint8_t column = pair_partner_column(pair);
  const uint8_t row = pair_partner_row(pair);
  pair->column = column;
  pair->row = row;
  pair->turn = (uint8_t)(pair->turn + 2) & 3;
}

static uint8_t turn(Pilot *pilot, const Well *well, Pair *pair, uint8_t pressed) {
  const int8_t direction = pressed & PILOT_A ? 1 : -1;
  if (pair_rotate(well, pair, direction)) return PILOT_TURNED;
  if (!pilot->turn_failed) {
    pilot->turn_failed = QUICK_TURN_FRAMES;
    return 0;
  }
  pilot->turn_failed = 0;
  flip(pair);
  return PILOT_TURNED;
}

/* A slide or turn that succeeded. One made on the ground uses up one of the
   pair's restarts, even when it lifts the pair off (a turn against the
   floor pushes it up a row), so no pair stays up for ever; with none left
   it locks as soon as it rests. Resting after the move, the pair has a whole
   lock time from the next frame on. */
static uint8_t after_move(Pilot *pilot, const Well *well, const Pair *pair, uint8_t was_grounded) {
  const uint8_t out_of_restarts = pilot->lock_resets >= LOCK_RESETS;
  if (was_grounded && !out_of_restarts) ++pilot->lock_resets;
  if (!pilot_grounded(well, pair)) {
    pilot->lock_timer = 0;
    return 0;
  }
  if (was_grounded && out_of_restarts) return PILOT_LOCKED;
  pilot->lock_timer = LOCK_FRAMES;
  return RESTARTED;
}

/* Gravity, a soft drop, and the count down to the lock once on the ground. */
static uint8_t fall(Pilot *pilot, const Well *well, Pair *pair, uint8_t level, uint8_t held, uint8_t grounded) {
  const uint8_t soft = held & PILOT_DOWN;
  if (pilot->puzzle && !soft) return 0; /* a puzzle's pair waits for the player */
  if (grounded) {
    if (!pilot->lock_timer) pilot->lock_timer = LOCK_FRAMES; /* came to rest by a slide or at the top */
    if (soft || !--pilot->lock_timer) return PILOT_LOCKED;
    return 0;
  }
  pilot->lock_timer = 0;
  if (soft && pilot->fall_timer > SOFT_DROP_FRAMES) pilot->fall_timer = SOFT_DROP_FRAMES;
  if (--pilot->fall_timer) return 0;
  pair_fall(well, pair);
  pilot->fall_timer = pace_fall_frames(level, pair->row);
  const uint8_t row = soft ? PILOT_SOFT_ROW : 0;
  if (!pilot_grounded(well, pair)) return row;
  if (pilot->lock_resets >= LOCK_RESETS) return row | PILOT_LOCKED;
  pilot->lock_timer = LOCK_FRAMES;
  return row;
}

uint8_t pilot_frame(Pilot *pilot, const Well *well, Pair *pair, uint8_t level, uint8_t pressed,
                    uint8_t repeated, uint8_t held) {
  pilot->hard_rows = 0;
  if (pilot->turn_failed) --pilot->turn_failed;
  uint8_t grounded = pilot_grounded(well, pair);
  uint8_t events = 0;
  if (pressed & (PILOT_A | PILOT_B)) events |= turn(pilot, well, pair, pressed);
  if (repeated & (PILOT_LEFT | PILOT_RIGHT)) {
    const int8_t columns = repeated & PILOT_LEFT ? -1 : 1;
    if (pair_shift(well, pair, columns)) events |= PILOT_MOVED;
  }
  if (pressed & PILOT_UP) {
    pilot->hard_rows = pair_hard_drop(well, pair);
    return events | PILOT_LOCKED;
  }
  if (events) {
    events |= after_move(pilot, well, pair, grounded);
    if (events & (PILOT_LOCKED | RESTARTED)) return events & ~RESTARTED;
    grounded = pilot_grounded(well, pair);
  }
  return events | fall(pilot, well, pair, level, held, grounded);
}
