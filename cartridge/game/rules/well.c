#include "well.h"

#include <string.h>

static const int8_t partner_columns[4] = {0, 1, 0, -1};
static const int8_t partner_rows[4] = {-1, 0, 1, 0};

void well_clear(Well *well) {
  /* The library's fill: a loop of our own cost nine times as much. */
  memset(well->cells, CELL_EMPTY, WELL_CELLS);
  well->changed_rows = 0xFFFF;
}

uint8_t well_entry_blocked(const Well *well) {
  return well->cells[CELL_INDEX(ENTRY_COLUMN, ENTRY_ROW)] != CELL_EMPTY ||
         well->cells[CELL_INDEX(ENTRY_COLUMN, ENTRY_ROW - 1)] != CELL_EMPTY;
}

uint8_t well_in_danger(const Well *well) {
  const uint8_t *cell = well->cells;
  for (uint8_t left = DANGER_ROWS * WELL_COLUMNS; left; --left) {
    if (*cell++ != CELL_EMPTY) return 1;
  }
  return 0;
}

uint8_t well_height(const Well *well, uint8_t column) {
  /* Down the column by pointer: a linked match asks for two heights a frame. */
  const uint8_t *cell = &well->cells[column];
  for (uint8_t height = WELL_ROWS; height; --height, cell += WELL_COLUMNS) {
    if (*cell != CELL_EMPTY) return height;
  }
  return 0;
}

void pair_enter(Pair *pair, uint8_t pivot_kind, uint8_t partner_kind) {
  pair->column = ENTRY_COLUMN;
  pair->row = ENTRY_ROW;
  pair->turn = TURN_UP;
  pair->pivot_kind = pivot_kind;
  pair->partner_kind = partner_kind;
}

uint8_t pair_partner_column(const Pair *pair) {
  return (uint8_t)(pair->column + partner_columns[pair->turn]);
}

uint8_t pair_partner_row(const Pair *pair) {
  return (uint8_t)(pair->row + partner_rows[pair->turn]);
}

/* Column and row arrive as unsigned bytes: one step off an edge wraps to 255. */
static uint8_t cell_free(const Well *well, uint8_t column, uint8_t row) {
  if (column >= WELL_COLUMNS || row >= WELL_ROWS) return 0;
  return well->cells[CELL_INDEX(column, row)] == CELL_EMPTY;
}

uint8_t pair_fits(const Well *well, const Pair *pair) {
  return cell_free(well, pair->column, pair->row) &&
         cell_free(well, pair_partner_column(pair), pair_partner_row(pair));
}

/* Applies a change to the pair and keeps it only when the pair still fits. */
static uint8_t try_pair(const Well *well, Pair *pair, const Pair *moved) {
  if (!pair_fits(well, moved)) return 0;
  *pair = *moved;
  return 1;
}

uint8_t pair_shift(const Well *well, Pair *pair, int8_t columns) {
  Pair moved;
  moved = *pair;
  moved.column = (uint8_t)(moved.column + columns);
  return try_pair(well, pair, &moved);
}

uint8_t pair_fall(const Well *well, Pair *pair) {
  Pair moved;
  moved = *pair;
  ++moved.row;
  return try_pair(well, pair, &moved);
}

/* Empty cells straight under a cell, down to the floor or the first taken. */
static uint8_t free_below(const Well *well, uint8_t column, uint8_t row) {
  const uint8_t *cell = &well->cells[CELL_INDEX(column, row)];
  uint8_t rows = 0;
  for (uint8_t left = WELL_ROWS - 1 - row; left; --left) {
    cell += WELL_COLUMNS;
    if (*cell != CELL_EMPTY) break;
    ++rows;
  }
  return rows;
}

/* The drop measured down the columns at once: a row at a time through
   pair_fall, a drop from the top cost a PUZZLE page more than its frame. */
uint8_t pair_hard_drop(const Well *well, Pair *pair) {
  const uint8_t partner_column = pair_partner_column(pair);
  const uint8_t partner_row = pair_partner_row(pair);
  uint8_t rows;
  if (partner_column == pair->column) {
    rows = free_below(well, pair->column, partner_row > pair->row ? partner_row : pair->row);
  } else {
    rows = free_below(well, pair->column, pair->row);
    const uint8_t partner_drop = free_below(well, partner_column, partner_row);
    if (partner_drop < rows) rows = partner_drop;
  }
  pair->row += rows;
  return rows;
}

uint8_t pair_rotate(const Well *well, Pair *pair, int8_t direction) {
  Pair turned;
  turned = *pair;
  turned.turn = (uint8_t)(turned.turn + direction) & 3;
  if (try_pair(well, pair, &turned)) return 1;
  /* Push the pivot away from where the partner wants to go. */
  turned.column = (uint8_t)(turned.column - partner_columns[turned.turn]);
  turned.row = (uint8_t)(turned.row - partner_rows[turned.turn]);
  return try_pair(well, pair, &turned);
}

void pair_lock(Well *well, const Pair *pair) {
  well->cells[CELL_INDEX(pair->column, pair->row)] = pair->pivot_kind;
  well->cells[CELL_INDEX(pair_partner_column(pair), pair_partner_row(pair))] = pair->partner_kind;
  well->changed_rows |= ROW_BIT(pair->row) | ROW_BIT(pair_partner_row(pair));
}

/* The row of the highest cell, or WELL_ROWS on an empty page. */
static uint8_t top_row(const Well *well) {
  const uint8_t *cell = well->cells;
  uint8_t at = 0;
  while (at != WELL_CELLS && *cell == CELL_EMPTY) {
    ++cell;
    ++at;
  }
  return at / WELL_COLUMNS;
}

uint8_t well_fall_step(Well *well) {
  uint8_t moved = 0;
  /* Bottom up, so a whole stack over a gap comes down together. A pointer
     walk: the game runs this on a full page within one frame. Nothing above
     the highest cell can move, so the walk ends there: on a tall PUZZLE
     page a step and the music's notes shared a frame and ran past it. */
  const uint8_t top = top_row(well);
  uint8_t *above = &well->cells[CELL_INDEX(WELL_COLUMNS - 1, WELL_ROWS - 2)];
  for (uint8_t row = WELL_ROWS - 1; row-- > top;) {
    uint8_t moved_here = 0;
    for (uint8_t column = WELL_COLUMNS; column; --column, --above) {
      if (*above == CELL_EMPTY || above[WELL_COLUMNS] != CELL_EMPTY) continue;
      above[WELL_COLUMNS] = *above;
      *above = CELL_EMPTY;
      moved_here = 1;
    }
    if (!moved_here) continue;
    well->changed_rows |= ROW_BIT(row) | ROW_BIT(row + 1);
    moved = 1;
  }
  return moved;
}

void well_settle(Well *well) {
  while (well_fall_step(well)) {
  }
}

uint8_t well_drop_blots(Well *well, uint8_t count, uint8_t first_column) {
  uint8_t placed = 0;
  for (uint8_t i = 0; i < WELL_COLUMNS && placed < count; ++i) {
    const uint8_t column = (uint8_t)(first_column + i) & (WELL_COLUMNS - 1);
    if (well->cells[column] != CELL_EMPTY) continue;
    well->cells[column] = CELL_BLOT;
    ++placed;
  }
  if (placed) well->changed_rows |= ROW_BIT(0);
  return placed;
}
