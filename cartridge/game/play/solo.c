/* A game for one player, and the demo that the title falls back to: the same
   game with the advisor at the joypad. */

#include "../engine/input.h"
#include "../engine/random.h"
#include "../engine/save.h"
#include "../engine/video.h"
#include "../rules/advisor.h"
#include "../screens/common.h"
#include "../screens/screens.h"
#include "../sound/sound.h"
#include "page.h"
#include "session.h"

#define GAME_OVER_FRAMES 240
#define GAME_OVER_SKIP_AFTER 60
#define DEMO_SEED 0x5EED
#define DEMO_FRAMES 5400 /* ninety seconds */
#define DEMO_STEP_FRAMES 8
#define DEMO_PLACES_PER_FRAME 4 /* the advisor thinks over eight frames */

static void start_game(uint8_t panel, uint16_t seed, uint8_t start_level) {
  screen_begin();
  page_draw(panel);
  session_start(seed, start_level);
  page_refresh();
  music_restart(SONG_GAME);
  screen_show(LAYERS_WINDOW);
}

/* TIME ATTACK: the clock counts the frames of play, the pause left out. */
#define TIME_ATTACK_SECONDS 120
#define FRAMES_PER_SECOND 60
static uint8_t seconds_left;
static uint8_t frames_left_in_second;

static void clock_start(void) {
  seconds_left = TIME_ATTACK_SECONDS;
  frames_left_in_second = FRAMES_PER_SECOND;
  page_show_time(seconds_left);
}

/* One frame of play off the clock; returns 1 when the time is up. */
static uint8_t clock_tick(void) {
  if (--frames_left_in_second) return 0;
  frames_left_in_second = FRAMES_PER_SECOND;
  page_show_time(--seconds_left);
  return seconds_left == 0;
}

static void show_game_over(uint8_t time_up) {
  page_refresh();
  if (time_up) {
    page_hide_pair();
    page_message("  TIME", "  UP");
  } else {
    page_message("  GAME", "  OVER");
  }
  music_restart(SONG_GAMEOVER);
  for (uint8_t frames = 0; frames < GAME_OVER_FRAMES; ++frames) {
    frame_wait();
    if (frames >= GAME_OVER_SKIP_AFTER && (input_pressed & (BUTTON_A | BUTTON_START))) break;
  }
}

static uint8_t finish_game(void) {
  ++save_data.games_played;
  handover.score = session.score;
  handover.table = handover.mode == MODE_TIME_ATTACK ? TABLE_TIME_ATTACK : TABLE_ENDLESS;
  handover.table_place = save_table_place(handover.table, session.score);
  save_store();
  screen_end();
  return handover.table_place < HIGH_SCORES ? SCREEN_INITIALS : SCREEN_HIGH_SCORES;
}

uint8_t solo_screen(void) {
  const uint8_t timed = handover.mode == MODE_TIME_ATTACK;
  start_game(timed ? PANEL_TIME_ATTACK : PANEL_SOLO, random_word(), handover.start_level);
  if (timed) clock_start();
  uint8_t time_up = 0;
  while (session.phase != PHASE_OVER && !time_up) {
    frame_wait();
    if (input_pressed & BUTTON_START) {
      if (page_pause()) {
        screen_end();
        return SCREEN_MENU;
      }
      continue;
    }
    session_frame(input_pressed, input_repeated, input_held);
    page_refresh();
    if (timed) time_up = clock_tick();
  }
  show_game_over(time_up);
  return finish_game();
}

/* The demo's hand on the joypad: think, turn first, then slide, then drop. */
static AdvisorSearch advice;
static uint8_t planned; /* 0: no plan for this pair; 1: thinking; 2: ready */

static uint8_t demo_buttons(uint16_t frame) {
  if (session.phase != PHASE_FALLING) {
    planned = 0;
    return 0;
  }
  if (planned == 0) {
    advisor_start(&advice, &session.well, &session.pair); /* a frame's work by itself */
    planned = 1;
    return 0;
  }
  if (planned == 1) {
    if (!advisor_step(&advice, &session.well, &session.pair, DEMO_PLACES_PER_FRAME)) return 0;
    planned = 2;
  }
  const Placement *plan = &advice.best;
  if (session.pair.turn != plan->turn) return frame % DEMO_STEP_FRAMES ? 0 : BUTTON_A;
  if (session.pair.column < plan->column) return frame % DEMO_STEP_FRAMES ? 0 : BUTTON_RIGHT;
  if (session.pair.column > plan->column) return frame % DEMO_STEP_FRAMES ? 0 : BUTTON_LEFT;
  return BUTTON_DOWN;
}

uint8_t demo_screen(void) {
  sound_set_options(save_data.music_on, 0);
  planned = 0;
  start_game(PANEL_DEMO, DEMO_SEED, 1);
  for (uint16_t frame = 0; frame < DEMO_FRAMES && session.phase != PHASE_OVER; ++frame) {
    frame_wait();
    if (input_pressed) break;
    const uint8_t buttons = demo_buttons(frame);
    session_frame(buttons, buttons, buttons);
    page_refresh();
  }
  sound_set_options(save_data.music_on, save_data.sound_effects_on);
  screen_end();
  return SCREEN_TITLE;
}
