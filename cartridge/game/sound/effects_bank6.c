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

/* The chain bell again, a step higher for every link. */
static const uint8_t chain_2[] = {
    USE(INSTRUMENT_CHIME), NOTE(E5, 3), NOTE(Gs5, 3), NOTE(B5, 3), NOTE(E6, 12), PATTERN_END,
};

static const uint8_t chain_3[] = {
    USE(INSTRUMENT_CHIME), NOTE(G5, 3), NOTE(B5, 3), NOTE(D6, 3), NOTE(G6, 12), PATTERN_END,
};

static const uint8_t chain_4[] = {
    USE(INSTRUMENT_CHIME), NOTE(A5, 3), NOTE(Cs6, 3), NOTE(E6, 3), NOTE(A6, 12), PATTERN_END,
};

static const uint8_t chain_5[] = {
    USE(INSTRUMENT_CHIME), NOTE(C6, 3), NOTE(E6, 3), NOTE(G6, 3), NOTE(C7, 3), NOTE(E7, 12), PATTERN_END,
};

/* A short fanfare that climbs and comes down on the octave. */
static const uint8_t level_up[] = {
    USE(INSTRUMENT_CHIME), NOTE(C5, 5), NOTE(E5, 5), NOTE(G5, 5), NOTE(C6, 8), NOTE(G5, 4), NOTE(C6, 20),
    PATTERN_END,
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
    [SFX_CHAIN_2] = {CHANNEL_SWEEP, chain_2},
    [SFX_CHAIN_3] = {CHANNEL_SWEEP, chain_3},
    [SFX_CHAIN_4] = {CHANNEL_SWEEP, chain_4},
    [SFX_CHAIN_5] = {CHANNEL_SWEEP, chain_5},
    [SFX_LEVEL_UP] = {CHANNEL_SQUARE, level_up},
};
