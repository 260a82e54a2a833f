#include "dissolve.h"

#include <string.h>

#define POINTS_PER_GLYPH 10
#define POINTS_PER_EXTRA_GROUP 50
#define CHAIN_STEPS 8
#define BLOTS_MAX 24

static const uint8_t chain_factors[CHAIN_STEPS] = {1, 2, 4, 8, 12, 16, 24, 32};
/* A variable shift is a loop on the cartridge: row bits come from a table. */

static const uint16_t row_bits[WELL_ROWS] = {
    ROW_BIT(0), ROW_BIT(1), ROW_BIT(2),  ROW_BIT(3),  ROW_BIT(4),  ROW_BIT(5),  ROW_BIT(6),  ROW_BIT(7),
    ROW_BIT(8), ROW_BIT(9), ROW_BIT(10), ROW_BIT(11), ROW_BIT(12), ROW_BIT(13), ROW_BIT(14), ROW_BIT(15)};

/* The copy's cell for page cell `at`: past the top frame row, and one frame
   cell further on per row above. */
#define BOARD_INDEX(at) ((uint8_t)((at) + SEARCH_STRIDE + (at) / WELL_COLUMNS))

void group_search_start(GroupSearch *search, uint8_t marks[WELL_CELLS]) {
  search->next = search->size = search->done = 0;
  search->copied = 0;
  search->marking.cells = search->marking.groups = 0;
  search->marking.rows = 0;
  memset(marks, 0, WELL_CELLS);
}

/* The page goes into the copy row by row as it is: a blot never matches a
   glyph kind, and no group starts from one. */
static void copy_page(GroupSearch *search, const Well *well) {
  const uint8_t *from = well->cells;
  uint8_t *to = search->board;
  memset(to, CELL_EMPTY, SEARCH_STRIDE);
  to += SEARCH_STRIDE;
  for (uint8_t row = WELL_ROWS; row; --row) {
    memcpy(to, from, WELL_COLUMNS);
    from += WELL_COLUMNS;
    to += WELL_COLUMNS;
    *to++ = CELL_EMPTY;
  }
  memset(to, CELL_EMPTY, SEARCH_STRIDE);
  search->copied = 1;
}

/* A step looks around one cell of the group being collected, or looks at
   the next cell to start a group from. The loop works on copies in static
   storage: the cartridge's compiler reaches those far faster than fields
   through a pointer or locals on the stack. */
static uint8_t *board;
static uint8_t *group;
static uint8_t *group_cells;
static uint8_t next, size, done, kind;

static void take(uint8_t at, uint8_t cell) {
  board[at] = CELL_EMPTY;
  group[size] = at;
  group_cells[size] = cell;
  ++size;
}

static void grow_group(void) {
  const uint8_t at = group[done];
  const uint8_t cell = group_cells[done];
  const uint8_t *around = board + at;
  ++done;
  if (around[-1] == kind) take(at - 1, cell - 1);
  if (around[1] == kind) take(at + 1, cell + 1);
  if (around[-SEARCH_STRIDE] == kind) take(at - SEARCH_STRIDE, cell - WELL_COLUMNS);
  if (around[SEARCH_STRIDE] == kind) take(at + SEARCH_STRIDE, cell + WELL_COLUMNS);
}

static void open_group(void) {
  const uint8_t cell = next++;
  const uint8_t at = BOARD_INDEX(cell);
  kind = board[at];
  if (kind == CELL_EMPTY || kind > GLYPH_KINDS) return;
  size = 0;
  take(at, cell);
}

/* The group just collected is marked when big enough. */
static void close_group(GroupSearch *search, uint8_t marks[WELL_CELLS]) {
  if (size < GROUP_MINIMUM) return;
  for (uint8_t j = 0; j < size; ++j) {
    const uint8_t cell = group_cells[j];
    marks[cell] = MARKED;
    search->marking.rows |= row_bits[cell / WELL_COLUMNS];
  }
  search->marking.cells += size;
  ++search->marking.groups;
}

uint8_t group_search_step(GroupSearch *search, const Well *well, uint8_t marks[WELL_CELLS],
                          uint8_t steps) {
  if (!search->copied) copy_page(search, well);
  board = search->board;
  group = search->group;
  group_cells = search->group_cells;
  next = search->next;
  size = search->size;
  done = search->done;
  kind = search->kind;
  /* The end is told by a call that has nothing else left to do: whatever
     the caller does with the result gets a frame without search work. */
  uint8_t over = 0;
  for (uint8_t left = steps; left; --left) {
    if (done < size) {
      grow_group();
      continue;
    }
    if (size) close_group(search, marks);
    size = done = 0;
    if (next == WELL_CELLS) {
      over = left == steps;
      break;
    }
    open_group();
  }
  search->next = next;
  search->size = size;
  search->done = done;
  search->kind = kind;
  return over;
}

void well_mark_groups(const Well *well, uint8_t marks[WELL_CELLS], Marking *marking) {
  static GroupSearch search;
  group_search_start(&search, marks);
  while (!group_search_step(&search, well, marks, 255)) {
  }
  *marking = search.marking;
}

static uint8_t clear_blot(Well *well, uint8_t at) {
  if (well->cells[at] != CELL_BLOT) return 0;
  well->cells[at] = CELL_EMPTY;
  well->changed_rows |= row_bits[at / WELL_COLUMNS];
  return 1;
}

static uint8_t dissolve_cell(Well *well, uint8_t at) {
  const uint8_t column = at & (WELL_COLUMNS - 1);
  uint8_t blots = 0;
  well->cells[at] = CELL_EMPTY;
  well->changed_rows |= row_bits[at / WELL_COLUMNS];
  if (column > 0) blots += clear_blot(well, at - 1);
  if (column < WELL_COLUMNS - 1) blots += clear_blot(well, at + 1);
  if (at >= WELL_COLUMNS) blots += clear_blot(well, at - WELL_COLUMNS);
  if (at < WELL_CELLS - WELL_COLUMNS) blots += clear_blot(well, at + WELL_COLUMNS);
  return blots;
}

/* Most cells are unmarked: the walk over them is kept to a pointer and a count. */
uint8_t well_dissolve(Well *well, const uint8_t marks[WELL_CELLS]) {
  uint8_t blots = 0;
  const uint8_t *mark = marks;
  for (uint8_t at = 0; at != WELL_CELLS; ++at) {
    if (*mark++) blots += dissolve_cell(well, at);
  }
  return blots;
}

static uint8_t chain_index(uint8_t chain) {
  if (chain == 0) return 0;
  return chain > CHAIN_STEPS ? CHAIN_STEPS - 1 : chain - 1;
}

/* At most 128 glyphs x 10 x 32 plus 31 extra groups x 50: 16 bits hold it,
   and a 32-bit multiply is a long routine on the cartridge. */
uint32_t dissolve_points(const Marking *marking, uint8_t chain) {
  const uint16_t base = (uint16_t)(marking->cells * POINTS_PER_GLYPH) * chain_factors[chain_index(chain)];
  const uint16_t extra_groups =
      marking->groups > 1 ? (uint16_t)(marking->groups - 1) * POINTS_PER_EXTRA_GROUP : 0;
  return (uint32_t)(base + extra_groups);
}

uint8_t dissolve_blots(const Marking *marking, uint8_t chain) {
  uint8_t blots = marking->cells > GROUP_MINIMUM * marking->groups
                      ? (uint8_t)(marking->cells - GROUP_MINIMUM * marking->groups)
                      : 0;
  if (chain > 1) blots += (uint8_t)(3 * (chain - 1));
  return blots > BLOTS_MAX ? BLOTS_MAX : blots;
}
