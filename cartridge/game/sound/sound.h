#ifndef VELLUMAR_SOUND_H
#define VELLUMAR_SOUND_H
/* The game's sound: six pieces of music and the sound effects. The driver
   runs in bank 0 from the VBlank handler and reads its data from bank 6.
   music_play, music_stop, sfx_play and sound_set_options only leave a request
   for the next sound_tick; call them from the main program, not from
   interrupt handlers. */

#include <stdint.h>

#define SONG_TITLE 0
#define SONG_GAME 1       /* the game tune chosen with music_choose_game_tune; tune 0 is this song */
#define SONG_VERSUS 2
#define SONG_GAMEOVER 3   /* jingle, plays once then silence */
#define SONG_LANTERN 4    /* game tune 1 */
#define SONG_CIPHER 5     /* game tune 2 */
#define GAME_TUNE_COUNT 3

#define SFX_MOVE 0
#define SFX_ROTATE 1
#define SFX_LAND 2
#define SFX_DISSOLVE 3
#define SFX_CHAIN 4
#define SFX_BLOTS 5
#define SFX_MENU 6
#define SFX_CONFIRM 7
/* One rising bell per step of a chain: 2, 3, 4, then 5 and beyond. */
#define SFX_CHAIN_2 8
#define SFX_CHAIN_3 9
#define SFX_CHAIN_4 10
#define SFX_CHAIN_5 11
#define SFX_CHAIN_STEP(step) ((step) >= 5 ? SFX_CHAIN_5 : SFX_CHAIN_2 + (step) - 2) /* step 2 or more */
#define SFX_LEVEL_UP 12 /* on the second square, so it sounds with a chain's bell */

void sound_init(void);                 /* once at start-up, interrupts off: NR52/NR50/NR51 and silence */
void sound_tick(void);                 /* from the VBlank handler, once per frame; may switch to bank 6 for data, must restore rom_bank_shadow's bank before returning */
void music_play(uint8_t song);
/* The tune SONG_GAME stands for from now on, 0 to GAME_TUNE_COUNT - 1. */
void music_choose_game_tune(uint8_t tune);
void music_stop(void);
/* Holds the music where it is, silent, until music_pause(0); a new song
   or music_stop ends the hold too. Effects still sound. */
void music_pause(uint8_t paused);
/* While `hurry` (the stack near the top) the music takes three quarters of
   its frames a step, and its own again without; a new song starts at its
   own pace. */
void music_hurry(uint8_t hurry);
/* 1 when this frame's sound tick played the music's next notes, which took
   a good part of the frame: drawing that can wait a frame may leave it to
   the next one (the music steps every few frames). */
uint8_t music_played_notes(void);
void sfx_play(uint8_t effect);         /* takes one channel (e.g. ch1/ch2/ch4) over briefly and gives it back to the music, which resumes its note there */
void sound_set_options(uint8_t music_on, uint8_t sfx_on);

#endif
