/* The main menu: five lines in a panel and a quill pointing at one. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define ITEMS 5
#define FIRST_ITEM_ROW 6
#define HINT_ROW 16
#define ITEM_COLUMN 4
#define POINTER_SPRITE 0

static const char *const item_names[ITEMS] = {"1 PLAYER", "2 PLAYER LINK", "HIGH SCORES", "OPTIONS",
                                               "POWER OFF"};
static const uint8_t item_screens[ITEMS] = {SCREEN_SOLO, SCREEN_LINK_LOBBY, SCREEN_HIGH_SCORES,
                                            SCREEN_OPTIONS, SCREEN_POWER_OFF};
static uint8_t chosen; /* kept, so the menu comes back where it was left */

static void draw_menu(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  print_at(BACKGROUND_AT(6, 2), "VELLUMAR");
  draw_panel(BACKGROUND_AT(1, 5), 18, ITEMS * 2 + 3);
  for (uint8_t i = 0; i < ITEMS; ++i) {
    print_at(BACKGROUND_AT(ITEM_COLUMN, FIRST_ITEM_ROW + i * 2), item_names[i]);
  }
  print_at(BACKGROUND_AT(2, HINT_ROW), "A:CHOOSE  B:BACK");
}

static void place_pointer(void) {
  sprite_place(POINTER_SPRITE, (ITEM_COLUMN - 2) * 8, (FIRST_ITEM_ROW + chosen * 2) * 8, TILE_POINTER);
}

static uint8_t choose_item(void) {
  draw_menu();
  place_pointer();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    if (input_repeated & (BUTTON_UP | BUTTON_DOWN)) {
      chosen = input_repeated & BUTTON_UP ? (chosen + ITEMS - 1) % ITEMS : (chosen + 1) % ITEMS;
      place_pointer();
      sfx_play(SFX_MENU);
    }
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      screen_end();
      return item_screens[chosen];
    }
    if (input_pressed & BUTTON_B) {
      screen_end();
      return SCREEN_TITLE;
    }
  }
}

uint8_t menu_screen(void) {
  /* Only a game just played puts a fresh score in the table: none is when
     the table is opened from here, the first time after power-on included. */
  handover.table_place = HIGH_SCORES;
  while (1) {
    const uint8_t next = choose_item();
    if (next != SCREEN_SOLO) return next;
    if (start_level_screen() == SCREEN_SOLO) return SCREEN_SOLO;
  }
}
