#ifndef VELLUMAR_SESSION_H
#define VELLUMAR_SESSION_H
/* One page in play: the well, the falling pair, the glyphs to come, the
   score, and the turn's progress. Solo, demo and versus games all run one.

   ENTERING -> FALLING [session_frame: the next pair enters]
            -> OVER    [the entry is blocked, or a puzzle's pairs are used up]
   FALLING -> SETTLING [the pair locks: its lock time is up, or Down or Up
                        (rules/pilot.h)]
   SETTLING -> SETTLING [every few frames everything with a gap below drops a row]
            -> MARKING  [nothing moves: the search for groups starts]
   MARKING -> MARKING   [a slice of the search per frame]
           -> FLASHING  [groups of four are marked]
           -> SETTLING  [nothing to dissolve, blots waiting: they drop in]
           -> ENTERING  [nothing to dissolve or drop]
   FLASHING -> SETTLING [the marked glyphs dissolve; the chain grows] */

#include <stdint.h>

#include "../rules/chain.h"
#include "../rules/dissolve.h"
#include "../rules/pilot.h"
#include "../rules/sequence.h"
#include "../rules/well.h"

#define PHASE_ENTERING 0
#define PHASE_FALLING 1
#define PHASE_SETTLING 2
#define PHASE_FLASHING 3
#define PHASE_OVER 4
#define PHASE_MARKING 5

typedef struct {
  Well well;
  Pair pair;
  Sequence sequence;
  uint8_t next_pivot, next_partner;
  uint8_t phase;
  uint8_t timer;
  Pilot pilot;                /* the falling pair's timers */
  uint8_t waiting_buttons;    /* pressed between two pairs, for the next one */
  Chain chain;
  uint8_t start_level;
  uint8_t level;
  uint8_t level_up;           /* the level just went up; the screen clears it */
  uint8_t heavy_tick;         /* this tick's own work filled most of the frame; the screen clears it */
  uint16_t cleared;
  uint32_t score;
  uint8_t marks[WELL_CELLS];
  uint16_t marked_rows;       /* rows holding a mark */
  uint16_t flash_rows;        /* rows to draw again for the flash; the screen clears it */
  uint8_t flash_on;
  uint8_t blots_waiting;      /* from the rival, dropped at the end of a turn */
  uint8_t blots_dropped;      /* this turn already took its blots */
  uint8_t blot_column;
  uint8_t blots_sent;         /* running total, wraps at 128 */
  uint16_t ticks;             /* frames since the start */
  uint8_t hud_changed;
  /* A PUZZLE page: its pairs come in the given order and each waits at the
     top until it is dropped; the level never changes. */
  uint8_t puzzle;
  const uint8_t *given_pivots, *given_partners;
  uint8_t pairs_left;         /* given pairs not yet entered, the next one included */
  uint8_t danger;             /* the settled stack is near the top: the music hurries */
} Session;

/* Blots on their way to one page are held at most this many. */
#define BLOTS_WAITING_MAX 48

#define HUD_SCORE 0x01
#define HUD_LEVEL 0x02
#define HUD_NEXT 0x04
#define HUD_CHAIN 0x08
#define HUD_BLOTS 0x10
#define HUD_PAIRS 0x20

extern Session session;

/* A start level of 0 counts as 1 (pace_level). */
void session_start(uint16_t seed, uint8_t start_level);
/* A PUZZLE page: the well as `page` gives it and `count` pairs, the arrays
   kept by the caller. The game is over once the pairs are used up. */
void session_start_puzzle(const Well *page, const uint8_t *pivots, const uint8_t *partners, uint8_t count);
/* One frame of play with the buttons as input_pressed / input_repeated /
   input_held report them. */
void session_frame(uint8_t pressed, uint8_t repeated, uint8_t held);

#endif
