/* session.c once more, for the rival's page: its own Session and group
   search under other names, and no sound (the player's page makes it). */

#include "../sound/sound.h"

#define session rival_session
#define session_start rival_session_start
#define session_start_puzzle rival_session_start_puzzle
#define session_frame rival_session_frame
/* Kept, not played: a call that does nothing leaves the compiler a branch
   to nothing, which it refuses. */
static uint8_t unheard;
#define sfx_play(effect) (unheard = (effect))
#define music_hurry(on) (unheard = (on))

#include "session.c"
