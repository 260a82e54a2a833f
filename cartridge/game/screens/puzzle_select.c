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

/* Every tile of the cell is written, so a sheet is drawn over another. */
static void draw_cell(uint8_t puzzle, uint8_t open) {
  const uint16_t at = cell_at(puzzle);
  if (puzzle >= PUZZLE_COUNT) {
    print_at(at, "   ");
    return;
  }
  if (puzzle >= open) {
    print_at(at, "-- ");
    return;
  }
  print_number(at, puzzle + 1, 2);
  map_put(at + 2, save_puzzle_cleared(puzzle) ? TILE_LEAF : 0);
}

static uint8_t shown_sheet;

static void draw_sheet(uint8_t sheet, uint8_t open) {
  shown_sheet = sheet;
  const uint8_t first = sheet * SHEET_PAGES;
  for (uint8_t puzzle = first; puzzle < first + SHEET_PAGES; ++puzzle) draw_cell(puzzle, open);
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
  draw_sheet(sheet_of(handover.puzzle), open);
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
    const uint8_t puzzle = stepped(handover.puzzle, input_repeated, open);
    if (puzzle != handover.puzzle) {
      handover.puzzle = puzzle;
      const uint8_t sheet = sheet_of(puzzle);
      if (sheet != shown_sheet) draw_sheet(sheet, open);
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
