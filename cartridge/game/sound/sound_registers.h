#ifndef VELLUMAR_SOUND_REGISTERS_H
#define VELLUMAR_SOUND_REGISTERS_H
/* The sound registers by their hardware names. Channel n (0-3) keeps its five
   registers at FF10 + 5n: sweep or on/off, timbre, envelope, period low and
   control, so the driver addresses them by channel and offset. */

#include <stdint.h>

#define SOUND_REGISTERS ((volatile uint8_t *)0xFF10)
#define SOUND_REGISTER_COUNT 20 /* FF10-FF23, the four channels */

#define CHANNEL_SWEEP 0    /* the square with frequency sweep */
#define CHANNEL_SQUARE 1
#define CHANNEL_WAVE 2     /* plays our own 32-level waveform */
#define CHANNEL_NOISE 3
#define CHANNEL_COUNT 4

/* Offsets within a channel's five registers. */
#define NRX0 0 /* NR10 sweep, NR30 on/off (any write restarts the wave channel) */
#define NRX1 1 /* duty and length; NR31 length */
#define NRX2 2 /* envelope; NR32 output level */
#define NRX3 3 /* period low byte; NR43 noise clock */
#define NRX4 4 /* trigger, length enable, period high bits */
#define CHANNEL_REGISTER(channel, offset) ((uint8_t)((channel) * 5 + (offset)))

#define NRX4_TRIGGER 0x80
#define NRX4_LENGTH_ENABLE 0x40
#define NR30_ON 0x80

#define NR50 (*(volatile uint8_t *)0xFF24)
#define NR51 (*(volatile uint8_t *)0xFF25)
#define NR52 (*(volatile uint8_t *)0xFF26)
#define WAVE_TABLE ((volatile uint8_t *)0xFF30)
#define WAVE_TABLE_BYTES 16

#define NR50_BOTH_SIDES_FULL 0x77
#define NR51_ALL_CHANNELS_BOTH_SIDES 0xFF
#define NR52_SOUND_ON 0x80

#endif
