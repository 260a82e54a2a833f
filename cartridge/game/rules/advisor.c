#include "advisor.h"

#define TOUCH_WEIGHT 12
#define ENTRY_DANGER_ROWS 5
#define ENTRY_PENALTY 60

/* The row a glyph dropped into the column from `top` down comes to rest
   on: the one above the highest cell taken, 255 when that is row 0. */
static uint8_t landing_row(const uint8_t *top) {
  uint8_t row = 0;
  for (; row < WELL_ROWS && *top == CELL_EMPTY; ++row) top += WELL_COLUMNS;
  return (uint8_t)(row - 1);
}

/* Off the page counts as empty: a glyph kind never matches it. */
static uint8_t cell_at(const Well *well, uint8_t column, uint8_t row) {
  if (column >= WELL_COLUMNS || row >= WELL_ROWS) return CELL_EMPTY;
  return well->cells[CELL_INDEX(column, row)];
}

/* Glyphs of `kind` next to (column, row). The column is always on the page
   here; a row off it (255 for a full column) takes the slow way round. */
static uint8_t touching(const Well *well, uint8_t kind, uint8_t column, uint8_t row) {
  if (row >= WELL_ROWS) {
    return (cell_at(well, column - 1, row) == kind) + (cell_at(well, column + 1, row) == kind) +
           (cell_at(well, column, row + 1) == kind) + (cell_at(well, column, row - 1) == kind);
  }
  const uint8_t *at = &well->cells[CELL_INDEX(column, row)];
  uint8_t count = 0;
  if (column != 0 && at[-1] == kind) ++count;
  if (column != WELL_COLUMNS - 1 && at[1] == kind) ++count;
  if (row != WELL_ROWS - 1 && at[WELL_COLUMNS] == kind) ++count;
  if (row != 0 && at[-WELL_COLUMNS] == kind) ++count;
  return count;
}

static int16_t rest_value(const Well *well, uint8_t kind, uint8_t column, uint8_t row) {
  int16_t value = (int16_t)(touching(well, kind, column, row) * TOUCH_WEIGHT) + row;
  if (column >= ENTRY_COLUMN - 1 && column <= ENTRY_COLUMN + 1 && row < ENTRY_DANGER_ROWS) {
    value -= ENTRY_PENALTY;
  }
  return value;
}

static const uint8_t column_bits[WELL_COLUMNS] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

/* Whether the pair entering at `column` with `turn` fits the page, from the
   empty cells of the top rows taken at the start. */
static uint8_t fits_at_entry(const uint8_t entry_free[ENTRY_ROW + 2], uint8_t column, uint8_t turn) {
  if (!(entry_free[ENTRY_ROW] & column_bits[column])) return 0;
  switch (turn) {
    case TURN_UP: return (entry_free[ENTRY_ROW - 1] & column_bits[column]) != 0;
    case TURN_DOWN: return (entry_free[ENTRY_ROW + 1] & column_bits[column]) != 0;
    case TURN_RIGHT:
      return column < WELL_COLUMNS - 1 && (entry_free[ENTRY_ROW] & column_bits[column + 1]);
    default: return column > 0 && (entry_free[ENTRY_ROW] & column_bits[column - 1]);
  }
}

/* Both halves dropped; 0x8000 marks a place the pair cannot reach. */
static int16_t placement_value(const Well *well, const Pair *pair, const AdvisorSearch *search) {
  if (!fits_at_entry(search->entry_free, pair->column, pair->turn)) return (int16_t)0x8000;
  const uint8_t *landing_rows = search->landing_rows;
  const uint8_t partner_column = pair_partner_column(pair);
  const uint8_t pivot_row = landing_rows[pair->column];
  if (partner_column != pair->column) {
    const uint8_t partner_row = landing_rows[partner_column];
    int16_t value = rest_value(well, pair->pivot_kind, pair->column, pivot_row) +
                    rest_value(well, pair->partner_kind, partner_column, partner_row);
    if (pair->pivot_kind == pair->partner_kind && pivot_row == partner_row) value += TOUCH_WEIGHT;
    return value;
  }
  /* Stacked: the lower half lands first, the upper one on top of it. */
  const uint8_t below_kind = pair->turn == TURN_UP ? pair->pivot_kind : pair->partner_kind;
  const uint8_t above_kind = pair->turn == TURN_UP ? pair->partner_kind : pair->pivot_kind;
  if (pivot_row == 0 || pivot_row == 255) return (int16_t)0x8000;
  int16_t value = rest_value(well, below_kind, pair->column, pivot_row) +
                  rest_value(well, above_kind, pair->column, pivot_row - 1);
  if (below_kind == above_kind) value += TOUCH_WEIGHT;
  return value;
}

#define PLACES (4 * WELL_COLUMNS)

void advisor_start(AdvisorSearch *search, const Well *well, const Pair *pair) {
  uint8_t entry_free[ENTRY_ROW + 2] = {0, 0, 0};
  const uint8_t *top = well->cells;
  for (uint8_t column = 0; column < WELL_COLUMNS; ++column, ++top) {
    search->landing_rows[column] = landing_row(top);
    const uint8_t bit = column_bits[column];
    if (top[0] == CELL_EMPTY) entry_free[0] |= bit;
    if (top[WELL_COLUMNS] == CELL_EMPTY) entry_free[1] |= bit;
    if (top[2 * WELL_COLUMNS] == CELL_EMPTY) entry_free[2] |= bit;
  }
  for (uint8_t row = 0; row < ENTRY_ROW + 2; ++row) search->entry_free[row] = entry_free[row];
  search->next = 0;
  search->best_value = (int16_t)0x8000;
  search->best.column = pair->column;
  search->best.turn = pair->turn;
}

uint8_t advisor_step(AdvisorSearch *search, const Well *well, const Pair *pair, uint8_t places) {
  Pair trial;
  trial = *pair;
  trial.row = ENTRY_ROW;
  for (; places && search->next < PLACES; --places, ++search->next) {
    trial.turn = search->next / WELL_COLUMNS;
    trial.column = search->next % WELL_COLUMNS;
    const int16_t value = placement_value(well, &trial, search);
    if (value <= search->best_value) continue;
    search->best_value = value;
    search->best.column = trial.column;
    search->best.turn = trial.turn;
  }
  return search->next == PLACES;
}

void advisor_choose(const Well *well, const Pair *pair, Placement *best) {
  AdvisorSearch search;
  advisor_start(&search, well, pair);
  while (!advisor_step(&search, well, pair, PLACES)) {
  }
  *best = search.best;
}
