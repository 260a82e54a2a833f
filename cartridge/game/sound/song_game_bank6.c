/* Game theme, "Ink and Quill": a brisk dance in A minor with a Dorian F sharp.
   Two bars to count in, then A, B, A and a lighter bridge C, round and round:
   a reedy tune, off-beat lute strums and a bass jumping in octaves.
   7 frames a sixteenth, about 128 bpm. */

#include "music_notation.h"

/* Off-beat strums: a rest on the beat, a chord tone after it, twice per half bar. */
#define STRUM(low, high)                                                                    \
  REST(L8), NOTE(low, L8), REST(L8), NOTE(high, L8), REST(L8), NOTE(low, L8), REST(L8),     \
      NOTE(high, L8)

/* Sixteenths up and down a chord, for the bridge. */
#define RIPPLE(a, b, c, d)                                                                  \
  NOTE(a, L16), NOTE(b, L16), NOTE(c, L16), NOTE(d, L16), NOTE(c, L16), NOTE(b, L16),       \
      NOTE(a, L16), NOTE(b, L16), NOTE(a, L16), NOTE(b, L16), NOTE(c, L16), NOTE(d, L16),   \
      NOTE(c, L16), NOTE(b, L16), NOTE(a, L16), NOTE(b, L16)

/* The bass leaps between a root and its octave in eighths. */
#define OCTAVES(root)                                                                       \
  NOTE(root, L8), NOTE((root) + 12, L8), NOTE(root, L8), NOTE((root) + 12, L8),             \
      NOTE(root, L8), NOTE((root) + 12, L8), NOTE(root, L8), NOTE((root) + 12, L8)

/* One bar of bridge bass: the root for eight sixteenths, then the given fifth for eight; the fifth
   may lie above or below the root (G2 to D3, D2 to A2). */
#define HALVES(root, fifth) NOTE(root, L2), NOTE(fifth, L2)

/* Eight eighths make 16 sixteenths, like every bar here; each track keeps its own wait counter, so
   the parts only line up while their bars add up alike. */
#define GROOVE                                                                              \
  HIT(DRUM_KICK, L8), HIT(DRUM_HAT, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_HAT, L8),            \
      HIT(DRUM_KICK, L8), HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_HAT, L8)

/* Still one bar: 2+1+1+2+1+1+2+2+2+2 = 16 sixteenths. */
#define FILL                                                                                \
  HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L8),      \
      HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_KICK, L8), HIT(DRUM_SNARE, L8),  \
      HIT(DRUM_SNARE, L8), HIT(DRUM_OPEN_HAT, L8)

/* A sparser bar for the bridge: 4+2+2+4+4 = 16 sixteenths. */
#define LIGHT HIT(DRUM_KICK, L4), HIT(DRUM_HAT, L8), HIT(DRUM_HAT, L8), HIT(DRUM_SNARE, L4), HIT(DRUM_HAT, L4)

/* Two whole-bar rests make 32 sixteenths, as long as the other count-ins, so reed_a enters on bar
   one of A; reed_a and reed_b set no instrument and play on the reed chosen here. */
static const uint8_t reed_intro[] = {USE(INSTRUMENT_REED), REST(L1), REST(L1), PATTERN_END};

