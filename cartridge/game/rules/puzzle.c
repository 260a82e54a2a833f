#include "puzzle.h"

uint8_t puzzle_record_bytes(uint8_t header) {
  return (uint8_t)(1 + (header >> 4) * PUZZLE_ROW_BYTES + 2 * (header & 0x0F));
}

void puzzle_unpack(const uint8_t *record, Well *well, PuzzlePairs *pairs) {
  const uint8_t rows = *record >> 4;
  const uint8_t count = *record++ & 0x0F;
  well_clear(well);
  uint8_t *cell = &well->cells[CELL_INDEX(0, WELL_ROWS - rows)];
  for (uint8_t i = rows * PUZZLE_ROW_BYTES; i; --i) {
    const uint8_t two = *record++;
    *cell++ = two >> 4;
    *cell++ = two & 0x0F;
  }
  pairs->count = count;
  for (uint8_t i = 0; i < count; ++i) {
    pairs->pivots[i] = *record >> 4;
    pairs->partners[i] = *record++ & 0x0F;
    pairs->solution_columns[i] = *record >> 2;
    pairs->solution_turns[i] = *record++ & 3;
  }
}

/* Asked every frame a pair waits to enter: a pointer walk, as cheap as
   the loop gets on the cartridge. */
uint8_t puzzle_page_clear(const Well *well) {
  const uint8_t *cell = well->cells;
  for (uint8_t left = WELL_CELLS; left; --left) {
    if (*cell++ != CELL_EMPTY) return 0;
  }
  return 1;
}
