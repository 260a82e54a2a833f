/* Game tune "Cipher": a quick, knotted piece in D minor for fast games. Two
   bars of plucked chords and drums, then A and B, eight bars each, round and
   round: a reedy tune over lute chords in eighths and a bass that skips
   ahead of the beat. 6 frames a sixteenth, about 150 bpm. */

#include "music_notation.h"

/* One bar of lute: low, high, middle, high, twice. */
#define PLUCKED(low, middle, high)                                                          \
  NOTE(low, L8), NOTE(high, L8), NOTE(middle, L8), NOTE(high, L8), NOTE(low, L8),           \
      NOTE(high, L8), NOTE(middle, L8), NOTE(high, L8)

/* One bar of bass: the root twice ahead of the beat, its octave, the fifth, the root. */
#define SKIPPING(root, fifth)                                                               \
  NOTE(root, L8D), NOTE(root, L8D), NOTE((root) + 12, L8), NOTE(fifth, L4), NOTE(root, L4)

#define KNOT                                                                                \
  HIT(DRUM_KICK, L8), HIT(DRUM_HAT, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_KICK, L8),           \
      HIT(DRUM_HAT, L8), HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_HAT, L8)

#define UNTIE                                                                               \
  HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16),   \
      HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_KICK, L8), HIT(DRUM_CYMBAL, L8),    \
      HIT(DRUM_HAT, L4)

static const uint8_t reed_intro[] = {USE(INSTRUMENT_REED), REST(L1), REST(L1), PATTERN_END};

static const uint8_t reed_a[] = {
    NOTE(D5, L8), NOTE(F5, L8), NOTE(A5, L4), NOTE(G5, L8), NOTE(F5, L8), NOTE(E5, L8), NOTE(F5, L8), /* Dm */
    NOTE(D5, L4D), NOTE(C5, L8), NOTE(As4, L2),                                                      /* Bb */
    NOTE(C5, L8), NOTE(E5, L8), NOTE(G5, L4), NOTE(A5, L8), NOTE(G5, L8), NOTE(E5, L4),              /* C */
    NOTE(Cs5, L4), NOTE(E5, L4), NOTE(A5, L2),                                                       /* A */
    NOTE(A5, L8), NOTE(F5, L8), NOTE(D5, L8), NOTE(F5, L8), NOTE(A5, L4), NOTE(D6, L4),              /* Dm */
    NOTE(As5, L8), NOTE(A5, L8), NOTE(G5, L8), NOTE(F5, L8), NOTE(D5, L2),                           /* Bb */
    NOTE(G5, L8), NOTE(As5, L8), NOTE(D6, L8), NOTE(As5, L8), NOTE(A5, L4), NOTE(G5, L4),            /* Gm */
    NOTE(E5, L4D), NOTE(Cs5, L8), NOTE(A4, L2),                                                      /* A */
    PATTERN_END,
};

static const uint8_t reed_b[] = {
    NOTE(F5, L4), NOTE(A5, L4), NOTE(C6, L4D), NOTE(A5, L8),                                         /* F */
    NOTE(G5, L2), NOTE(E5, L4), NOTE(C5, L4),                                                        /* C */
    NOTE(D5, L8), NOTE(E5, L8), NOTE(F5, L8), NOTE(G5, L8), NOTE(A5, L4), NOTE(F5, L4),              /* Dm */
    NOTE(As5, L2D), NOTE(A5, L8), NOTE(G5, L8),                                                      /* Bb */
    NOTE(G5, L4), NOTE(D5, L4), NOTE(As4, L4), NOTE(D5, L4),                                         /* Gm */
    NOTE(E5, L4), NOTE(Cs5, L4), NOTE(E5, L4), NOTE(A5, L4),                                         /* A */
    NOTE(F5, L8), NOTE(E5, L8), NOTE(D5, L8), NOTE(E5, L8), NOTE(F5, L4), NOTE(A5, L4),              /* Dm */
    NOTE(E5, L2), NOTE(A4, L2),                                                                      /* A */
    PATTERN_END,
};

static const uint8_t lute_intro[] = {USE(INSTRUMENT_LUTE), PLUCKED(D4, F4, A4), PLUCKED(D4, F4, A4), PATTERN_END};

static const uint8_t lute_a[] = {
    PLUCKED(D4, F4, A4), PLUCKED(D4, F4, As4), PLUCKED(E4, G4, C5), PLUCKED(Cs4, E4, A4),
    PLUCKED(D4, F4, A4), PLUCKED(D4, F4, As4), PLUCKED(D4, G4, As4), PLUCKED(Cs4, E4, A4),
    PATTERN_END,
};

static const uint8_t lute_b[] = {
    PLUCKED(C4, F4, A4), PLUCKED(E4, G4, C5), PLUCKED(D4, F4, A4), PLUCKED(D4, F4, As4),
    PLUCKED(D4, G4, As4), PLUCKED(Cs4, E4, A4), PLUCKED(D4, F4, A4), PLUCKED(Cs4, E4, A4),
    PATTERN_END,
};

static const uint8_t bass_intro[] = {USE(INSTRUMENT_BASS), SKIPPING(D2, A2), SKIPPING(D2, A2), PATTERN_END};

static const uint8_t bass_a[] = {
    SKIPPING(D2, A2), SKIPPING(As2, F2), SKIPPING(C2, G2), SKIPPING(A2, E2),
    SKIPPING(D2, A2), SKIPPING(As2, F2), SKIPPING(G2, D2), SKIPPING(A2, E2),
    PATTERN_END,
};

static const uint8_t bass_b[] = {
    SKIPPING(F2, C2), SKIPPING(C2, G2), SKIPPING(D2, A2), SKIPPING(As2, F2),
    SKIPPING(G2, D2), SKIPPING(A2, E2), SKIPPING(D2, A2), SKIPPING(A2, E2),
    PATTERN_END,
};

static const uint8_t drums_intro[] = {KNOT, UNTIE, PATTERN_END};
static const uint8_t drums_phrase[] = {KNOT, KNOT, KNOT, UNTIE, KNOT, KNOT, KNOT, UNTIE, PATTERN_END};

static const Pattern reed_part[] = {reed_intro, reed_a, reed_b, 0};
static const Pattern lute_part[] = {lute_intro, lute_a, lute_b, 0};
static const Pattern bass_part[] = {bass_intro, bass_a, bass_b, 0};
static const Pattern drum_part[] = {drums_intro, drums_phrase, drums_phrase, 0};

const Song song_cipher = {6, 1, {reed_part, lute_part, bass_part, drum_part}};
