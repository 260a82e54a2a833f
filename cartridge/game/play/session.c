#include "session.h"

#include <string.h>

#include "../engine/input.h"
#include "../rules/pace.h"
#include "../rules/pilot.h"
#include "../rules/scoring.h"
#include "../sound/sound.h"

#define SETTLE_STEP_FRAMES 3
/* About 0.3 s: long enough to see what goes, short enough that a chain
   of three is over in a second or two. */
#define FLASH_FRAMES 18
#define FLASH_TOGGLE_FRAMES 4
/* What the pair answers to, and what of it a press between two pairs keeps
   for the next one. */
#define STEERING (BUTTON_A | BUTTON_B | BUTTON_LEFT | BUTTON_RIGHT)

_Static_assert(PILOT_A == BUTTON_A && PILOT_B == BUTTON_B && PILOT_LEFT == BUTTON_LEFT &&
                   PILOT_RIGHT == BUTTON_RIGHT && PILOT_UP == BUTTON_UP && PILOT_DOWN == BUTTON_DOWN,
               "the rules take the joypad's bits");
/* Cells of the group search per frame (a slice of sixteen costs about 1,100
   instructions): a full page takes about four frames, an open one fewer. */
#define SEARCH_STEPS_PER_FRAME 16

Session session;
static GroupSearch group_search;

/* A puzzle's pairs in their order; none once they are used up. */
static void draw_given(void) {
  if (session.pairs_left == 0) {
    session.next_pivot = session.next_partner = CELL_EMPTY;
  } else {
    session.next_pivot = *session.given_pivots++;
    session.next_partner = *session.given_partners++;
  }
  session.hud_changed |= HUD_NEXT | HUD_PAIRS;
}

static void draw_next(void) {
  if (session.puzzle) {
    draw_given();
    return;
  }
  session.next_pivot = sequence_next(&session.sequence);
  session.next_partner = sequence_next(&session.sequence);
  session.hud_changed |= HUD_NEXT;
}

void session_start(uint16_t seed, uint8_t start_level) {
  well_clear(&session.well);
  sequence_start(&session.sequence, seed);
  session.phase = PHASE_ENTERING;
  chain_start_game(&session.chain);
  session.start_level = start_level;
  session.level = pace_level(start_level, 0);
  session.level_up = 0;
  session.heavy_tick = 0;
  session.cleared = 0;
  session.score = 0;
  session.blots_waiting = session.blots_dropped = session.blots_sent = 0;
  session.blot_column = 0;
  session.ticks = 0;
  session.flash_on = 0;
  session.marked_rows = session.flash_rows = 0;
  memset(session.marks, 0, WELL_CELLS);
  session.puzzle = 0;
  session.waiting_buttons = 0;
  session.danger = 0;
  music_hurry(0);
  draw_next();
  session.hud_changed = 0xFF;
}

/* Looked at once the page has settled, so a pair on its way down or a
   group about to go does not set the music racing for a moment. */
static void update_danger(void) {
  const uint8_t danger = well_in_danger(&session.well);
  if (danger == session.danger) return;
  session.danger = danger;
  music_hurry(danger);
}

void session_start_puzzle(const Well *page, const uint8_t *pivots, const uint8_t *partners, uint8_t count) {
  session_start(0, 1);
  session.well = *page;
  session.well.changed_rows = 0xFFFF;
  session.puzzle = 1;
  session.given_pivots = pivots;
  session.given_partners = partners;
  session.pairs_left = count;
  draw_given();
}

static void enter_pair(void) {
  if (well_entry_blocked(&session.well) || session.next_pivot == CELL_EMPTY) {
    session.phase = PHASE_OVER;
    return;
  }
  if (session.puzzle) --session.pairs_left;
  pair_enter(&session.pair, session.next_pivot, session.next_partner);
  draw_next();
  pilot_start(&session.pilot, &session.pair, session.level, session.puzzle);
  if (session.chain.step) session.hud_changed |= HUD_CHAIN; /* the running chain is over */
  chain_start_turn(&session.chain);
  session.blots_dropped = 0;
  session.phase = PHASE_FALLING;
}

static void land(void) {
  pair_lock(&session.well, &session.pair);
  if (session.puzzle) session.hud_changed |= HUD_PAIRS; /* one fewer in the air */
  sfx_play(SFX_LAND);
  session.phase = PHASE_SETTLING;
  session.timer = SETTLE_STEP_FRAMES;
}

