#ifndef VELLUMAR_PUZZLE_H
#define VELLUMAR_PUZZLE_H
/* The PUZZLE pages: a page with glyphs (and blots) already in place and the
   pairs that must clear it, every one in a fixed order. A page is cleared
   when nothing is left on it, blots included.

   The pages lie one after another in `puzzle_pages` (puzzle_pages.c, in a
   data bank), each as a record:
     header   rows << 4 | pairs: the rows given (the lowest rows of the
              page) and the pairs to play (1 to PUZZLE_PAIRS_MAX);
     rows     4 bytes a row, the top row given first and the floor last,
              two cells a byte, the left cell in the high nibble;
     pairs    2 bytes a pair: pivot << 4 | partner, then the place that
              solves the page, column << 2 | turn. The game reads only the
              kinds; the place travels with them so the host test can prove
              every page solvable with the same rules the game plays by. */

#include <stdint.h>

#include "well.h"

#define PUZZLE_COUNT 48
#define PUZZLE_PAIRS_MAX 15
#define PUZZLE_ROWS_MAX 12
#define PUZZLE_ROW_BYTES (WELL_COLUMNS / 2)
#define PUZZLE_RECORD_MAX (1 + PUZZLE_ROWS_MAX * PUZZLE_ROW_BYTES + 2 * PUZZLE_PAIRS_MAX)

extern const uint8_t puzzle_pages[];

typedef struct {
  uint8_t count;                            /* pairs to play */
  uint8_t pivots[PUZZLE_PAIRS_MAX];         /* glyph kinds, in order */
  uint8_t partners[PUZZLE_PAIRS_MAX];
  uint8_t solution_columns[PUZZLE_PAIRS_MAX]; /* the pivot's column when dropped */
  uint8_t solution_turns[PUZZLE_PAIRS_MAX];
} PuzzlePairs;

/* Bytes of the record that starts with `header`: the step to the next one. */
uint8_t puzzle_record_bytes(uint8_t header);
/* The page into `well` (cleared first) and the pairs. */
void puzzle_unpack(const uint8_t *record, Well *well, PuzzlePairs *pairs);
/* Nothing left on the page. */
uint8_t puzzle_page_clear(const Well *well);

#endif
