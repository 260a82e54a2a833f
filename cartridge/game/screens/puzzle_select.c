/* The choice of PUZZLE pages: how many are cleared, their numbers in a
   grid, a leaf beside each one cleared, dashes for those still closed. The
   grid shows a sheet of pages at a time; stepping past its last row or
   before its first turns to the next or the one before. The first three
   pages are open from the start and every page cleared opens one more. The
   cross moves the quill, A plays the page, B goes back to the menu. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../rules/puzzle.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define GRID_COLUMNS 4
#define GRID_ROWS 6
#define SHEET_PAGES (GRID_COLUMNS * GRID_ROWS)
#define GRID_LEFT 3 /* the first number's column; a cell is four tiles wide, a row two high */
#define GRID_TOP 4
#define CELL_WIDTH 4
#define OPEN_AT_START 3
#define POINTER_SPRITE 0
#define HINT_ROW 16

static uint8_t open_count(void) {
  const uint8_t open = save_puzzles_cleared_count() + OPEN_AT_START;
  return open < PUZZLE_COUNT ? open : PUZZLE_COUNT;
}

static uint8_t sheet_of(uint8_t puzzle) {
  uint8_t sheet = 0;
  while (puzzle >= SHEET_PAGES) {
    puzzle -= SHEET_PAGES;
    ++sheet;
  }
  return sheet;
}

/* Where a page's number goes on its sheet. */
static uint16_t cell_at(uint8_t puzzle) {
  puzzle -= sheet_of(puzzle) * SHEET_PAGES;
  uint8_t row = 0;
  while (puzzle >= GRID_COLUMNS) {
    puzzle -= GRID_COLUMNS;
    ++row;
  }
  return BACKGROUND_AT(GRID_LEFT + puzzle * CELL_WIDTH, GRID_TOP + row * 2);
}

#define FONT_TILE(character) ((uint8_t)((character) - FONT_FIRST_CHARACTER))

/* Every tile of the cell is written, so a sheet is drawn over another. The
   number is made here from its two digits: the shared printer's 32-bit
   work for a row of numbers alone would fill a frame. */
static void draw_cell(uint8_t puzzle, uint8_t open) {
  uint8_t tiles[3];
  tiles[0] = tiles[1] = tiles[2] = FONT_TILE(' ');
  if (puzzle < PUZZLE_COUNT && puzzle >= open) tiles[0] = tiles[1] = FONT_TILE('-');
  if (puzzle < open) {
    uint8_t ones = puzzle + 1;
    uint8_t tens = 0;
    while (ones >= 10) {
      ones -= 10;
      ++tens;
    }
    if (tens) tiles[0] = FONT_TILE('0') + tens;
    tiles[1] = FONT_TILE('0') + ones;
    if (save_puzzle_cleared(puzzle)) tiles[2] = TILE_LEAF;
  }
  map_copy(cell_at(puzzle), tiles, 3);
}

/* The sheet on screen, and how many of its rows are drawn: a sheet turned
   with the screen on is drawn a row a frame, as a whole sheet of numbers
   costs more than a frame. */
static uint8_t shown_sheet;
static uint8_t rows_drawn;

static void draw_sheet_row(uint8_t open) {
  const uint8_t first = shown_sheet * SHEET_PAGES + rows_drawn * GRID_COLUMNS;
  for (uint8_t puzzle = first; puzzle < first + GRID_COLUMNS; ++puzzle) draw_cell(puzzle, open);
  ++rows_drawn;
}

static void turn_to_sheet(uint8_t sheet) {
  shown_sheet = sheet;
  rows_drawn = 0;
}

static void draw_select(uint8_t open) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  /* The title with the pages cleared out of all. */
  draw_panel(BACKGROUND_AT(1, 0), 18, 3);
  print_at(BACKGROUND_AT(3, 1), "PUZZLE");
  print_number(BACKGROUND_AT(12, 1), save_puzzles_cleared_count(), 2);
  print_at(BACKGROUND_AT(14, 1), "/");
  print_number(BACKGROUND_AT(15, 1), PUZZLE_COUNT, 2);
  draw_panel(BACKGROUND_AT(1, 3), 18, SCREEN_ROWS - 3);
  turn_to_sheet(sheet_of(handover.puzzle));
  while (rows_drawn < GRID_ROWS) draw_sheet_row(open);
  print_at(BACKGROUND_AT(3, HINT_ROW), "A:PLAY  B:BACK");
}

static void place_pointer(void) {
  const uint16_t cell = cell_at(handover.puzzle) - BACKGROUND_AT(0, 0);
  const uint8_t column = (uint8_t)(cell & (MAP_WIDTH - 1));
  const uint8_t row = (uint8_t)(cell / MAP_WIDTH);
  sprite_place(POINTER_SPRITE, (column - 1) * 8, row * 8, TILE_POINTER);
}

/* The page after a press of the cross, kept among the open ones. */
static uint8_t stepped(uint8_t puzzle, uint8_t buttons, uint8_t open) {
  if ((buttons & BUTTON_RIGHT) && puzzle + 1 < open) return puzzle + 1;
  if ((buttons & BUTTON_LEFT) && puzzle > 0) return puzzle - 1;
  if ((buttons & BUTTON_DOWN) && puzzle + GRID_COLUMNS < open) return puzzle + GRID_COLUMNS;
  if ((buttons & BUTTON_UP) && puzzle >= GRID_COLUMNS) return puzzle - GRID_COLUMNS;
  return puzzle;
}

uint8_t puzzle_select_screen(void) {
  const uint8_t open = open_count();
  if (handover.puzzle >= open) handover.puzzle = open - 1;
  draw_select(open);
  place_pointer();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    if (rows_drawn < GRID_ROWS) draw_sheet_row(open);
    const uint8_t puzzle = stepped(handover.puzzle, input_repeated, open);
    if (puzzle != handover.puzzle) {
      handover.puzzle = puzzle;
      const uint8_t sheet = sheet_of(puzzle);
      if (sheet != shown_sheet) turn_to_sheet(sheet);
      place_pointer();
      sfx_play(SFX_MENU);
    }
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      screen_end();
      return SCREEN_PUZZLE;
    }
    if (input_pressed & BUTTON_B) {
      screen_end();
      return SCREEN_MENU;
    }
  }
}
