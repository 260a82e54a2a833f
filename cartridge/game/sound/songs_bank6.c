/* The songs by number (SONG_TITLE ... in sound.h). */

#include "sound.h"
#include "sound_data.h"

extern const Song song_title;
extern const Song song_game;
extern const Song song_versus;
extern const Song song_gameover;
extern const Song song_lantern;
extern const Song song_cipher;

/* Filled with designated initializers, so each pointer lands at its SONG_ number whatever order
   the defines have; sound.c posts only numbers below SONG_COUNT. */
const Song *const songs[SONG_COUNT] = {
    [SONG_TITLE] = &song_title,
    [SONG_GAME] = &song_game,
    [SONG_VERSUS] = &song_versus,
    [SONG_GAMEOVER] = &song_gameover,
    [SONG_LANTERN] = &song_lantern,
    [SONG_CIPHER] = &song_cipher,
};
