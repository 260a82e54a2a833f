#ifndef VELLUMAR_ADVISOR_H
#define VELLUMAR_ADVISOR_H
/* Where the demo player puts a pair: every column and turn is tried, each
   half is dropped onto its column, and the place that touches the most
   glyphs of its own kind, low in the page and away from the entry, wins.
   Deterministic, so the attract mode plays the same game every time. */

#include <stdint.h>

#include "well.h"

typedef struct {
  uint8_t column;
  uint8_t turn;
} Placement;

void advisor_choose(const Well *well, const Pair *pair, Placement *choice);

/* The same choice a few places at a time, so the demo spreads it over
   frames: advisor_start, then advisor_step until it returns 1; `best` then
   holds the choice. The well and the pair must not change in between. */
typedef struct {
  uint8_t next; /* turn * WELL_COLUMNS + column of the next place to try */
  int16_t best_value;
  Placement best;
  uint8_t landing_rows[WELL_COLUMNS]; /* where a glyph dropped there rests, 255: full */
  uint8_t entry_free[ENTRY_ROW + 2];  /* bit c: cell (c, row) empty, for the rows a pair enters */
} AdvisorSearch;

void advisor_start(AdvisorSearch *search, const Well *well, const Pair *pair);
uint8_t advisor_step(AdvisorSearch *search, const Well *well, const Pair *pair, uint8_t places);

#endif
