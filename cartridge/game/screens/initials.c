/* Three letters for a new high score, the last ones signed to start with:
   up and down change the letter under the quill, right or A go on, left or
   B go back; A on the last letter signs. */

#include "../engine/input.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "screens.h"

#define LETTERS_COLUMN 8
#define LETTERS_ROW 10
#define POINTER_SPRITE 0

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.-";
#define ALPHABET_SIZE (sizeof alphabet - 1)

static uint8_t letters[INITIALS]; /* indices into the alphabet */
static uint8_t cursor;

static void draw_letter(uint8_t i) {
  char text[2] = {alphabet[letters[i]], 0};
  print_at(BACKGROUND_AT(LETTERS_COLUMN + i * 2, LETTERS_ROW), text);
}

static void place_pointer(void) {
  sprite_place(POINTER_SPRITE, (LETTERS_COLUMN + cursor * 2) * 8, (LETTERS_ROW + 1) * 8, TILE_POINTER);
  sprites[POINTER_SPRITE].flags = 0;
}

static void draw_initials(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 2), 18, 14);
  print_at(BACKGROUND_AT(3, 4), "NEW HIGH SCORE");
  print_number(BACKGROUND_AT(6, 6), handover.score, 7);
  print_at(BACKGROUND_AT(3, 8), "SIGN THE PAGE");
  for (uint8_t i = 0; i < INITIALS; ++i) draw_letter(i);
  print_at(BACKGROUND_AT(3, 13), "A:NEXT  B:BACK");
}

static void sign(void) {
  char initials[INITIALS];
  for (uint8_t i = 0; i < INITIALS; ++i) initials[i] = alphabet[letters[i]];
  save_table_insert(handover.table, handover.table_place, initials, handover.score);
  for (uint8_t i = 0; i < INITIALS; ++i) save_data.last_initials[i] = initials[i];
  save_store();
}

/* The last initials signed come first; a letter not in the alphabet as A. */
static uint8_t letter_index(char letter) {
  for (uint8_t i = 0; i < ALPHABET_SIZE; ++i) {
    if (alphabet[i] == letter) return i;
  }
  return 0;
}

/* Returns 1 once the last letter is confirmed. */
static uint8_t handle_buttons(void) {
  const uint8_t pressed = input_repeated;
  if (pressed & (BUTTON_UP | BUTTON_DOWN)) {
    const uint8_t step = pressed & BUTTON_UP ? 1 : ALPHABET_SIZE - 1;
    letters[cursor] = (letters[cursor] + step) % ALPHABET_SIZE;
    draw_letter(cursor);
    sfx_play(SFX_MENU);
  }
  if (pressed & (BUTTON_A | BUTTON_RIGHT | BUTTON_START)) {
    if (cursor == INITIALS - 1 && (pressed & (BUTTON_A | BUTTON_START))) return 1;
    if (cursor < INITIALS - 1) ++cursor;
    sfx_play(SFX_MENU);
  }
  if ((pressed & (BUTTON_B | BUTTON_LEFT)) && cursor > 0) {
    --cursor;
    sfx_play(SFX_MENU);
  }
  return 0;
}

uint8_t initials_screen(void) {
  for (uint8_t i = 0; i < INITIALS; ++i) letters[i] = letter_index(save_data.last_initials[i]);
  cursor = 0;
  draw_initials();
  music_for_screen(SONG_TITLE);
  place_pointer();
  screen_show(0);
  while (1) {
    frame_wait();
    if (handle_buttons()) break;
    place_pointer();
  }
  sign();
  sfx_play(SFX_CONFIRM);
  screen_end();
  return SCREEN_HIGH_SCORES;
}
