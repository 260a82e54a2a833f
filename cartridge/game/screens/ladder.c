/* The VS CPU ladder: the rivals from the gentlest down, each opened one
   with its portrait, name and quickest ladder win; the next ones hidden.
   A plays a ladder match (both pages from level 1) against the one
   pointed at; SELECT turns the hints into a free match's two start
   levels, the player's and the rival's, set apart with Left and Right.
   Back from a match, the line under the title says how it went. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../rules/pace.h"
#include "../sound/sound.h"
#include "common.h"
#include "rivals.h"
#include "screens.h"

#define FIRST_RIVAL_ROW 3
#define PORTRAIT_COLUMN 3
#define NAME_COLUMN 6
#define HINT_ROW 15
#define POINTER_SPRITE 0
#define LEVEL_COLUMN 14

static uint8_t free_line; /* in the free match's choice: 0 the player's level, 1 the rival's */
static uint8_t choosing_levels;
static uint8_t pointer_placed;

static uint8_t rivals_open(void) {
  return save_data.rivals_beaten < RIVALS ? save_data.rivals_beaten + 1 : RIVALS;
}

/* "BEST M:SS", or blank before the first ladder win. */
static void print_best(uint16_t at, uint16_t seconds) {
  if (!seconds) return;
  uint8_t minutes = 0;
  while (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  char text[10] = {'B', 'E', 'S', 'T', ' ', (char)('0' + (minutes > 9 ? 9 : minutes)), ':',
                   (char)('0' + seconds / 10), (char)('0' + seconds % 10), 0};
  print_at(at, text);
}

static void draw_rival_line(uint8_t rival) {
  const uint8_t row = FIRST_RIVAL_ROW + rival * 2;
  if (rival >= rivals_open()) {
    print_at(BACKGROUND_AT(NAME_COLUMN, row), "??????");
    return;
  }
  portrait_draw(BACKGROUND_AT(PORTRAIT_COLUMN, row), rival);
  print_at(BACKGROUND_AT(NAME_COLUMN, row), rival_names[rival]);
  if (rival < save_data.rivals_beaten) print_at(BACKGROUND_AT(NAME_COLUMN + 7, row), "BEATEN");
  print_best(BACKGROUND_AT(NAME_COLUMN, row + 1), save_data.rival_best_seconds[rival]);
}

static void print_hints(void) {
  map_fill(BACKGROUND_AT(1, HINT_ROW), 0, 18);
  map_fill(BACKGROUND_AT(1, HINT_ROW + 1), 0, 18);
  if (!choosing_levels) {
    print_at(BACKGROUND_AT(2, HINT_ROW), "A:LADDER  B:BACK");
    print_at(BACKGROUND_AT(2, HINT_ROW + 1), "SELECT:FREE MATCH");
    return;
  }
  print_at(BACKGROUND_AT(3, HINT_ROW), "YOU   LEVEL");
  print_at(BACKGROUND_AT(3, HINT_ROW + 1), "RIVAL LEVEL");
  print_number(BACKGROUND_AT(LEVEL_COLUMN + 1, HINT_ROW), handover.versus_level, 2);
  print_number(BACKGROUND_AT(LEVEL_COLUMN + 1, HINT_ROW + 1), handover.rival_level, 2);
}

static void place_pointer(void) {
  const uint8_t row = choosing_levels ? HINT_ROW + free_line : FIRST_RIVAL_ROW + handover.rival * 2;
  sprite_place(POINTER_SPRITE, 8, row * 8, TILE_POINTER);
}

/* "WON 2-1 VS DOZY" or "LOST 0-2 TO PIP" under the title once, after a
   match played to its end. */
static void print_last_match(void) {
  const uint8_t outcome = handover.cpu_outcome;
  handover.cpu_outcome = 0;
  if (outcome != MATCH_WON && outcome != MATCH_LOST) return;
  const char *name = rival_names[handover.rival];
  char text[SCREEN_COLUMNS];
  uint8_t at = 0;
  const char *word = outcome == MATCH_WON ? "WON " : "LOST ";
  while (*word) text[at++] = *word++;
  text[at++] = (char)('0' + handover.rounds_won);
  text[at++] = '-';
  text[at++] = (char)('0' + handover.rounds_lost);
  word = outcome == MATCH_WON ? " VS " : " TO ";
  while (*word) text[at++] = *word++;
  while (*name) text[at++] = *name++;
  text[at] = 0;
  print_at(BACKGROUND_AT(1, 2), text); /* 18 letters at the longest */
}

static void draw_ladder(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(0, 0), SCREEN_COLUMNS, SCREEN_ROWS);
  print_at(BACKGROUND_AT(4, 1), "VS CPU LADDER");
  print_last_match();
  for (uint8_t rival = 0; rival < RIVALS; ++rival) draw_rival_line(rival);
  print_hints();
  place_pointer();
}

static void step_level(uint8_t *level, uint8_t buttons) {
  if (buttons & BUTTON_RIGHT) *level = *level >= LEVEL_TOP ? 1 : *level + 1;
  if (buttons & BUTTON_LEFT) *level = *level <= 1 ? LEVEL_TOP : *level - 1;
  print_hints();
}

/* Returns 1 when the free match starts. */
static uint8_t choose_levels(uint8_t pressed, uint8_t repeated) {
  if (repeated & (BUTTON_UP | BUTTON_DOWN)) {
    free_line ^= 1;
    place_pointer();
    sfx_play(SFX_MENU);
  }
  if (repeated & (BUTTON_LEFT | BUTTON_RIGHT)) {
    step_level(free_line ? &handover.rival_level : &handover.versus_level, repeated);
    sfx_play(SFX_MENU);
  }
  if (pressed & (BUTTON_A | BUTTON_START)) return 1;
  if (pressed & (BUTTON_B | BUTTON_SELECT)) {
    choosing_levels = 0;
    print_hints();
    place_pointer();
  }
  return 0;
}

static void move_pointer(uint8_t buttons) {
  const uint8_t open = rivals_open();
  handover.rival = buttons & BUTTON_UP ? (handover.rival + open - 1) % open : (handover.rival + 1) % open;
  place_pointer();
  sfx_play(SFX_MENU);
}

uint8_t ladder_screen(void) {
  /* The first visit points at the rival to beat next; later ones where the
     player left off. */
  if (!pointer_placed || handover.rival >= rivals_open()) handover.rival = rivals_open() - 1;
  pointer_placed = 1;
  if (handover.versus_level == 0) handover.versus_level = 1;
  if (handover.rival_level == 0) handover.rival_level = 1;
  choosing_levels = 0;
  free_line = 0;
  draw_ladder();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    if (choosing_levels) {
      if (!choose_levels(input_pressed, input_repeated)) continue;
      handover.free_match = 1;
      break;
    }
    if (input_repeated & (BUTTON_UP | BUTTON_DOWN)) move_pointer(input_repeated);
    if (input_pressed & BUTTON_SELECT) {
      choosing_levels = 1;
      print_hints();
      place_pointer();
      sfx_play(SFX_MENU);
    }
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      handover.free_match = 0;
      break;
    }
    if (input_pressed & BUTTON_B) {
      screen_end();
      return SCREEN_MENU;
    }
  }
  sfx_play(SFX_CONFIRM);
  screen_end();
  return SCREEN_CPU_MATCH;
}
