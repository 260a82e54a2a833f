#ifndef VELLUMAR_SOUND_PLAYERS_H
#define VELLUMAR_SOUND_PLAYERS_H
/* The two players that share the channels. An effect owns its channel while
   it plays; the music keeps counting its steps underneath and takes the
   channel back when the effect ends. All of these need the sound bank. */

#include <stdint.h>

/* music_player.c */
void music_player_init(void);
void music_player_start(uint8_t song); /* a looping song already playing goes on */
void music_player_stop(void);
uint8_t music_player_tick(void); /* 1 when a track played its next event */
void music_player_set_audible(uint8_t audible);
void music_player_pause(uint8_t paused); /* a start or stop ends the pause */
void music_player_hurry(uint8_t hurry);  /* a quarter fewer frames a step; a new song ends it */
void music_player_take_back(uint8_t channel); /* sounds the music's current note there */

/* effect_player.c */
void effect_player_init(void);
void effect_player_start(uint8_t effect);
void effect_player_stop_all(void);
void effect_player_tick(void);
uint8_t effect_player_owns(uint8_t channel);

#endif
