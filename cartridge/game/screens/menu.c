/* The main menu: five lines in a panel and a quill pointing at one. 1 PLAYER
   turns the lines into its modes in place; B turns them back. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define ITEMS 5
#define SOLO_ITEMS 4
#define ITEM_WIDTH 13 /* the longest line; a shorter one is padded to cover it */
#define FIRST_ITEM_ROW 6
#define HINT_ROW 16
#define ITEM_COLUMN 4
#define POINTER_SPRITE 0
#define MODE_PUZZLE 2 /* the third of the 1 PLAYER lines */
#define MODE_VS_CPU 3

static const char *const item_names[ITEMS] = {"1 PLAYER", "2 PLAYER LINK", "HIGH SCORES", "OPTIONS",
                                               "POWER OFF"};
static const uint8_t item_screens[ITEMS] = {SCREEN_SOLO, SCREEN_LINK_LOBBY, SCREEN_HIGH_SCORES,
                                            SCREEN_OPTIONS, SCREEN_POWER_OFF};
static const char *const solo_names[SOLO_ITEMS] = {"ENDLESS", "TIME ATTACK", "PUZZLE", "VS CPU"};

static uint8_t chosen;      /* kept, so the menu comes back where it was left */
static uint8_t solo_chosen; /* the same in the 1 PLAYER lines */
static uint8_t in_solo;     /* the 1 PLAYER lines are up */

/* The name, then blanks over what a longer line left: no copy of the line
   to pad it, which cost turning the lines most of a frame. */
static void print_item(uint8_t item, const char *name) {
  const uint16_t at = BACKGROUND_AT(ITEM_COLUMN, FIRST_ITEM_ROW + item * 2);
  uint8_t length = 0;
  if (name) {
    while (name[length]) ++length;
    print_at(at, name);
  }
  if (length < ITEM_WIDTH) map_fill(at + length, 0, ITEM_WIDTH - length);
}

static void print_items(void) {
  print_at(BACKGROUND_AT(6, 2), in_solo ? "1 PLAYER" : "VELLUMAR");
  for (uint8_t i = 0; i < ITEMS; ++i) {
    print_item(i, in_solo ? (i < SOLO_ITEMS ? solo_names[i] : 0) : item_names[i]);
  }
}

static void draw_menu(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  draw_panel(BACKGROUND_AT(1, 5), 18, ITEMS * 2 + 3);
  print_items();
  print_at(BACKGROUND_AT(2, HINT_ROW), "A:CHOOSE  B:BACK");
}

static void place_pointer(void) {
  const uint8_t line = in_solo ? solo_chosen : chosen;
  sprite_place(POINTER_SPRITE, (ITEM_COLUMN - 2) * 8, (FIRST_ITEM_ROW + line * 2) * 8, TILE_POINTER);
}

static void switch_lines(uint8_t solo) {
  in_solo = solo;
  print_items();
  place_pointer();
}

static void move_pointer(uint8_t buttons) {
  uint8_t *line = in_solo ? &solo_chosen : &chosen;
  const uint8_t count = in_solo ? SOLO_ITEMS : ITEMS;
  *line = buttons & BUTTON_UP ? (*line + count - 1) % count : (*line + 1) % count;
  place_pointer();
  sfx_play(SFX_MENU);
}

/* The screen a line leads to; SCREEN_SOLO asks for the start level first. */
static uint8_t choose_line(void) {
  if (!in_solo) return item_screens[chosen];
  if (solo_chosen == MODE_PUZZLE) return SCREEN_PUZZLE_SELECT;
  if (solo_chosen == MODE_VS_CPU) return SCREEN_LADDER;
  handover.mode = solo_chosen == 0 ? MODE_ENDLESS : MODE_TIME_ATTACK;
  return SCREEN_SOLO;
}

static uint8_t choose_item(void) {
  draw_menu();
  place_pointer();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    if (input_repeated & (BUTTON_UP | BUTTON_DOWN)) move_pointer(input_repeated);
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      if (!in_solo && chosen == 0) {
        switch_lines(1);
        continue;
      }
      screen_end();
      return choose_line();
    }
    if (input_pressed & BUTTON_B) {
      if (in_solo) {
        switch_lines(0);
        continue;
      }
      screen_end();
      return SCREEN_TITLE;
    }
  }
}

uint8_t menu_screen(void) {
  /* Only a game just played puts a fresh score in a table: none is when
     the tables are opened from here, the first time after power-on included. */
  handover.table_place = HIGH_SCORES;
  handover.table = TABLE_ENDLESS;
  in_solo = 0; /* back from anywhere but the start level: the main lines */
  while (1) {
    const uint8_t next = choose_item();
    if (next != SCREEN_SOLO) return next;
    if (start_level_screen() == SCREEN_SOLO) return SCREEN_SOLO;
  }
}
