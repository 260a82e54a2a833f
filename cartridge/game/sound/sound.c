/* Placeholder bodies so the rest of the game links before the driver lands. */

#include "sound.h"

void sound_init(void) {}
void sound_tick(void) {}
void music_play(uint8_t song) { (void)song; }
void music_stop(void) {}
void sfx_play(uint8_t effect) { (void)effect; }
void sound_set_options(uint8_t music_on, uint8_t sfx_on) {
  (void)music_on;
  (void)sfx_on;
}
