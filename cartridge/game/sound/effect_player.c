/* The effect player: at most one effect per channel, counted in frames. A new
   effect on a busy channel replaces the old one. When an effect ends, its
   channel goes back to the music. */

#include "channels.h"
#include "players.h"
#include "sound_data.h"
#include "sound_registers.h"
#include "track.h"

void effect_player_init(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) track_stop(EFFECT_TRACK(channel));
}

uint8_t effect_player_owns(uint8_t channel) {
  return track_active[EFFECT_TRACK(channel)];
}

void effect_player_start(uint8_t effect) {
  const Effect *sound = &effects[effect];
  track_start_effect(EFFECT_TRACK(sound->channel), sound->pattern);
}

static void play_next_event(uint8_t channel) {
  const uint8_t track = EFFECT_TRACK(channel);
  const uint8_t event = track_next_event(track);
  if (event == EVENT_NOTE) {
    channel_play(channel, track_instrument[track], track_pitch[track]);
  } else if (event == EVENT_REST) {
    channel_silence(channel);
  } else {
    music_player_take_back(channel);
  }
}

void effect_player_tick(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const uint8_t track = EFFECT_TRACK(channel);
    if (!track_active[track]) continue;
    if (--track_wait[track] == 0) play_next_event(channel);
  }
}

void effect_player_stop_all(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const uint8_t track = EFFECT_TRACK(channel);
    if (!track_active[track]) continue;
    track_stop(track);
    music_player_take_back(channel);
  }
}