/* Every bar adds up to 16 sixteenths; the third bar's eight eighths run onto a second line. */
static const uint8_t reed_a[] = {
    NOTE(A4, L8), NOTE(C5, L8), NOTE(E5, L8), NOTE(A5, L8), NOTE(G5, L8), NOTE(E5, L8), NOTE(C5, L4),   /* Am */
    NOTE(D5, L8), NOTE(B4, L8), NOTE(G4, L8), NOTE(B4, L8), NOTE(D5, L4), NOTE(G5, L4),                /* G */
    NOTE(E5, L8), NOTE(A5, L8), NOTE(G5, L8), NOTE(E5, L8), NOTE(Fs5, L8), NOTE(E5, L8), NOTE(D5, L8),
    NOTE(C5, L8),                                                                                      /* Am */
    NOTE(B4, L4D), NOTE(G4, L8), NOTE(E4, L2),                                                         /* Em */
    NOTE(A4, L8), NOTE(C5, L8), NOTE(E5, L8), NOTE(A5, L8), NOTE(B5, L4), NOTE(A5, L4),                /* Am */
    NOTE(G5, L8), NOTE(Fs5, L8), NOTE(G5, L8), NOTE(D5, L8), NOTE(B4, L4), NOTE(D5, L4),               /* G */
    NOTE(Fs5, L8), NOTE(E5, L8), NOTE(D5, L8), NOTE(Fs5, L8), NOTE(A5, L4), NOTE(Fs5, L4),             /* D */
    NOTE(E5, L4D), NOTE(D5, L8), NOTE(B4, L4), NOTE(Gs4, L4),                                          /* E */
    PATTERN_END,
};

/* B plays once a round, between two plays of A, and closes on A minor, where reed_a starts again. */
static const uint8_t reed_b[] = {
    NOTE(C5, L4), NOTE(A4, L8), NOTE(C5, L8), NOTE(F5, L4), NOTE(E5, L8), NOTE(D5, L8),                /* F */
    NOTE(E5, L4), NOTE(C5, L8), NOTE(E5, L8), NOTE(G5, L2),                                            /* C */
    NOTE(D5, L8), NOTE(E5, L8), NOTE(D5, L8), NOTE(B4, L8), NOTE(G4, L4), NOTE(B4, L4),                /* G */
    NOTE(C5, L8), NOTE(B4, L8), NOTE(A4, L8), NOTE(B4, L8), NOTE(C5, L4), NOTE(E5, L4),                /* Am */
    NOTE(F5, L8), NOTE(E5, L8), NOTE(F5, L8), NOTE(A5, L8), NOTE(C6, L4), NOTE(A5, L4),                /* F */
    NOTE(G5, L8), NOTE(F5, L8), NOTE(E5, L8), NOTE(D5, L8), NOTE(E5, L4), NOTE(C5, L4),                /* C */
    NOTE(B4, L8), NOTE(C5, L8), NOTE(D5, L8), NOTE(E5, L8), NOTE(Gs5, L4), NOTE(B5, L4),               /* E */
    NOTE(A5, L4D), NOTE(E5, L8), NOTE(A4, L2),                                                         /* Am */
    PATTERN_END,
};

/* The bridge: long notes over rippling chords. */
static const uint8_t reed_c[] = {
    NOTE(F5, L2), NOTE(A5, L2),                                                                        /* Dm */
    NOTE(G5, L2D), NOTE(D5, L4),                                                                       /* G */
    NOTE(E5, L2), NOTE(G5, L4), NOTE(E5, L4),                                                          /* C */
    NOTE(C5, L1),                                                                                      /* Am */
    NOTE(D5, L4), NOTE(F5, L4), NOTE(A5, L4), NOTE(D6, L4),                                            /* Dm */
    NOTE(B5, L2D), NOTE(Gs5, L4),                                                                      /* E */
    NOTE(A5, L2), NOTE(E5, L4), NOTE(C5, L4),                                                          /* Am */
    NOTE(B4, L2), NOTE(Gs4, L2),                                                                       /* E */
    PATTERN_END,
};

static const uint8_t lute_intro[] = {USE(INSTRUMENT_LUTE), STRUM(C4, E4), STRUM(C4, E4), PATTERN_END};

/* Picks the lute again: citole_c switches this track to the citole, and without this line the
   strums would stay on the citole whenever lute_a follows the bridge. */
static const uint8_t lute_a[] = {
    USE(INSTRUMENT_LUTE),
    STRUM(C4, E4), STRUM(B3, D4), STRUM(C4, E4), STRUM(G3, B3),
    STRUM(C4, E4), STRUM(B3, D4), STRUM(Fs3, A3), STRUM(Gs3, B3),
    PATTERN_END,
};

