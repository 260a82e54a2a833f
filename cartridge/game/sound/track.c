/*
 * Reads the byte-coded patterns of sound_data.h for eight tracks, whose state lives in the
 * parallel track_ arrays. A part begins with track_start_song_part, which takes a 0-ended order
 * list and a loop index, or with track_start_effect, which takes a single pattern with no order.
 * Both reset the reading state through start. track_next_event then skips instrument changes and
 * follows TRACK_END into the next pattern or back to loop_to. It stops at the next note or rest
 * and leaves its length in track_wait.
 */
#include "track.h"

const uint8_t *track_position[TRACK_COUNT];
const Pattern *track_order[TRACK_COUNT];
uint8_t track_order_index[TRACK_COUNT];
uint8_t track_loop_to[TRACK_COUNT];
uint8_t track_wait[TRACK_COUNT];
uint8_t track_instrument[TRACK_COUNT];
uint8_t track_pitch[TRACK_COUNT];
uint8_t track_sounding[TRACK_COUNT];
uint8_t track_active[TRACK_COUNT];

static void start(uint8_t track, Pattern pattern) {
  track_position[track] = pattern;
  track_order_index[track] = 0;
  track_wait[track] = 1; /* the first event comes with the next step */
  track_instrument[track] = 0;
  track_sounding[track] = 0;
  track_active[track] = 1;
}

/* order[0] is taken as the first pattern without a check, so the list needs at least one pattern
   before its 0. */
void track_start_song_part(uint8_t track, const Pattern *order, uint8_t loop_to) {
  track_order[track] = order;
  track_loop_to[track] = loop_to;
  start(track, order[0]);
}

void track_start_effect(uint8_t track, Pattern pattern) {
  /* A null order makes next_pattern return 0, so an effect ends at its first TRACK_END. */
  track_order[track] = 0;
  track_loop_to[track] = NO_LOOP;
  start(track, pattern);
}

void track_stop(uint8_t track) {
  track_active[track] = 0;
  track_sounding[track] = 0;
}

/* The first byte of the next pattern, or 0 at the end of the part. */
static const uint8_t *next_pattern(uint8_t track) {
  const Pattern *order = track_order[track];
  if (!order) return 0;
  /* Example: order {A, B, 0} with loop_to 0 finds 0 after B and returns A again; with NO_LOOP the
     part ends instead. */
  uint8_t index = track_order_index[track] + 1;
  if (!order[index]) {
    index = track_loop_to[track];
    if (index == NO_LOOP) return 0;
  }
  track_order_index[track] = index;
  return order[index];
}

uint8_t track_next_event(uint8_t track) {
  const uint8_t *byte = track_position[track];
  for (;;) {
    const uint8_t code = byte[0];
    if (code == TRACK_END) {
      byte = next_pattern(track);
      if (byte) continue;
      track_stop(track);
      return EVENT_END;
    }
    const uint8_t argument = byte[1];
    byte += 2;
    /* An instrument change takes no time, so reading goes on; the position is stored only when a
       note or rest is returned. */
    if (code == TRACK_INSTRUMENT) {
      track_instrument[track] = argument;
      continue;
    }
    track_position[track] = byte;
    track_wait[track] = argument;
    if (code == TRACK_REST) {
      track_sounding[track] = 0;
      return EVENT_REST;
    }
    /* Every code other than TRACK_END, TRACK_INSTRUMENT and TRACK_REST is taken as a pitch. */
    track_pitch[track] = code;
    track_sounding[track] = 1;
    return EVENT_NOTE;
  }
}
