#include "dissolve.h"

#define GLYPHS_PER_LEVEL 20
#define POINTS_PER_GLYPH 10
#define POINTS_PER_EXTRA_GROUP 50
#define CHAIN_STEPS 8
#define BLOTS_MAX 24

static const uint8_t chain_factors[CHAIN_STEPS] = {1, 2, 4, 8, 12, 16, 24, 32};
static const uint8_t frames_per_row[LEVEL_MAX] = {32, 28, 24, 21, 18, 16, 14, 12,
                                                  10, 9,  8,  7,  6,  5,  4};

static uint8_t is_glyph(uint8_t cell) { return cell != CELL_EMPTY && cell <= GLYPH_KINDS; }

/* The group of `start` by flood fill over `visited`; its cells land in `group`. */
static uint8_t collect_group(const Well *well, uint8_t start, uint8_t visited[WELL_CELLS],
                             uint8_t group[WELL_CELLS]) {
  const uint8_t kind = well->cells[start];
  uint8_t size = 0;
  uint8_t done = 0;
  group[size++] = start;
  visited[start] = 1;
  while (done < size) {
    const uint8_t at = group[done++];
    const uint8_t column = at % WELL_COLUMNS;
    uint8_t neighbours[4];
    uint8_t count = 0;
    if (column > 0) neighbours[count++] = at - 1;
    if (column < WELL_COLUMNS - 1) neighbours[count++] = at + 1;
    if (at >= WELL_COLUMNS) neighbours[count++] = at - WELL_COLUMNS;
    if (at < WELL_CELLS - WELL_COLUMNS) neighbours[count++] = at + WELL_COLUMNS;
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t next = neighbours[i];
      if (visited[next] || well->cells[next] != kind) continue;
      visited[next] = 1;
      group[size++] = next;
    }
  }
  return size;
}

void well_mark_groups(const Well *well, uint8_t marks[WELL_CELLS], Marking *marking) {
  static uint8_t visited[WELL_CELLS];
  static uint8_t group[WELL_CELLS];
  marking->cells = marking->groups = 0;
  for (uint8_t i = 0; i < WELL_CELLS; ++i) visited[i] = marks[i] = 0;
  for (uint8_t i = 0; i < WELL_CELLS; ++i) {
    if (visited[i] || !is_glyph(well->cells[i])) continue;
    const uint8_t size = collect_group(well, i, visited, group);
    if (size < GROUP_MINIMUM) continue;
    for (uint8_t j = 0; j < size; ++j) marks[group[j]] = MARKED;
    marking->cells += size;
    ++marking->groups;
  }
}

static uint8_t clear_blot(Well *well, uint8_t at) {
  if (well->cells[at] != CELL_BLOT) return 0;
  well->cells[at] = CELL_EMPTY;
  well->changed_rows |= ROW_BIT(at / WELL_COLUMNS);
  return 1;
}

uint8_t well_dissolve(Well *well, const uint8_t marks[WELL_CELLS]) {
  uint8_t blots = 0;
  for (uint8_t at = 0; at < WELL_CELLS; ++at) {
    if (!marks[at]) continue;
    well->cells[at] = CELL_EMPTY;
    well->changed_rows |= ROW_BIT(at / WELL_COLUMNS);
    const uint8_t column = at % WELL_COLUMNS;
    if (column > 0) blots += clear_blot(well, at - 1);
    if (column < WELL_COLUMNS - 1) blots += clear_blot(well, at + 1);
    if (at >= WELL_COLUMNS) blots += clear_blot(well, at - WELL_COLUMNS);
    if (at < WELL_CELLS - WELL_COLUMNS) blots += clear_blot(well, at + WELL_COLUMNS);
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

uint8_t level_for(uint16_t cleared) {
  const uint16_t level = 1 + cleared / GLYPHS_PER_LEVEL;
  return level > LEVEL_MAX ? LEVEL_MAX : (uint8_t)level;
}

uint8_t fall_frames(uint8_t level) {
  if (level == 0) level = 1;
  return frames_per_row[(level > LEVEL_MAX ? LEVEL_MAX : level) - 1];
}
