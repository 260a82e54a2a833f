/* The level a one-player game starts at: left and right step by one, up and
   down by five, A starts the game and B goes back to the menu. The choice is
   kept in `handover.start_level` for the game, and in the save for the next
   visit, one for each mode. Select steps through the music, heard at once
   and kept in the save. */

#include "../engine/input.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../rules/pace.h"
#include "../sound/sound.h"
#include "../engine/save.h"
#include "common.h"
#include "music_choice.h"
#include "screens.h"

#define NUMBER_COLUMN 9
#define NUMBER_ROW 7
#define GAUGE_COLUMN 5
#define GAUGE_ROW 9
#define GAUGE_TILES (LEVEL_TOP / 2) /* two levels a tile, a half tile each */
#define BIG_STEP 5
#define LEFT_SPRITE 0
#define RIGHT_SPRITE 1
#define MINI_LEFT_HALF 0x05  /* the mini page tile with its left quarters dark */
#define MINI_FULL 0x0F
#define MUSIC_AT BACKGROUND_AT(10, 15)

static void show_music(void) { print_at(MUSIC_AT, music_choice_name(music_choice())); }

static void show_level(void) {
  const uint8_t level = handover.start_level;
  print_number(BACKGROUND_AT(NUMBER_COLUMN, NUMBER_ROW), level, 2);
  uint8_t gauge[GAUGE_TILES];
  for (uint8_t i = 0; i < GAUGE_TILES; ++i) {
    const uint8_t levels_here = level > i * 2 ? level - i * 2 : 0;
    const uint8_t bits = levels_here >= 2 ? MINI_FULL : levels_here ? MINI_LEFT_HALF : 0;
    gauge[i] = MINI_PAGE_FIRST_TILE + bits;
  }
  map_copy(BACKGROUND_AT(GAUGE_COLUMN, GAUGE_ROW), gauge, GAUGE_TILES);
}

static void draw_start_level(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  print_at(BACKGROUND_AT(4, 2), "START LEVEL");
  draw_panel(BACKGROUND_AT(1, 5), 18, 7);
  map_fill(BACKGROUND_AT(GAUGE_COLUMN, GAUGE_ROW + 1), TILE_PANEL_TOP, GAUGE_TILES); /* the gauge's full length */
  draw_panel(BACKGROUND_AT(1, 12), 18, 6);
  print_at(BACKGROUND_AT(3, 13), "UP/DOWN: BY 5");
  print_at(BACKGROUND_AT(3, 14), "SELECT: MUSIC");
  show_music();
  print_at(BACKGROUND_AT(3, 16), "A:START  B:BACK");
  /* Quills on both sides of the number: left and right change it. */
  sprite_place(LEFT_SPRITE, (NUMBER_COLUMN - 1) * 8, NUMBER_ROW * 8, TILE_POINTER);
  sprites[LEFT_SPRITE].flags = SPRITE_FLIP_X;
  sprite_place(RIGHT_SPRITE, (NUMBER_COLUMN + 2) * 8, NUMBER_ROW * 8, TILE_POINTER);
  show_level();
}

/* The level after a press, kept within 1 to LEVEL_TOP. */
static uint8_t stepped_level(uint8_t level, uint8_t buttons) {
  if (buttons & BUTTON_RIGHT) return level < LEVEL_TOP ? level + 1 : LEVEL_TOP;
  if (buttons & BUTTON_LEFT) return level > 1 ? level - 1 : 1;
  if (buttons & BUTTON_UP) return level + BIG_STEP < LEVEL_TOP ? level + BIG_STEP : LEVEL_TOP;
  if (buttons & BUTTON_DOWN) return level > BIG_STEP ? level - BIG_STEP : 1;
  return level;
}

static uint8_t mode_kept; /* the save's start level for this mode */

/* Leaves the screen for `next`, keeping a new music choice or level in the save. */
static uint8_t leave(uint8_t next, uint8_t music_was) {
  uint8_t *kept = &save_data.start_levels[mode_kept];
  const uint8_t level_changed = *kept != handover.start_level;
  *kept = handover.start_level;
  if (level_changed || music_choice() != music_was) save_store();
  screen_end();
  return next;
}

uint8_t start_level_screen(void) {
  const uint8_t music_was = music_choice();
  mode_kept = handover.mode == MODE_TIME_ATTACK;
  handover.start_level = save_data.start_levels[mode_kept];
  if (handover.start_level == 0 || handover.start_level > LEVEL_TOP) handover.start_level = 1;
  draw_start_level();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    const uint8_t level = stepped_level(handover.start_level, input_repeated);
    if (level != handover.start_level) {
      handover.start_level = level;
      show_level();
      sfx_play(SFX_MENU);
    }
    if (input_pressed & BUTTON_SELECT) {
      music_choose(music_choice_next(music_choice(), 0));
      show_music();
    }
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      return leave(SCREEN_SOLO, music_was);
    }
    if (input_pressed & BUTTON_B) return leave(SCREEN_MENU, music_was);
  }
}
