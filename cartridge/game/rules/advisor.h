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

#endif
