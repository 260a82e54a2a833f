/*
 * Turns the save's music_on and game_tune into one choice and back: music_choose writes both and
 * hands them to the sound driver through music_choice_apply, while music_choice_next and
 * music_choice_name step round and label the choices, OFF coming after the last tune.
 */
#include "music_choice.h"

#include "../engine/save.h"
#include "common.h"

static const char names[MUSIC_CHOICES][MUSIC_CHOICE_NAME_LENGTH + 1] = {
    "QUILL  ", "LANTERN", "CIPHER ", "OFF    ",
};

uint8_t music_choice(void) {
  if (!save_data.music_on) return MUSIC_CHOICE_OFF;
  /* A tune number past the list reads as the first tune. */
  return save_data.game_tune < GAME_TUNE_COUNT ? save_data.game_tune : 0;
}

void music_choice_apply(void) {
  sound_set_options(save_data.music_on, save_data.sound_effects_on);
  music_choose_game_tune(save_data.game_tune);
}

void music_choose(uint8_t choice) {
  save_data.music_on = choice != MUSIC_CHOICE_OFF;
  if (save_data.music_on) save_data.game_tune = choice;
  music_choice_apply();
  if (save_data.music_on) music_restart(SONG_GAME);
}

uint8_t music_choice_next(uint8_t choice, uint8_t backwards) {
  return backwards ? (choice + MUSIC_CHOICES - 1) % MUSIC_CHOICES : (choice + 1) % MUSIC_CHOICES;
}

const char *music_choice_name(uint8_t choice) { return names[choice < MUSIC_CHOICES ? choice : 0]; }
