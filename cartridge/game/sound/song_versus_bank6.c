/* Versus theme, "Two Scribes": a driving duel in E minor. Two bars of
   galloping bass and drums, then sixteen bars round and round: a reedy tune
   over quick chord runs and a bass that gallops up to its octave.
   6 frames a sixteenth, about 150 bpm. */

#include "music_notation.h"

/* Sixteenths up and down a chord, one bar. */
#define RUN(a, b, c, d)                                                                     \
  NOTE(a, L16), NOTE(b, L16), NOTE(c, L16), NOTE(d, L16), NOTE(c, L16), NOTE(b, L16),       \
      NOTE(a, L16), NOTE(b, L16), NOTE(a, L16), NOTE(b, L16), NOTE(c, L16), NOTE(d, L16),   \
      NOTE(c, L16), NOTE(b, L16), NOTE(a, L16), NOTE(b, L16)

/* Two sixteenths on the root, an eighth on its octave, four times. */
#define GALLOP_QUARTER(root) NOTE(root, L16), NOTE(root, L16), NOTE((root) + 12, L8)
/* Four gallops of 1+1+2 sixteenths make one 16-sixteenth bar; (root) + 12 is the same letter an
   octave up, E2 to E3, because each octave takes twelve names. */
#define GALLOP(root)                                                                        \
  GALLOP_QUARTER(root), GALLOP_QUARTER(root), GALLOP_QUARTER(root), GALLOP_QUARTER(root)

/* One bar: 2+1+1+2+2+2+2+2+1+1 = 16 sixteenths, ending on two hats that run into the next bar's
   kick. */
#define DRIVE                                                                               \
  HIT(DRUM_KICK, L8), HIT(DRUM_HAT, L16), HIT(DRUM_HAT, L16), HIT(DRUM_SNARE, L8),          \
      HIT(DRUM_HAT, L8), HIT(DRUM_KICK, L8), HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8),       \
      HIT(DRUM_HAT, L16), HIT(DRUM_HAT, L16)

/* A bar that opens with eight sixteenth snares and closes with four eighths: 8 + 8 = 16. */
#define ROLL                                                                                \
  HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16),   \
      HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), \
      HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_KICK, L8), HIT(DRUM_CYMBAL, L8)

/* Two whole-bar rests keep the tune out of the count-in; they make 32 sixteenths, like runs_intro,
   bass_intro and drums_intro. */
static const uint8_t reed_intro[] = {USE(INSTRUMENT_REED), REST(L1), REST(L1), PATTERN_END};

/* Bar four holds E5 for 12 sixteenths and rests for the last 4; the fifth bar's eight eighths
   spill onto a second line. */
static const uint8_t reed_a[] = {
    NOTE(E5, L4), NOTE(G5, L4), NOTE(B5, L4), NOTE(G5, L8), NOTE(A5, L8),                              /* Em */
    NOTE(G5, L4D), NOTE(E5, L8), NOTE(C5, L2),                                                         /* C */
    NOTE(D5, L8), NOTE(E5, L8), NOTE(Fs5, L8), NOTE(A5, L8), NOTE(Fs5, L4), NOTE(D5, L4),              /* D */
    NOTE(E5, L2D), REST(L4),                                                                           /* Em */
    NOTE(B4, L8), NOTE(E5, L8), NOTE(G5, L8), NOTE(B5, L8), NOTE(A5, L8), NOTE(G5, L8), NOTE(Fs5, L8),
    NOTE(G5, L8),                                                                                      /* Em */
    NOTE(E5, L4), NOTE(C5, L4), NOTE(G4, L4), NOTE(C5, L4),                                            /* C */
    NOTE(A4, L8), NOTE(C5, L8), NOTE(E5, L8), NOTE(A5, L8), NOTE(G5, L4), NOTE(E5, L4),                /* Am */
    NOTE(Fs5, L4), NOTE(Ds5, L4), NOTE(B4, L2),                                                        /* B */
    PATTERN_END,
};

