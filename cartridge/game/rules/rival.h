#ifndef VELLUMAR_RIVAL_H
#define VELLUMAR_RIVAL_H
/* The computer rival of VS CPU: where it puts a pair, and how it gets it
   there. A style (RivalStyle) sets how fast it decides and moves, how it
   weighs clearing at once against building groups of three for a chain,
   whether it looks at the next pair too, how it answers blots on their way
   and how often it blunders. The ladder's rivals are rival_styles[0] (the
   gentlest) to rival_styles[RIVALS - 1].

   The choice is spread over frames like the demo advisor's:

   IDLE -> THINKING [rival_start: a new pair has entered]
   THINKING -> THINKING [rival_think: the page read over three frames, then
                         places weighed, one at most a frame that needs
                         a flood fill]
            -> MOVING   [every place weighed and `think_frames` gone by]
   MOVING -> MOVING [rival_buttons: a turn or slide every `move_frames`]
          -> IDLE   [at the place: it drops the pair, or lets it fall]

   A place is a column and a turn the pair can reach from its entry, with
   the rows it falls meanwhile at its page's pace, and both halves dropped
   straight down; its worth comes from the groups each
   half joins (flood-filled on the mind's own copy of the page with the
   pair in place), how low it rests, and how near the entry it leaves the
   stack. The page and the pair must not change while the rival thinks;
   only its own pair's turns and slides change while it moves. */

#include <stdint.h>

#include "well.h"

#define RIVALS 6

#define DROP_NONE 0 /* lets the pair fall at the page's pace */
#define DROP_SOFT 1 /* holds Down */
#define DROP_HARD 2 /* presses Up */

typedef struct {
  uint8_t think_frames;     /* from the entry to the first move, at least */
  uint8_t move_frames;      /* between two turns or slides */
  uint8_t drop;             /* DROP_... once at the place */
  uint8_t clear_weight;     /* per glyph of a group of four or more made now */
  uint8_t build_weight;     /* per glyph of a group of two or three made */
  uint8_t look_ahead;       /* a group of three the next pair can finish is worth more */
  uint8_t answer_blots;     /* with blots on their way, clearing at once is worth this much more a glyph */
  uint8_t blunders;         /* of every 16 pairs, those dropped where they enter, unweighed */
} RivalStyle;

extern const RivalStyle rival_styles[RIVALS];

#define RIVAL_IDLE 0
#define RIVAL_THINKING 1
#define RIVAL_MOVING 2

#define RIVAL_PLACES (4 * WELL_COLUMNS)
#define RIVAL_UNREACHABLE ((int16_t)0x8000)

typedef struct {
  const RivalStyle *style;
  uint8_t state;
  uint8_t next;           /* turn * WELL_COLUMNS + column of the next place to weigh */
  uint8_t frames;         /* since the pair entered, or since the last press */
  uint8_t presses;        /* while moving: a pair that gets no nearer is dropped */
  uint8_t blots_waiting;  /* as the rival saw them when it started */
  uint8_t next_kinds[2];  /* the pair after this one */
  uint16_t random;        /* the blunders' own sequence */
  int16_t best_value;
  uint8_t target_column, target_turn;
  uint8_t reachable;      /* bit c: column c can be reached on the way down */
  uint8_t fall_frames;    /* a row's fall at the page's pace */
  uint8_t landing_rows[WELL_COLUMNS]; /* where a glyph dropped there rests, 255: full */
  uint8_t board[WELL_CELLS];          /* the page as the search started */
} RivalMind;

void rival_begin(RivalMind *rival, const RivalStyle *style, uint16_t seed);
/* A new pair has entered: the search starts. `fall_frames`: the frames the
   pair takes a row at its page's pace, for what it can still reach. */
void rival_start(RivalMind *rival, const Well *well, const Pair *pair, uint8_t next_pivot,
                 uint8_t next_partner, uint8_t blots_waiting, uint8_t fall_frames);
/* One frame of the search; returns 1 once the place is chosen. */
uint8_t rival_think(RivalMind *rival, const Pair *pair);
/* The buttons for this frame (PILOT_ bits, as pressed and held): the search
   runs first, then the turns and slides, then the drop. */
uint8_t rival_buttons(RivalMind *rival, const Pair *pair);

/* The whole choice at once, for the tests. */
void rival_choose(RivalMind *rival, const Well *well, const Pair *pair, uint8_t next_pivot,
                  uint8_t next_partner, uint8_t blots_waiting, uint8_t fall_frames);

/* The worth of one place, RIVAL_UNREACHABLE when the pair cannot get there;
   the search must have read the page (its first three frames). The board is used as scratch and
   left as it was. */
int16_t rival_place_value(RivalMind *rival, const Pair *pair, uint8_t column, uint8_t turn);

#endif
