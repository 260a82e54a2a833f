/* The music (a game tune, heard at once, or OFF) and sound effects on or
   off; kept in the save when leaving. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "music_choice.h"
#include "screens.h"

#define ITEMS 3
#define ITEM_MUSIC 0
#define ITEM_BACK 2
#define MUSIC_COLUMN 10
#define EFFECTS_COLUMN 13
#define FIRST_ITEM_ROW 6
#define POINTER_SPRITE 0

/* The line the quill is at, 0 to ITEMS - 1; each line sits two rows below the one before. */
static uint8_t chosen;

static void print_music(void) {
  print_at(BACKGROUND_AT(MUSIC_COLUMN, FIRST_ITEM_ROW), music_choice_name(music_choice()));
}

static void print_effects(void) {
  /* "ON " keeps a third blank so it covers the last F of "OFF". */
  print_at(BACKGROUND_AT(EFFECTS_COLUMN, FIRST_ITEM_ROW + 2), save_data.sound_effects_on ? "ON " : "OFF");
}

static void draw_options(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  print_at(BACKGROUND_AT(6, 2), "OPTIONS");
  draw_panel(BACKGROUND_AT(1, 4), 18, 9);
  print_at(BACKGROUND_AT(4, FIRST_ITEM_ROW), "MUSIC");
  print_at(BACKGROUND_AT(4, FIRST_ITEM_ROW + 2), "SOUND FX");
  print_at(BACKGROUND_AT(4, FIRST_ITEM_ROW + 4), "BACK");
  print_music();
  print_effects();
}

static void place_pointer(void) {
  sprite_place(POINTER_SPRITE, 2 * 8, (FIRST_ITEM_ROW + chosen * 2) * 8, TILE_POINTER);
}

/* Left steps back through the music, A and right on. */
static void change(uint8_t item, uint8_t buttons) {
  if (item == ITEM_MUSIC) {
    /* Left steps back and A, START or right step on; OFF follows the last tune and the first tune
       follows OFF, so from OFF right gives tune 0. */
    music_choose(music_choice_next(music_choice(), buttons & BUTTON_LEFT));
    print_music();
    return;
  }
  /* Any of the choosing buttons flips the effects, left and right alike; the driver is then given
     the new setting. */
  save_data.sound_effects_on = !save_data.sound_effects_on;
  print_effects();
  music_choice_apply();
}

uint8_t options_screen(void) {
  /* Taken on entry so that leaving writes the save only if either setting ended up different, not
     after changes that were undone. */
  const uint8_t music_was = music_choice();
  const uint8_t effects_were = save_data.sound_effects_on;
  chosen = 0;
  draw_options();
  place_pointer();
  screen_show(0);
  while (1) {
    frame_wait();
    if (input_repeated & (BUTTON_UP | BUTTON_DOWN)) {
      chosen = input_repeated & BUTTON_UP ? (chosen + ITEMS - 1) % ITEMS : (chosen + 1) % ITEMS;
      place_pointer();
      sfx_play(SFX_MENU);
    }
    /* Left and right count as choosing too, so on BACK they also leave the screen. */
    const uint8_t choose = input_pressed & (BUTTON_A | BUTTON_START | BUTTON_LEFT | BUTTON_RIGHT);
    if (choose && chosen != ITEM_BACK) {
      change(chosen, choose);
      sfx_play(SFX_MENU);
    }
    if ((choose && chosen == ITEM_BACK) || (input_pressed & BUTTON_B)) break;
  }
  if (music_was != music_choice() || effects_were != save_data.sound_effects_on) save_store();
  sfx_play(SFX_CONFIRM);
  screen_end();
  return SCREEN_MENU;
}
