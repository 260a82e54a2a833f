#include "dissolve.h"

#include <string.h>

#define POINTS_PER_GLYPH 10
#define POINTS_PER_EXTRA_GROUP 50
#define CHAIN_STEPS 8
#define BLOTS_MAX 24

static const uint8_t chain_factors[CHAIN_STEPS] = {1, 2, 4, 8, 12, 16, 24, 32};

static uint8_t is_glyph(uint8_t cell) { return cell != CELL_EMPTY && cell <= GLYPH_KINDS; }

/* The group just collected is marked when big enough. */
static void close_group(GroupSearch *search, uint8_t size, uint8_t marks[WELL_CELLS]) {
  if (size < GROUP_MINIMUM) return;
  for (uint8_t j = 0; j < size; ++j) marks[search->group[j]] = MARKED;
  search->marking.cells += size;
  ++search->marking.groups;
}

/* The cells of the group at `at` that a flood fill reaches next. */
static uint8_t neighbours_of(uint8_t at, uint8_t neighbours[4]) {
  uint8_t count = 0;
  const uint8_t column = at & (WELL_COLUMNS - 1);
  if (column > 0) neighbours[count++] = at - 1;
  if (column < WELL_COLUMNS - 1) neighbours[count++] = at + 1;
  if (at >= WELL_COLUMNS) neighbours[count++] = at - WELL_COLUMNS;
  if (at < WELL_CELLS - WELL_COLUMNS) neighbours[count++] = at + WELL_COLUMNS;
  return count;
}

void group_search_start(GroupSearch *search, uint8_t marks[WELL_CELLS]) {
  search->next = search->size = search->done = 0;
  search->marking.cells = search->marking.groups = 0;
  memset(search->visited, 0, WELL_CELLS);
  memset(marks, 0, WELL_CELLS);
}

/* A step looks around one cell of the group being collected, or looks at
   the next cell to start a group from. The loop works on copies in static
   storage: the cartridge's compiler reaches those far faster than fields
   through a pointer or locals on the stack. */
static const uint8_t *cells;
static uint8_t *visited;
static uint8_t *group;
static uint8_t next, size, done, kind;

static void grow_group(void) {
  static uint8_t neighbours[4];
  const uint8_t count = neighbours_of(group[done++], neighbours);
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t reached = neighbours[i];
    if (visited[reached] || cells[reached] != kind) continue;
    visited[reached] = 1;
    group[size++] = reached;
  }
}

static void open_group(void) {
  const uint8_t at = next++;
  if (visited[at] || !is_glyph(cells[at])) return;
  kind = cells[at];
  visited[at] = 1;
  group[0] = at;
  size = 1;
}

uint8_t group_search_step(GroupSearch *search, const Well *well, uint8_t marks[WELL_CELLS],
                          uint8_t steps) {
  cells = well->cells;
  visited = search->visited;
  group = search->group;
  next = search->next;
  size = search->size;
  done = search->done;
  kind = search->kind;
  uint8_t over = 0;
  for (; steps; --steps) {
    if (done < size) {
      grow_group();
      continue;
    }
    if (size) close_group(search, size, marks);
    size = done = 0;
    if (next == WELL_CELLS) {
      over = 1;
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
  well->changed_rows |= ROW_BIT(at / WELL_COLUMNS);
  return 1;
}

uint8_t well_dissolve(Well *well, const uint8_t marks[WELL_CELLS]) {
  uint8_t blots = 0;
  uint8_t at = 0;
  uint16_t row_bit = 1; /* stepped along: a variable shift is a loop here */
  for (uint8_t row = 0; row < WELL_ROWS; ++row, row_bit <<= 1) {
    for (uint8_t column = 0; column < WELL_COLUMNS; ++column, ++at) {
      if (!marks[at]) continue;
      well->cells[at] = CELL_EMPTY;
      well->changed_rows |= row_bit;
      if (column > 0) blots += clear_blot(well, at - 1);
      if (column < WELL_COLUMNS - 1) blots += clear_blot(well, at + 1);
      if (row > 0) blots += clear_blot(well, at - WELL_COLUMNS);
      if (row < WELL_ROWS - 1) blots += clear_blot(well, at + WELL_COLUMNS);
    }
  }
  return blots;
}

static uint8_t chain_index(uint8_t chain) {
  if (chain == 0) return 0;
  return chain > CHAIN_STEPS ? CHAIN_STEPS - 1 : chain - 1;
}

uint32_t dissolve_points(const Marking *marking, uint8_t chain) {
  const uint32_t base = (uint32_t)marking->cells * POINTS_PER_GLYPH * chain_factors[chain_index(chain)];
  const uint16_t extra_groups =
      marking->groups > 1 ? (uint16_t)(marking->groups - 1) * POINTS_PER_EXTRA_GROUP : 0;
  return base + extra_groups;
}

uint8_t dissolve_blots(const Marking *marking, uint8_t chain) {
  uint8_t blots = marking->cells > GROUP_MINIMUM * marking->groups
                      ? (uint8_t)(marking->cells - GROUP_MINIMUM * marking->groups)
                      : 0;
  if (chain > 1) blots += (uint8_t)(3 * (chain - 1));
  return blots > BLOTS_MAX ? BLOTS_MAX : blots;
}