/* Needs no instrument: in lute_part it only follows lute_a. */
static const uint8_t lute_b[] = {
    STRUM(A3, C4), STRUM(E4, G4), STRUM(B3, D4), STRUM(C4, E4),
    STRUM(A3, C4), STRUM(E4, G4), STRUM(Gs3, B3), STRUM(C4, E4),
    PATTERN_END,
};

/* The bridge swaps the strums for sixteenth ripples on the citole, which stays set for the track
   until lute_a picks the lute again. */
static const uint8_t citole_c[] = {
    USE(INSTRUMENT_CITOLE),
    RIPPLE(D4, F4, A4, D5), RIPPLE(D4, G4, B4, D5), RIPPLE(C4, E4, G4, C5), RIPPLE(C4, E4, A4, C5),
    RIPPLE(D4, F4, A4, D5), RIPPLE(E4, Gs4, B4, E5), RIPPLE(E4, A4, C5, E5), RIPPLE(E4, Gs4, B4, D5),
    PATTERN_END,
};

/* A2 + 12 is A3, since the pitch names run twelve to an octave. */
static const uint8_t bass_intro[] = {USE(INSTRUMENT_BASS), OCTAVES(A2), OCTAVES(A2), PATTERN_END};

static const uint8_t bass_a[] = {
    OCTAVES(A2), OCTAVES(G2), OCTAVES(A2), OCTAVES(E2),
    OCTAVES(A2), OCTAVES(G2), OCTAVES(D2), OCTAVES(E2),
    PATTERN_END,
};

static const uint8_t bass_b[] = {
    OCTAVES(F2), OCTAVES(C2), OCTAVES(G2), OCTAVES(A2),
    OCTAVES(F2), OCTAVES(C2), OCTAVES(E2), OCTAVES(A2),
    PATTERN_END,
};

static const uint8_t bass_c[] = {
    HALVES(D2, A2), HALVES(G2, D3), HALVES(C2, G2), HALVES(A2, E3),
    HALVES(D2, A2), HALVES(E2, B2), HALVES(A2, E3), HALVES(E2, B2),
    PATTERN_END,
};

static const uint8_t drums_intro[] = {GROOVE, FILL, PATTERN_END};
/* Three grooves and a fill, twice; this one pattern fills the A, B and second A slots. */
static const uint8_t drums_phrase[] = {GROOVE, GROOVE, GROOVE, FILL, GROOVE, GROOVE, GROOVE, FILL, PATTERN_END};
/* Seven light bars and one fill make eight bars, the same length as the other bridge patterns. */
static const uint8_t drums_light[] = {LIGHT, LIGHT, LIGHT, LIGHT, LIGHT, LIGHT, LIGHT, FILL, PATTERN_END};

/* Entry n of each part plays at the same time, so the patterns in a slot must be equally long: 32
   sixteenths for the intro, 128 for the rest. The 0 ends each list. */
static const Pattern reed_part[] = {reed_intro, reed_a, reed_b, reed_a, reed_c, 0};
static const Pattern lute_part[] = {lute_intro, lute_a, lute_b, lute_a, citole_c, 0};
static const Pattern bass_part[] = {bass_intro, bass_a, bass_b, bass_a, bass_c, 0};
static const Pattern drum_part[] = {drums_intro, drums_phrase, drums_phrase, drums_phrase, drums_light, 0};

/* A sixteenth lasts 7 frames, or (7 * 3 + 2) >> 2 = 5 while hurried. The 1 is loop_to, handed with
   each order list to track_start_song_part; because it is not NO_LOOP, music_player_start leaves
   this song running if it is asked for again. */
const Song song_game = {7, 1, {reed_part, lute_part, bass_part, drum_part}};
