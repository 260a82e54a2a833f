#ifndef VELLUMAR_SOUND_CHANNELS_H
#define VELLUMAR_SOUND_CHANNELS_H
/* The four channels' registers, written only when their value changes.

   Every write to a channel's register reworks the note it is playing (the
   time since its trigger is kept), so a new note writes just what differs
   from the last one and then triggers; a rest turns the volume to 0 instead
   of stopping the channel. The wave channel is switched off and on around
   each of its notes. All of these need the sound bank selected. */

#include <stdint.h>

/* Master volume, routing, silence on all four; the wave channel on at volume 0. */
void channels_init(void);

/* Triggers `pitch` with `instrument` on `channel`; on the noise channel the
   pitch is a drum and the instrument is not used. */
void channel_play(uint8_t channel, uint8_t instrument, uint8_t pitch);

void channel_silence(uint8_t channel);

#endif
