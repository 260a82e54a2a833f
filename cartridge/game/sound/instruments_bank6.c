/* The instruments, drums and waveforms the songs and effects play. */

#include "instruments.h"
#include "sound_data.h"

/* Two levels of a waveform, 0-15 each, in one byte of the wave table. */
#define LEVELS(first, second) (uint8_t)((first) << 4 | (second))

/* Duty cycles (NRx1 bits 6-7) and wave channel output levels (NR32). */
#define DUTY_12 0x00
#define DUTY_25 0x40
#define DUTY_50 0x80
#define WAVE_FULL 0x20
#define WAVE_HALF 0x40

/* Envelope byte: start volume 0-15, then pace 1-7 (1/64 s per volume unit), fading. */
#define FADE(volume, pace) (uint8_t)((volume) << 4 | (pace))
#define HOLD(volume) (uint8_t)((volume) << 4)

/* Sweep byte: pace 1-7 (1/128 s per step), rising by 1/2^shift of the pitch per step. */
#define SWEEP_UP(pace, shift) (uint8_t)((pace) << 4 | (shift))

/* Noise clock byte: shift 0-15 and divider 0-7; a larger shift is a lower rumble. */
#define NOISE_CLOCK(shift, divider) (uint8_t)((shift) << 4 | (divider))

const uint8_t waveforms[WAVEFORM_COUNT][16] = {
    /* 0: round, a sine leaning forward, for the bass; kept below full swing so
       the low notes sit under the tune instead of over it */
    {LEVELS(8, 9), LEVELS(10, 11), LEVELS(12, 12), LEVELS(13, 12), LEVELS(12, 12), LEVELS(11, 10),
     LEVELS(10, 9), LEVELS(8, 8), LEVELS(8, 7), LEVELS(7, 6), LEVELS(5, 5), LEVELS(4, 3),
     LEVELS(3, 3), LEVELS(2, 3), LEVELS(3, 4), LEVELS(5, 6)},
    /* 1: reedy, a quick rise and a long slope down */
    {LEVELS(8, 10), LEVELS(12, 14), LEVELS(14, 14), LEVELS(13, 12), LEVELS(11, 10), LEVELS(10, 10),
     LEVELS(9, 9), LEVELS(9, 8), LEVELS(8, 7), LEVELS(6, 6), LEVELS(6, 5), LEVELS(5, 5),
     LEVELS(4, 3), LEVELS(2, 1), LEVELS(1, 1), LEVELS(3, 5)},
};

/* sweep, waveform, timbre, envelope, control, noise */
const Instrument instruments[] = {
    [INSTRUMENT_CHANT] = {0, 0, DUTY_50, FADE(11, 7), 0, 0},
    [INSTRUMENT_REED] = {0, 0, DUTY_25, FADE(12, 4), 0, 0},
    [INSTRUMENT_HARP] = {0, 0, DUTY_50, FADE(7, 3), 0, 0},
    [INSTRUMENT_LUTE] = {0, 0, DUTY_25, FADE(8, 2), 0, 0},
    [INSTRUMENT_CITOLE] = {0, 0, DUTY_12, FADE(6, 1), 0, 0},
    [INSTRUMENT_BELL] = {0, 0, DUTY_50, FADE(12, 7), 0, 0},
    [INSTRUMENT_ORGAN] = {0, 0, DUTY_50, HOLD(6), 0, 0},
    [INSTRUMENT_BASS] = {0, 0, 0, WAVE_FULL, 0, 0},
    [INSTRUMENT_DRONE] = {0, 1, 0, WAVE_HALF, 0, 0},
    [INSTRUMENT_TICK] = {0, 0, DUTY_50, FADE(10, 1), 0, 0},
    [INSTRUMENT_FLICK] = {SWEEP_UP(1, 4), 0, DUTY_50, FADE(11, 2), 0, 0},
    [INSTRUMENT_CHIME] = {0, 0, DUTY_25, FADE(12, 3), 0, 0},
    [INSTRUMENT_BUZZ] = {0, 0, DUTY_12, FADE(15, 3), 0, 0},
};

/* Drums cut short by the length counter: NR41 length L lasts (64 - L) / 256 s. */
#define CUT_AFTER(length) (uint8_t)(length), HOLD(9), 0x40

/* sweep, waveform, length, envelope, control, noise clock */
const Instrument drums[] = {
    [DRUM_KICK] = {0, 0, 0, FADE(11, 1), 0, NOISE_CLOCK(6, 3)},
    [DRUM_SNARE] = {0, 0, 0, FADE(12, 1), 0, NOISE_CLOCK(3, 2)},
    [DRUM_HAT] = {0, 0, CUT_AFTER(60), NOISE_CLOCK(0, 0)},
    [DRUM_OPEN_HAT] = {0, 0, CUT_AFTER(48), NOISE_CLOCK(0, 1)},
    [DRUM_TABOR] = {0, 0, 0, FADE(9, 2), 0, NOISE_CLOCK(5, 4)},
    [DRUM_CYMBAL] = {0, 0, 0, FADE(10, 6), 0, NOISE_CLOCK(2, 1)},
    [DRUM_THUD] = {0, 0, 0, FADE(15, 1), 0, NOISE_CLOCK(7, 4)},
    [DRUM_HISS_LOW] = {0, 0, 0, HOLD(10), 0, NOISE_CLOCK(5, 3)},
    [DRUM_HISS_MID] = {0, 0, 0, HOLD(10), 0, NOISE_CLOCK(4, 3)},
    [DRUM_HISS_HIGH] = {0, 0, 0, HOLD(10), 0, NOISE_CLOCK(3, 3)},
    [DRUM_HISS_TOP] = {0, 0, 0, FADE(10, 2), 0, NOISE_CLOCK(2, 2)},
};
