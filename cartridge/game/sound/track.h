#ifndef VELLUMAR_SOUND_TRACK_H
#define VELLUMAR_SOUND_TRACK_H
/* Readers of the channels' parts: a song's part (patterns in order, maybe
   looping) or a sound effect (one pattern). Tracks 0-3 are the music on
   channels 0-3, tracks 4-7 the effects on them. The state is kept as arrays
   indexed by track, which the compiler reaches far more cheaply than fields
   through a pointer; the players read the fields directly. The data is in
   the sound bank. */

#include <stdint.h>

#include "sound_data.h"

#define TRACK_COUNT 8
#define MUSIC_TRACK(channel) (channel)
#define EFFECT_TRACK(channel) ((uint8_t)((channel) + 4))

extern const uint8_t *track_position[TRACK_COUNT]; /* next byte of the current pattern */
extern const Pattern *track_order[TRACK_COUNT];    /* a song's patterns; 0 for an effect */
extern uint8_t track_order_index[TRACK_COUNT];
extern uint8_t track_loop_to[TRACK_COUNT];         /* order index after the last pattern, or NO_LOOP */
extern uint8_t track_wait[TRACK_COUNT];            /* steps or frames until the next event */
extern uint8_t track_instrument[TRACK_COUNT];
extern uint8_t track_pitch[TRACK_COUNT];           /* of the last note */
extern uint8_t track_sounding[TRACK_COUNT];        /* the last event was a note, not a rest */
extern uint8_t track_active[TRACK_COUNT];          /* cleared at the end of the part */

enum { EVENT_NOTE, EVENT_REST, EVENT_END };

void track_start_song_part(uint8_t track, const Pattern *order, uint8_t loop_to);
void track_start_effect(uint8_t track, Pattern pattern);
void track_stop(uint8_t track);

/* Reads up to the next note, rest or the end of the part, and sets the
   track's wait, pitch, instrument, sounding and active from it. */
uint8_t track_next_event(uint8_t track);

#endif
