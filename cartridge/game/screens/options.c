/* Music and sound effects on or off; kept in the save when leaving. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define ITEMS 3
#define ITEM_BACK 2
#define FIRST_ITEM_ROW 6
#define POINTER_SPRITE 0

static uint8_t chosen;

static void print_switch(uint8_t item, uint8_t on) {
  print_at(BACKGROUND_AT(13, FIRST_ITEM_ROW + item * 2), on ? "ON " : "OFF");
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
  print_switch(0, save_data.music_on);
  print_switch(1, save_data.sound_effects_on);
}

static void place_pointer(void) {
  sprite_place(POINTER_SPRITE, 2 * 8, (FIRST_ITEM_ROW + chosen * 2) * 8, TILE_POINTER);
}

static void toggle(uint8_t item) {
  uint8_t *setting = item == 0 ? &save_data.music_on : &save_data.sound_effects_on;
  *setting = !*setting;
  print_switch(item, *setting);
  sound_set_options(save_data.music_on, save_data.sound_effects_on);
  if (item == 0 && save_data.music_on) music_restart(SONG_TITLE);
}

uint8_t options_screen(void) {
  const uint8_t music_was = save_data.music_on;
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
    const uint8_t choose = input_pressed & (BUTTON_A | BUTTON_START | BUTTON_LEFT | BUTTON_RIGHT);
    if (choose && chosen != ITEM_BACK) {
      toggle(chosen);
      sfx_play(SFX_MENU);
    }
    if ((choose && chosen == ITEM_BACK) || (input_pressed & BUTTON_B)) break;
  }
  if (music_was != save_data.music_on || effects_were != save_data.sound_effects_on) save_store();
  sfx_play(SFX_CONFIRM);
  screen_end();
  return SCREEN_MENU;
}
