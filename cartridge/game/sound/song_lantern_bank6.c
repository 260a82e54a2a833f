/* Game tune "Lantern": a quiet waltz in G major for long games. Two bars of
   harp and tabor, then A and B, eight bars each, round and round: a chanted
   tune over a harp turning in eighths and an oom-pah-pah bass.
   8 frames a sixteenth, three quarters a bar, about 112 bpm. */

#include "music_notation.h"

#define L2H (L2 + L4) /* a whole bar of three quarters */

/* One bar of harp: the root, then the fifth and the third by turns. */
#define TURNING(root, third, fifth)                                                         \
  NOTE(root, L8), NOTE(fifth, L8), NOTE(third, L8), NOTE(fifth, L8), NOTE(third, L8),       \
      NOTE(fifth, L8)

/* One bar of bass: the root held, then the fifth on the third beat. */
#define OOM_PAH(root, fifth) NOTE(root, L2), NOTE(fifth, L4)

#define SWAY HIT(DRUM_TABOR, L4), HIT(DRUM_HAT, L4), HIT(DRUM_HAT, L4)
#define SWAY_TURN HIT(DRUM_TABOR, L4), HIT(DRUM_TABOR, L8), HIT(DRUM_TABOR, L8), HIT(DRUM_OPEN_HAT, L4)

static const uint8_t chant_intro[] = {USE(INSTRUMENT_CHANT), REST(L2H), REST(L2H), PATTERN_END};

static const uint8_t chant_a[] = {
    NOTE(D5, L4), NOTE(G5, L4), NOTE(B5, L4),   /* G */
    NOTE(A5, L2), NOTE(Fs5, L4),                /* D */
    NOTE(G5, L4), NOTE(E5, L4), NOTE(B4, L4),   /* Em */
    NOTE(C5, L2H),                              /* C */
    NOTE(A4, L4), NOTE(C5, L4), NOTE(E5, L4),   /* Am */
    NOTE(D5, L4D), NOTE(E5, L8), NOTE(Fs5, L4), /* D */
    NOTE(G5, L4), NOTE(B4, L4), NOTE(D5, L4),   /* G */
    NOTE(A4, L2H),                              /* D */
    PATTERN_END,
};

static const uint8_t chant_b[] = {
    NOTE(B5, L2), NOTE(A5, L4),                 /* Em */
    NOTE(G5, L4), NOTE(E5, L4), NOTE(C5, L4),   /* C */
    NOTE(D5, L4), NOTE(G5, L4), NOTE(B5, L4),   /* G */
    NOTE(A5, L2H),                              /* D */
    NOTE(E5, L4), NOTE(G5, L4), NOTE(C6, L4),   /* C */
    NOTE(B5, L4), NOTE(A5, L4), NOTE(G5, L4),   /* G */
    NOTE(A5, L4D), NOTE(G5, L8), NOTE(Fs5, L4), /* D */
    NOTE(G5, L2H),                              /* G */
    PATTERN_END,
};

static const uint8_t harp_intro[] = {USE(INSTRUMENT_HARP), TURNING(G3, B3, D4), TURNING(G3, B3, D4), PATTERN_END};

static const uint8_t harp_a[] = {
    TURNING(G3, B3, D4), TURNING(Fs3, A3, D4), TURNING(E3, G3, B3), TURNING(E3, G3, C4),
    TURNING(A3, C4, E4), TURNING(Fs3, A3, D4), TURNING(G3, B3, D4), TURNING(Fs3, A3, D4),
    PATTERN_END,
};

static const uint8_t harp_b[] = {
    TURNING(E3, G3, B3), TURNING(E3, G3, C4), TURNING(G3, B3, D4), TURNING(Fs3, A3, D4),
    TURNING(E3, G3, C4), TURNING(G3, B3, D4), TURNING(Fs3, C4, D4), TURNING(G3, B3, D4),
    PATTERN_END,
};

static const uint8_t bass_intro[] = {USE(INSTRUMENT_BASS), OOM_PAH(G2, D3), OOM_PAH(G2, D3), PATTERN_END};

static const uint8_t bass_a[] = {
    OOM_PAH(G2, D3), OOM_PAH(D2, A2), OOM_PAH(E2, B2), OOM_PAH(C2, G2),
    OOM_PAH(A2, E3), OOM_PAH(D2, A2), OOM_PAH(G2, D3), OOM_PAH(D2, A2),
    PATTERN_END,
};

static const uint8_t bass_b[] = {
    OOM_PAH(E2, B2), OOM_PAH(C2, G2), OOM_PAH(G2, D3), OOM_PAH(D2, A2),
    OOM_PAH(C2, G2), OOM_PAH(B2, G2), OOM_PAH(D2, A2), OOM_PAH(G2, D3),
    PATTERN_END,
};

static const uint8_t drums_intro[] = {SWAY, SWAY_TURN, PATTERN_END};
static const uint8_t drums_phrase[] = {SWAY, SWAY, SWAY, SWAY, SWAY, SWAY, SWAY, SWAY_TURN, PATTERN_END};

static const Pattern chant_part[] = {chant_intro, chant_a, chant_b, 0};
static const Pattern harp_part[] = {harp_intro, harp_a, harp_b, 0};
static const Pattern bass_part[] = {bass_intro, bass_a, bass_b, 0};
static const Pattern drum_part[] = {drums_intro, drums_phrase, drums_phrase, 0};

const Song song_lantern = {8, 1, {chant_part, harp_part, bass_part, drum_part}};