static void steer(uint8_t pressed, uint8_t repeated, uint8_t held) {
  const uint8_t events =
      pilot_frame(&session.pilot, &session.well, &session.pair, session.level, pressed, repeated, held);
  if (events & PILOT_MOVED) sfx_play(SFX_MOVE);
  if (events & PILOT_TURNED) sfx_play(SFX_ROTATE);
  uint16_t points = 0;
  if (events & PILOT_SOFT_ROW) points = score_soft_drop(1, session.level);
  if (session.pilot.hard_rows) points = score_hard_drop(session.pilot.hard_rows, session.level);
  if (points) {
    session.score += points;
    session.hud_changed |= HUD_SCORE;
  }
  if (events & PILOT_LOCKED) land();
}

/* The first frame of a pair takes what was pressed since the last one
   locked, and a turn or direction still held, as if pressed now. */
static void enter_and_steer(uint8_t pressed, uint8_t repeated, uint8_t held) {
  enter_pair();
  if (session.phase != PHASE_FALLING) return;
  const uint8_t kept = session.waiting_buttons | (held & STEERING);
  session.waiting_buttons = 0;
  steer(pressed | kept, repeated | kept, held);
}

static void score_round(const Marking *marking) {
  const uint8_t step = chain_count_round(&session.chain);
  session.score += score_round_at_level(dissolve_points(marking, step), session.level);
  session.cleared += marking->cells;
  session.blots_sent = (session.blots_sent + dissolve_blots(marking, step)) & 0x7F;
  session.hud_changed |= HUD_SCORE | HUD_CHAIN;
  sfx_play(step > 1 ? SFX_CHAIN_STEP(step) : SFX_DISSOLVE);
  if (session.puzzle) return;
  const uint8_t level = pace_level(session.start_level, session.cleared);
  if (level == session.level) return;
  session.level = level;
  session.level_up = 1;
  session.hud_changed |= HUD_LEVEL;
  sfx_play(SFX_LEVEL_UP);
}

/* The search is over: dissolve, take the rival's blots, or end the turn. */
static void resolve(const Marking *marking) {
  if (marking->cells) {
    score_round(marking);
    session.heavy_tick = 1;
    session.marked_rows = marking->rows;
    session.phase = PHASE_FLASHING;
    session.timer = FLASH_FRAMES;
    session.flash_on = 1; /* the sparkle shows from the first frame */
    session.flash_rows |= session.marked_rows;
    return;
  }
  if (session.blots_waiting && !session.blots_dropped) {
    const uint8_t placed = well_drop_blots(&session.well, session.blots_waiting, session.blot_column);
    session.blots_waiting -= placed;
    session.blot_column = (session.blot_column + 3) & (WELL_COLUMNS - 1);
    session.blots_dropped = 1;
    session.hud_changed |= HUD_BLOTS;
    sfx_play(SFX_BLOTS);
    session.phase = PHASE_SETTLING;
    session.timer = SETTLE_STEP_FRAMES;
    return;
  }
  session.phase = PHASE_ENTERING;
}

static void settle(void) {
  if (--session.timer) return;
  session.timer = SETTLE_STEP_FRAMES;
  session.heavy_tick = 1;
  if (well_fall_step(&session.well)) return;
  update_danger();
  group_search_start(&group_search, session.marks);
  session.phase = PHASE_MARKING;
}

static void mark(void) {
  /* The search's first step only copies the page: as heavy as a fall step,
     it leaves the looking to the next frames. */
  if (!group_search.copied) {
    session.heavy_tick = 1;
    group_search_step(&group_search, &session.well, session.marks, 0);
    return;
  }
  if (!group_search_step(&group_search, &session.well, session.marks, SEARCH_STEPS_PER_FRAME)) return;
  resolve(&group_search.marking);
}

static void flash(void) {
  if ((session.timer & (FLASH_TOGGLE_FRAMES - 1)) == 0) {
    session.flash_on = !session.flash_on;
    session.flash_rows |= session.marked_rows;
  }
  if (--session.timer) return;
  session.flash_on = 0;
  well_dissolve(&session.well, session.marks);
  memset(session.marks, 0, WELL_CELLS);
  session.heavy_tick = 1;
  session.phase = PHASE_SETTLING;
  session.timer = SETTLE_STEP_FRAMES;
}

void session_frame(uint8_t pressed, uint8_t repeated, uint8_t held) {
  if (session.phase == PHASE_OVER) return;
  ++session.ticks;
  if (session.phase != PHASE_FALLING) session.waiting_buttons |= pressed & STEERING;
  switch (session.phase) {
    case PHASE_ENTERING:
      enter_and_steer(pressed, repeated, held);
      break;
    case PHASE_FALLING:
      steer(pressed, repeated, held);
      break;
    case PHASE_SETTLING:
      settle();
      break;
    case PHASE_MARKING:
      mark();
      break;
    case PHASE_FLASHING:
      flash();
      break;
  }
}
