#ifndef VELLUMAR_WELL_H
#define VELLUMAR_WELL_H
/* The page the glyphs fall into, and the falling pair.

   The well is 8 columns by 16 rows, row 0 at the top. A pair enters with its
   pivot at column 3, row 1 and its partner above it; when either of those
   two cells is taken, no pair can enter and the game is over. These rules
   know nothing of the screen or the joypad: the same file is compiled for
   the cartridge and for the host's unit tests. */

#include <stdint.h>

#define WELL_COLUMNS 8
#define WELL_ROWS 16
#define WELL_CELLS (WELL_COLUMNS * WELL_ROWS)
#define CELL_INDEX(column, row) ((uint8_t)((row) * WELL_COLUMNS + (column)))

#define CELL_EMPTY 0
#define GLYPH_KINDS 5 /* cells 1-5 hold glyphs */
#define CELL_BLOT 6   /* the rival's ink: never dissolves by itself */

#define ENTRY_COLUMN 3
#define ENTRY_ROW 1

typedef struct {
  uint8_t cells[WELL_CELLS];
  /* Bit n set when row n changed; every function here that changes cells
     sets it, and the screen clears what it has drawn. */
  uint16_t changed_rows;
} Well;

#define ROW_BIT(row) ((uint16_t)1 << (row))

/* The partner sits next to the pivot: above, right, below or left of it. */
#define TURN_UP 0
#define TURN_RIGHT 1
#define TURN_DOWN 2
#define TURN_LEFT 3

typedef struct {
  uint8_t column, row; /* of the pivot */
  uint8_t turn;
  uint8_t pivot_kind, partner_kind;
} Pair;

void well_clear(Well *well);
uint8_t well_entry_blocked(const Well *well);
/* The stack is near the top: a cell of the top DANGER_ROWS rows is taken,
   so some column has three rows or fewer left above it. */
#define DANGER_ROWS 4
uint8_t well_in_danger(const Well *well);
/* Rows taken in a column, counted from the floor up to its highest cell. */
uint8_t well_height(const Well *well, uint8_t column);

void pair_enter(Pair *pair, uint8_t pivot_kind, uint8_t partner_kind);
uint8_t pair_partner_column(const Pair *pair);
uint8_t pair_partner_row(const Pair *pair);
uint8_t pair_fits(const Well *well, const Pair *pair);
/* Each returns 1 when the pair moved. */
uint8_t pair_shift(const Well *well, Pair *pair, int8_t columns);
uint8_t pair_fall(const Well *well, Pair *pair);
/* Falls as far as the pair fits; returns the rows it fell (0 on a glyph). */
uint8_t pair_hard_drop(const Well *well, Pair *pair);
/* Clockwise for +1. A turn against a wall or a glyph pushes the pivot one
   cell away from it when there is room there. */
uint8_t pair_rotate(const Well *well, Pair *pair, int8_t direction);
void pair_lock(Well *well, const Pair *pair);

/* Every cell with a gap below drops one row; returns 1 when any did. */
uint8_t well_fall_step(Well *well);
/* Drops everything to rest. */
void well_settle(Well *well);

/* Puts up to one row of blots into row 0, from `first_column` on, skipping
   taken cells; they then fall like anything else. Returns how many went in. */
uint8_t well_drop_blots(Well *well, uint8_t count, uint8_t first_column);

#endif
