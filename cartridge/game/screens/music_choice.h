#ifndef VELLUMAR_MUSIC_CHOICE_H
#define VELLUMAR_MUSIC_CHOICE_H
/* The music a player picks, in the options and before a one-player game:
   one of the game tunes or OFF. Kept in the save as `music_on` and
   `game_tune`; in bank 0 for the screens of any bank. */

#include <stdint.h>

#include "../sound/sound.h"

#define MUSIC_CHOICES (GAME_TUNE_COUNT + 1) /* the tunes, then OFF */
#define MUSIC_CHOICE_OFF GAME_TUNE_COUNT
#define MUSIC_CHOICE_NAME_LENGTH 7

/* The choice the save holds, and the driver set to it (at start-up). */
uint8_t music_choice(void);
void music_choice_apply(void);
/* Takes `choice` into the save (not stored yet) and plays the tune, or
   silences the music for OFF. */
void music_choose(uint8_t choice);
/* The choice after `choice`, or before it when `backwards`, round the list. */
uint8_t music_choice_next(uint8_t choice, uint8_t backwards);
/* MUSIC_CHOICE_NAME_LENGTH letters, padded with blanks. */
const char *music_choice_name(uint8_t choice);

#endif
