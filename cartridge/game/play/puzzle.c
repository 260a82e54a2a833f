/* A PUZZLE page: the page as given, its pairs one by one (each waits at the
   top until it is dropped), CLEARED when nothing is left on the page. Out of
   pairs or out of room, A tries again and B goes back to the choice of
   pages; Select tries again at any time. */

#include "../banks.h"
#include "../engine/banking.h"
#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/video.h"
#include "../rules/puzzle.h"
#include "../screens/common.h"
#include "../screens/screens.h"
#include "../sound/sound.h"
#include "page.h"
#include "session.h"

#define CLEARED_FRAMES 150
#define CLEARED_SKIP_AFTER 45

static Well page;
static PuzzlePairs pairs;

/* The record of `puzzle` out of the pages' bank: walk the headers to it. */
static void load_puzzle(uint8_t puzzle) {
  const uint8_t *record = puzzle_pages;
  uint8_t header;
  while (1) {
    far_copy(PUZZLE_PAGES_BANK, &header, record, 1);
    if (puzzle-- == 0) break;
    record += puzzle_record_bytes(header);
  }
  uint8_t bytes[PUZZLE_RECORD_MAX];
  far_copy(PUZZLE_PAGES_BANK, bytes, record, puzzle_record_bytes(header));
  puzzle_unpack(bytes, &page, &pairs);
}

static void start_puzzle(void) {
  screen_begin();
  page_draw(PANEL_PUZZLE);
  page_show_puzzle(handover.puzzle + 1);
  session_start_puzzle(&page, pairs.pivots, pairs.partners, pairs.count);
  page_refresh();
  music_restart(SONG_GAME);
  screen_show(LAYERS_WINDOW);
}

static void cleared(void) {
  page_message(" CLEARED", "");
  sfx_play(SFX_LEVEL_UP);
  /* The store in a frame of its own: after the frame that found the page
     empty, both together ran past the frame. */
  frame_wait();
  save_puzzle_mark_cleared(handover.puzzle);
  save_store();
  for (uint8_t frames = 0; frames < CLEARED_FRAMES; ++frames) {
    frame_wait();
    page_refresh();
    if (frames >= CLEARED_SKIP_AFTER && (input_pressed & (BUTTON_A | BUTTON_START))) break;
  }
  if (handover.puzzle + 1 < PUZZLE_COUNT) ++handover.puzzle;
}

/* Returns the next screen: the page again (A) or the choice of pages (B). */
static uint8_t not_cleared(void) {
  page_hide_pair();
  page_message(" A:AGAIN", " B:BACK");
  music_restart(SONG_GAMEOVER);
  while (1) {
    frame_wait();
    page_refresh();
    if (input_pressed & (BUTTON_A | BUTTON_START)) return SCREEN_PUZZLE;
    if (input_pressed & BUTTON_B) return SCREEN_PUZZLE_SELECT;
  }
}

static uint8_t play_page(void) {
  while (1) {
    frame_wait();
    if (input_pressed & BUTTON_START) {
      if (page_pause()) return SCREEN_PUZZLE_SELECT;
      continue;
    }
    if (input_pressed & BUTTON_SELECT) return SCREEN_PUZZLE;
    session_frame(input_pressed, input_repeated, input_held);
    page_refresh();
    if (session.phase == PHASE_ENTERING && puzzle_page_clear(&session.well)) {
      cleared();
      return SCREEN_PUZZLE_SELECT;
    }
    if (session.phase == PHASE_OVER) return not_cleared();
  }
}

uint8_t puzzle_screen(void) {
  load_puzzle(handover.puzzle);
  start_puzzle();
  const uint8_t next = play_page();
  screen_end();
  return next;
}
