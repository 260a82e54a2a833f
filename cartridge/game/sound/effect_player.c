/* The effect player: at most one effect per channel, counted in frames. A new
   effect on a busy channel replaces the old one. When an effect ends, its
   channel goes back to the music. */

#include "channels.h"
#include "players.h"
#include "sound_data.h"
#include "sound_registers.h"
#include "track.h"

static Track playing[CHANNEL_COUNT];

void effect_player_init(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) playing[channel].active = 0;
}

uint8_t effect_player_owns(uint8_t channel) {
  return playing[channel].active;
}

void effect_player_start(uint8_t effect) {
  const Effect *sound = &effects[effect];
  track_start_effect(&playing[sound->channel], sound->pattern);
}

static void play_next_event(uint8_t channel) {
  Track *effect = &playing[channel];
  const uint8_t event = track_next_event(effect);
  if (event == EVENT_NOTE) {
    channel_play(channel, effect->instrument, effect->pitch);
  } else if (event == EVENT_REST) {
    channel_silence(channel);
  } else {
    music_player_take_back(channel);
  }
}

void effect_player_tick(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    Track *effect = &playing[channel];
    if (!effect->active) continue;
    if (--effect->wait == 0) play_next_event(channel);
  }
}

void effect_player_stop_all(void) {
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (!playing[channel].active) continue;
    playing[channel].active = 0;
    music_player_take_back(channel);
  }
}
