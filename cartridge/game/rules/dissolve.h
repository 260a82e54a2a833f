#ifndef VELLUMAR_DISSOLVE_H
#define VELLUMAR_DISSOLVE_H
/* Groups of four or more touching glyphs of one kind, what dissolving them
   does to the page, and what it is worth.

   One turn of resolution: the well settles, the groups are marked, they
   dissolve (taking any blot next to them along), the well settles again and
   the next round of groups counts as one more link of the chain. */

#include <stdint.h>

#include "well.h"

#define GROUP_MINIMUM 4
#define MARKED 1

typedef struct {
  uint8_t cells;  /* glyphs marked */
  uint8_t groups; /* separate groups among them */
} Marking;

/* Sets marks[i] to MARKED for every glyph in a group of GROUP_MINIMUM or more,
   0 elsewhere, and counts them into `marking`. */
void well_mark_groups(const Well *well, uint8_t marks[WELL_CELLS], Marking *marking);

/* The same search a slice at a time, so that no frame of the game carries a
   whole crowded page of it: group_search_start, then group_search_step
   until it returns 1; `marking` then holds the count. The well must not
   change in between. */
typedef struct {
  uint8_t next;       /* the next cell a group may start from */
  uint8_t size, done; /* the group being collected: its cells, those looked around */
  uint8_t kind;
  uint8_t visited[WELL_CELLS];
  uint8_t group[WELL_CELLS];
  Marking marking;
} GroupSearch;

void group_search_start(GroupSearch *search, uint8_t marks[WELL_CELLS]);
/* Up to `steps` cells looked at; returns 1 when the search is over. */
uint8_t group_search_step(GroupSearch *search, const Well *well, uint8_t marks[WELL_CELLS],
                          uint8_t steps);

/* Clears the marked cells and every blot beside one; returns the blots cleared. */
uint8_t well_dissolve(Well *well, const uint8_t marks[WELL_CELLS]);

/* Points for one round of a chain; `chain` counts from 1. */
uint32_t dissolve_points(const Marking *marking, uint8_t chain);
/* Blots a round sends to the rival in a match. */
uint8_t dissolve_blots(const Marking *marking, uint8_t chain);

#endif
