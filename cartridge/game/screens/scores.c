/* The tables of the five best scores, of the endless game and of TIME
   ATTACK (left and right turn from one to the other), and the play
   statistics. A score that has just gone in blinks. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define TABLE_ROW 4
#define BLINK_FRAMES 16
#define RULE_ROW 13
#define GAMES_ROW 14
#define LINK_ROW 16
#define LINK_TALLY_COLUMN 10
#define LINK_TALLY_PLACES 7 /* to the panel's right edge */

static uint8_t table; /* the one shown */
/* A table turned to is drawn a place a frame, from the top: all five at
   once overran the frame. */
static uint8_t next_place_to_draw;

static void print_title(void) {
  print_at(BACKGROUND_AT(4, 1), table == TABLE_TIME_ATTACK ? "TIME ATTACK" : "HIGH SCORES");
}

static void print_entry(uint8_t place, uint8_t shown) {
  const uint16_t at = BACKGROUND_AT(3, TABLE_ROW + place * 2);
  if (!shown) {
    print_at(at, "              ");
    return;
  }
  char line[4];
  line[0] = '1' + place;
  line[1] = '.';
  line[2] = ' ';
  line[3] = 0;
  print_at(at, line);
  const HighScore *entry = &save_table(table)[place];
  char initials[INITIALS + 1];
  for (uint8_t i = 0; i < INITIALS; ++i) initials[i] = entry->initials[i];
  initials[INITIALS] = 0;
  print_at(at + 3, initials);
  print_number(at + 7, entry->score, 7);
}

/* Appends `value` in decimal to `text` at `at`; returns the new end. */
static uint8_t append_number(char *text, uint8_t at, uint16_t value) {
  static const uint16_t powers[] = {10000, 1000, 100, 10, 1};
  uint8_t started = 0;
  for (uint8_t i = 0; i < 5; ++i) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    if (digit == '0' && !started && i != 4) continue;
    started = 1;
    text[at++] = digit;
  }
  return at;
}

/* Link matches won, lost and ended without a result (the link lost), as
   "12/3/1" from the column after the label; the panel's edge cuts off what
   would not fit. */
static void print_link_tally(void) {
  char text[18];
  uint8_t at = append_number(text, 0, save_data.link_wins);
  text[at++] = '/';
  at = append_number(text, at, save_data.link_losses);
  text[at++] = '/';
  at = append_number(text, at, save_data.link_no_contests);
  text[at < LINK_TALLY_PLACES ? at : LINK_TALLY_PLACES] = 0;
  print_at(BACKGROUND_AT(LINK_TALLY_COLUMN, LINK_ROW), text);
}

/* One panel under the title: the table, a rule, then the statistics with a
   blank row between their lines. */
static void draw_scores(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 0), 18, 3);
  print_title();
  draw_panel(BACKGROUND_AT(1, 3), 18, 15);
  for (uint8_t place = 0; place < HIGH_SCORES; ++place) print_entry(place, 1);
  map_fill(BACKGROUND_AT(2, RULE_ROW), TILE_PANEL_TOP, 16);
  print_at(BACKGROUND_AT(2, GAMES_ROW), "GAMES PLAYED");
  print_number(BACKGROUND_AT(14, GAMES_ROW), save_data.games_played, 3);
  print_at(BACKGROUND_AT(2, LINK_ROW), "W/L/NC");
  print_link_tally();
}

static void turn_table(void) {
  table = table == TABLE_TIME_ATTACK ? TABLE_ENDLESS : TABLE_TIME_ATTACK;
  print_title();
  next_place_to_draw = 0;
  sfx_play(SFX_MENU);
}

static void draw_next_place(void) {
  if (next_place_to_draw < HIGH_SCORES) print_entry(next_place_to_draw++, 1);
}

uint8_t high_scores_screen(void) {
  table = handover.table;
  next_place_to_draw = HIGH_SCORES;
  draw_scores();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  uint8_t fresh = handover.table_place;
  handover.table_place = HIGH_SCORES;
  while (1) {
    frame_wait();
    if (input_pressed & (BUTTON_LEFT | BUTTON_RIGHT)) {
      turn_table();
      fresh = HIGH_SCORES; /* the blink belongs to the other table */
    } else {
      draw_next_place();
    }
    if (fresh < HIGH_SCORES && (frame_count & (BLINK_FRAMES - 1)) == 0) {
      print_entry(fresh, frame_count & BLINK_FRAMES);
    }
    if (input_pressed & (BUTTON_A | BUTTON_B | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      screen_end();
      return SCREEN_MENU;
    }
  }
}