/* reed_part sets the reed only in reed_intro, and none of its patterns picks another instrument. */
static const uint8_t reed_b[] = {
    NOTE(G5, L2), NOTE(E5, L4), NOTE(G5, L4),                                                          /* C */
    NOTE(Fs5, L2), NOTE(D5, L4), NOTE(A5, L4),                                                         /* D */
    NOTE(G5, L4D), NOTE(Fs5, L8), NOTE(E5, L4), NOTE(B4, L4),                                          /* Em */
    NOTE(E5, L8), NOTE(Fs5, L8), NOTE(G5, L8), NOTE(A5, L8), NOTE(B5, L2),                             /* Em */
    NOTE(C6, L4D), NOTE(B5, L8), NOTE(A5, L4), NOTE(G5, L4),                                           /* C */
    NOTE(A5, L4D), NOTE(G5, L8), NOTE(Fs5, L4), NOTE(D5, L4),                                          /* D */
    NOTE(Ds5, L8), NOTE(E5, L8), NOTE(Fs5, L8), NOTE(A5, L8), NOTE(B5, L4), NOTE(A5, L4),              /* B */
    NOTE(Fs5, L2), NOTE(Ds5, L4), NOTE(B4, L4),                                                        /* B */
    PATTERN_END,
};

/* RUN plays 16 sixteenth notes a bar, one step each, so the citole changes pitch every 6 frames,
   or every 5 when hurried. */
static const uint8_t runs_intro[] = {USE(INSTRUMENT_CITOLE), RUN(B3, E4, G4, B4), RUN(B3, E4, G4, B4), PATTERN_END};

static const uint8_t runs_a[] = {
    RUN(B3, E4, G4, B4), RUN(G3, C4, E4, G4), RUN(A3, D4, Fs4, A4), RUN(B3, E4, G4, B4),
    RUN(B3, E4, G4, B4), RUN(G3, C4, E4, G4), RUN(A3, C4, E4, A4), RUN(B3, Ds4, Fs4, B4),
    PATTERN_END,
};

static const uint8_t runs_b[] = {
    RUN(G3, C4, E4, G4), RUN(A3, D4, Fs4, A4), RUN(B3, E4, G4, B4), RUN(B3, E4, G4, B4),
    RUN(G3, C4, E4, G4), RUN(A3, D4, Fs4, A4), RUN(B3, Ds4, Fs4, B4), RUN(B3, Ds4, Fs4, A4),
    PATTERN_END,
};

/* This track plays on the drone, not on the bass instrument the other songs use, and gallops on E
   through the two count-in bars. */
static const uint8_t bass_intro[] = {USE(INSTRUMENT_DRONE), GALLOP(E2), GALLOP(E2), PATTERN_END};

/* Each GALLOP is a full bar on one root; only the root changes from bar to bar. */
static const uint8_t bass_a[] = {
    GALLOP(E2), GALLOP(C2), GALLOP(D2), GALLOP(E2),
    GALLOP(E2), GALLOP(C2), GALLOP(A2), GALLOP(B2),
    PATTERN_END,
};

static const uint8_t bass_b[] = {
    GALLOP(C2), GALLOP(D2), GALLOP(E2), GALLOP(E2),
    GALLOP(C2), GALLOP(D2), GALLOP(B2), GALLOP(B2),
    PATTERN_END,
};

static const uint8_t drums_intro[] = {DRIVE, ROLL, PATTERN_END};
/* DRIVE three times, then ROLL, twice over: eight bars, used for both repeating slots. */
static const uint8_t drums_phrase[] = {DRIVE, DRIVE, DRIVE, ROLL, DRIVE, DRIVE, DRIVE, ROLL, PATTERN_END};

/* The second part is chord runs rather than lute; the parts go to the channels in the order they
   are written in song_versus. */
static const Pattern reed_part[] = {reed_intro, reed_a, reed_b, 0};
static const Pattern runs_part[] = {runs_intro, runs_a, runs_b, 0};
static const Pattern bass_part[] = {bass_intro, bass_a, bass_b, 0};
static const Pattern drum_part[] = {drums_intro, drums_phrase, drums_phrase, 0};

/* A sixteenth lasts 6 frames; hurried, it lasts (6 * 3 + 2) >> 2 = 5. loop_to is 1, not NO_LOOP,
   so starting this song again while it plays does not restart it. */
const Song song_versus = {6, 1, {reed_part, runs_part, bass_part, drum_part}};
