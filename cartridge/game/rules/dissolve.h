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
  uint16_t rows;  /* ROW_BIT of every row with a glyph marked */
} Marking;

/* Sets marks[i] to MARKED for every glyph in a group of GROUP_MINIMUM or more,
   0 elsewhere, and counts them into `marking`. */
void well_mark_groups(const Well *well, uint8_t marks[WELL_CELLS], Marking *marking);

/* The same search a slice at a time, so that no frame of the game carries a
   whole crowded page of it: group_search_start, then group_search_step
   until it returns 1; `marking` then holds the count. The well must not
   change in between. */
/* The search works on a copy of the page framed by empty cells, nine cells
   a row, so that a cell's neighbours are fixed offsets away with no edge to
   test; a glyph taken into a group is emptied in the copy. */
#define SEARCH_STRIDE (WELL_COLUMNS + 1)
#define SEARCH_CELLS (SEARCH_STRIDE * (WELL_ROWS + 2))
typedef struct {
  uint8_t next;       /* the next cell of the page a group may start from */
  uint8_t size, done; /* the group being collected: its cells, those looked around */
  uint8_t kind;
  uint8_t copied; /* the copy is made at the first step */
  uint8_t board[SEARCH_CELLS];
  uint8_t group[WELL_CELLS];       /* cells of the copy */
  uint8_t group_cells[WELL_CELLS]; /* the same cells of the page */
  Marking marking;
} GroupSearch;

void group_search_start(GroupSearch *search, uint8_t marks[WELL_CELLS]);
/* Up to `steps` cells looked at; returns 1 when the search is over, from a
   call that did no other search work. */
uint8_t group_search_step(GroupSearch *search, const Well *well, uint8_t marks[WELL_CELLS],
                          uint8_t steps);

/* Clears the marked cells and every blot beside one; returns the blots cleared. */
uint8_t well_dissolve(Well *well, const uint8_t marks[WELL_CELLS]);

/* Points for one round of a chain; `chain` counts from 1. */
uint32_t dissolve_points(const Marking *marking, uint8_t chain);
/* Blots a round sends to the rival in a match. */
uint8_t dissolve_blots(const Marking *marking, uint8_t chain);

#endif
