/* The game's side of the sound driver. The game only posts requests; the
   VBlank handler carries them out in sound_tick, so the players' state is
   never touched by two hands at once. The request ring has one writer each
   way: only the game moves `request_head`, only sound_tick moves
   `request_tail`. */

#include "sound.h"

#include "../engine/banking.h"
#include "channels.h"
#include "players.h"
#include "sound_data.h"

#define REQUEST_SONG 0x00 /* | song */
#define REQUEST_STOP 0x10
#define REQUEST_EFFECT 0x20 /* | effect */
#define REQUEST_PAUSE 0x30  /* | paused in bit 0 */
#define REQUEST_OPTIONS 0x40 /* | music on in bit 0, effects on in bit 1 */
#define REQUEST_HURRY 0x50   /* | hurry in bit 0 */
#define REQUEST_KIND 0xF0
#define REQUEST_ARGUMENT 0x0F

#define REQUEST_RING_SIZE 8 /* a power of two */

static volatile uint8_t requests[REQUEST_RING_SIZE];
static volatile uint8_t request_head;
static volatile uint8_t request_tail;
static uint8_t effects_on;
static uint8_t game_tune_song;
static uint8_t notes_played; /* by this frame's sound_tick */

static const uint8_t game_tune_songs[GAME_TUNE_COUNT] = {SONG_GAME, SONG_LANTERN, SONG_CIPHER};

/* A full ring means the handler has not run for a while; the newest request goes. */
static void post(uint8_t request) {
  const uint8_t next = (request_head + 1) & (REQUEST_RING_SIZE - 1);
  if (next == request_tail) return;
  requests[request_head] = request;
  request_head = next;
}

void music_play(uint8_t song) {
  if (song == SONG_GAME) song = game_tune_song;
  if (song < SONG_COUNT) post(REQUEST_SONG | song);
}

void music_choose_game_tune(uint8_t tune) {
  if (tune < GAME_TUNE_COUNT) game_tune_song = game_tune_songs[tune];
}

void music_stop(void) {
  post(REQUEST_STOP);
}

void music_pause(uint8_t paused) {
  post(REQUEST_PAUSE | (paused ? 1 : 0));
}

void music_hurry(uint8_t hurry) {
  post(REQUEST_HURRY | (hurry ? 1 : 0));
}

void sfx_play(uint8_t effect) {
  if (effect < EFFECT_COUNT) post(REQUEST_EFFECT | effect);
}

void sound_set_options(uint8_t music_on, uint8_t sfx_on) {
  post(REQUEST_OPTIONS | (music_on ? 1 : 0) | (sfx_on ? 2 : 0));
}

static void apply_options(uint8_t options) {
  effects_on = options & 2;
  if (!effects_on) effect_player_stop_all();
  music_player_set_audible(options & 1);
}

static void carry_out(uint8_t request) {
  const uint8_t argument = request & REQUEST_ARGUMENT;
  switch (request & REQUEST_KIND) {
    case REQUEST_SONG:
      music_player_start(argument);
      break;
    case REQUEST_STOP:
      music_player_stop();
      break;
    case REQUEST_EFFECT:
      if (effects_on) effect_player_start(argument);
      break;
    case REQUEST_PAUSE:
      music_player_pause(argument);
      break;
    case REQUEST_OPTIONS:
      apply_options(argument);
      break;
    case REQUEST_HURRY:
      music_player_hurry(argument);
      break;
  }
}

uint8_t music_played_notes(void) { return notes_played; }

void sound_init(void) {
  notes_played = 0;
  request_head = 0;
  request_tail = 0;
  effects_on = 1;
  game_tune_song = SONG_GAME;
  const uint8_t caller_bank = rom_bank_shadow;
  switch_rom_bank(SOUND_BANK);
  channels_init();
  music_player_init();
  effect_player_init();
  switch_rom_bank(caller_bank);
}

/* The music's notes come first, at the same point of every frame, whatever
   else the frame brings. The bank goes through the shadow too: a handler that
   interrupts this one and switches banks then puts the sound bank back, not
   the one the game had. */
void sound_tick(void) {
  const uint8_t interrupted_bank = rom_bank_shadow;
  switch_rom_bank(SOUND_BANK);
  notes_played = music_player_tick();
  while (request_tail != request_head) {
    carry_out(requests[request_tail]);
    request_tail = (request_tail + 1) & (REQUEST_RING_SIZE - 1);
  }
  effect_player_tick();
  switch_rom_bank(interrupted_bank);
}
