/* The music player: four tracks moving in step, one per channel.

     silent --music_player_start--> playing --last track ends (jingle)--> silent
     playing --music_player_stop--> silent
   playing --music_player_pause(1)--> held: no step moves, channels quiet
   held --music_player_pause(0)--> playing, from the same step
   playing --music_player_hurry(1)--> hurried: three quarters of the song's
   frames a step, from the next step on; hurry(0) or a new song ends it

   While the music is muted (options) the tracks still move, so it comes back
   in time. A track only writes to its channel while no effect owns it. */

#include "channels.h"
#include "players.h"
#include "sound_data.h"
#include "sound_registers.h"
#include "track.h"

#define NO_SONG 0xFF

static uint8_t playing_song;
static uint8_t frames_per_step; /* the song's own */
static uint8_t step_frames;     /* as played: the song's own, or fewer while hurried */
static uint8_t hurried;
static uint8_t frames_to_step;
static uint8_t audible;
static uint8_t paused;

static uint8_t owns(uint8_t channel) {
  return audible && !paused && !track_active[EFFECT_TRACK(channel)];
}

void music_player_init(void) {
  playing_song = NO_SONG;
  audible = 1;
  paused = 0;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) track_stop(MUSIC_TRACK(channel));
}

void music_player_start(uint8_t song) {
  const Song *score = songs[song];
  music_player_pause(0);
  if (song == playing_song && score->loop_to != NO_LOOP) return;
  playing_song = song;
  frames_per_step = step_frames = score->frames_per_step;
  hurried = 0;
  frames_to_step = 1;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    track_start_song_part(MUSIC_TRACK(channel), score->orders[channel], score->loop_to);
    if (owns(channel)) channel_silence(channel);
  }
}

void music_player_stop(void) {
  music_player_pause(0);
  playing_song = NO_SONG;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    track_stop(MUSIC_TRACK(channel));
    if (owns(channel)) channel_silence(channel);
  }
}

static void play_next_event(uint8_t channel) {
  const uint8_t track = MUSIC_TRACK(channel);
  const uint8_t event = track_next_event(track);
  if (!owns(channel)) return;
  if (event == EVENT_NOTE) {
    channel_play(channel, track_instrument[track], track_pitch[track]);
  } else {
    channel_silence(channel);
  }
}

uint8_t music_player_tick(void) {
  if (playing_song == NO_SONG || paused) return 0;
  if (--frames_to_step) return 0;
  frames_to_step = step_frames;
  uint8_t parts_playing = 0;
  uint8_t played = 0;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const uint8_t track = MUSIC_TRACK(channel);
    if (!track_active[track]) continue;
    if (--track_wait[track] == 0) {
      play_next_event(channel);
      played = 1;
    }
    parts_playing |= track_active[track];
  }
  if (!parts_playing) playing_song = NO_SONG;
  return played;
}

/* A drum hit is over by the time an effect ends; the next one comes on the beat. */
void music_player_take_back(uint8_t channel) {
  const uint8_t track = MUSIC_TRACK(channel);
  if (!audible || paused || channel == CHANNEL_NOISE || !track_sounding[track]) {
    channel_silence(channel);
    return;
  }
  channel_play(channel, track_instrument[track], track_pitch[track]);
}

void music_player_set_audible(uint8_t on) {
  if (on == audible) return;
  audible = on;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (effect_player_owns(channel)) continue;
    if (on) {
      music_player_take_back(channel);
    } else {
      channel_silence(channel);
    }
  }
}

/* Three quarters of the song's frames, rounded: never below one. */
void music_player_hurry(uint8_t on) {
  if (playing_song == NO_SONG || on == hurried) return;
  hurried = on;
  step_frames = on ? (uint8_t)((frames_per_step * 3 + 2) >> 2) : frames_per_step;
}

void music_player_pause(uint8_t on) {
  if (on == paused) return;
  paused = on;
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (effect_player_owns(channel)) continue;
    if (on) {
      channel_silence(channel);
    } else {
      music_player_take_back(channel);
    }
  }
}
