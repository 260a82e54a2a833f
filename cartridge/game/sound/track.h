#ifndef VELLUMAR_SOUND_TRACK_H
#define VELLUMAR_SOUND_TRACK_H
/* A reader of one channel's part: a song track (patterns in order, maybe
   looping) or a sound effect (one pattern). The data is in the sound bank. */

#include <stdint.h>

#include "sound_data.h"

typedef struct {
  const uint8_t *position;     /* next byte of the current pattern */
  const Pattern *order; /* the song's patterns for this channel; 0 for an effect */
  uint8_t order_index;
  uint8_t loop_to;    /* order index after the last pattern, or NO_LOOP */
  uint8_t wait;       /* steps or frames until the next event */
  uint8_t instrument;
  uint8_t pitch;      /* of the last note */
  uint8_t sounding;   /* the last event was a note, not a rest */
  uint8_t active;     /* cleared at the end of the part */
} Track;

enum { EVENT_NOTE, EVENT_REST, EVENT_END };

void track_start_song_part(Track *track, const Pattern *order, uint8_t loop_to);
void track_start_effect(Track *track, Pattern pattern);

/* Reads up to the next note, rest or the end of the part, and sets `wait`,
   `pitch`, `instrument`, `sounding` and `active` from it. */
uint8_t track_next_event(Track *track);

#endif
