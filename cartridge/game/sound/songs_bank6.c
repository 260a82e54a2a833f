/* The songs by number (SONG_TITLE ... in sound.h). */

#include "sound.h"
#include "sound_data.h"

extern const Song song_title;

const Song *const songs[SONG_COUNT] = {
    [SONG_TITLE] = &song_title,
    [SONG_GAME] = &song_title,
    [SONG_VERSUS] = &song_title,
    [SONG_GAMEOVER] = &song_title,
};
