#include "track.h"

#include "sound_data.h"

static void start(Track *track, Pattern pattern) {
  track->position = pattern;
  track->order_index = 0;
  track->wait = 1; /* the first event comes with the next step */
  track->instrument = 0;
  track->sounding = 0;
  track->active = 1;
}

void track_start_song_part(Track *track, const Pattern *order, uint8_t loop_to) {
  track->order = order;
  track->loop_to = loop_to;
  start(track, order[0]);
}

void track_start_effect(Track *track, Pattern pattern) {
  track->order = 0;
  track->loop_to = NO_LOOP;
  start(track, pattern);
}

/* False at the end of the part. */
static uint8_t enter_next_pattern(Track *track) {
  if (!track->order) return 0;
  Pattern pattern = track->order[++track->order_index];
  if (!pattern) {
    if (track->loop_to == NO_LOOP) return 0;
    track->order_index = track->loop_to;
    pattern = track->order[track->loop_to];
  }
  track->position = pattern;
  return 1;
}

uint8_t track_next_event(Track *track) {
  for (;;) {
    const uint8_t code = *track->position++;
    if (code == TRACK_END) {
      if (enter_next_pattern(track)) continue;
      track->active = 0;
      track->sounding = 0;
      return EVENT_END;
    }
    const uint8_t argument = *track->position++;
    if (code == TRACK_INSTRUMENT) {
      track->instrument = argument;
      continue;
    }
    track->wait = argument;
    track->sounding = code != TRACK_REST;
    if (code == TRACK_REST) return EVENT_REST;
    track->pitch = code;
    return EVENT_NOTE;
  }
}
