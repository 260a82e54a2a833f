/* The sound effects. Lengths are in frames (1/60 s). Each takes one channel:
   short blips the second square, sweeps and chimes the first, thuds and
   hisses the noise channel, so a move and a landing can sound together. */

#include "music_notation.h"
#include "sound.h"
#include "sound_registers.h"

static const uint8_t move[] = {
    USE(INSTRUMENT_TICK), NOTE(E6, 3), PATTERN_END,
};

static const uint8_t rotate[] = {
    USE(INSTRUMENT_FLICK), NOTE(A5, 5), PATTERN_END,
};

static const uint8_t land[] = {
    HIT(DRUM_THUD, 8), PATTERN_END,
};

static const uint8_t dissolve[] = {
    HIT(DRUM_HISS_LOW, 3), HIT(DRUM_HISS_MID, 3), HIT(DRUM_HISS_HIGH, 3), HIT(DRUM_HISS_TOP, 18),
    PATTERN_END,
};

/* A rising arpeggio: the chain bell. */
static const uint8_t chain[] = {
    USE(INSTRUMENT_CHIME), NOTE(D5, 3), NOTE(Fs5, 3), NOTE(A5, 3), NOTE(D6, 12), PATTERN_END,
};

/* Blots land on the page: a falling, buzzing warning. */
static const uint8_t blots[] = {
    USE(INSTRUMENT_BUZZ), NOTE(E3, 5), NOTE(Cs3, 5), NOTE(As2, 12), PATTERN_END,
};

static const uint8_t menu[] = {
    USE(INSTRUMENT_TICK), NOTE(B5, 4), PATTERN_END,
};

static const uint8_t confirm[] = {
    USE(INSTRUMENT_CHIME), NOTE(A5, 4), NOTE(E6, 14), PATTERN_END,
};

const Effect effects[EFFECT_COUNT] = {
    [SFX_MOVE] = {CHANNEL_SQUARE, move},
    [SFX_ROTATE] = {CHANNEL_SWEEP, rotate},
    [SFX_LAND] = {CHANNEL_NOISE, land},
    [SFX_DISSOLVE] = {CHANNEL_NOISE, dissolve},
    [SFX_CHAIN] = {CHANNEL_SWEEP, chain},
    [SFX_BLOTS] = {CHANNEL_SQUARE, blots},
    [SFX_MENU] = {CHANNEL_SQUARE, menu},
    [SFX_CONFIRM] = {CHANNEL_SWEEP, confirm},
};
