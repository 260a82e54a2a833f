/* Title theme, "The Illuminated Page": a slow processional in D Dorian.
   Two bars of harp and drum, then sixteen bars that repeat: a chanted tune
   over broken chords and a walking bass. 9 frames a sixteenth, about 100 bpm. */

#include "music_notation.h"

/* One bar of broken chord in eighths: low, middle, high, middle, twice. */
#define BROKEN(low, middle, high)                                                          \
  NOTE(low, L8), NOTE(middle, L8), NOTE(high, L8), NOTE(middle, L8), NOTE(low, L8),        \
      NOTE(middle, L8), NOTE(high, L8), NOTE(middle, L8)

/* Half a bar of it. */
#define BROKEN_HALF(low, middle, high) \
  NOTE(low, L8), NOTE(middle, L8), NOTE(high, L8), NOTE(middle, L8)

/* One bar of bass: root held, root again, the fifth, the root an octave up. */
#define WALK(root, fifth) NOTE(root, L4D), NOTE(root, L8), NOTE(fifth, L4), NOTE((root) + 12, L4)

/* One bar: 4+2+2+2+2+4 = 16 sixteenths, with the tabor on beats one and three. */
#define BEAT                                                                                 \
  HIT(DRUM_TABOR, L4), HIT(DRUM_HAT, L8), HIT(DRUM_HAT, L8), HIT(DRUM_TABOR, L8),           \
      HIT(DRUM_TABOR, L8), HIT(DRUM_HAT, L4)

/* The turn bar that closes each four bars of drums_phrase: a quarter plus six eighths, 16
   sixteenths. */
#define TURN                                                                                 \
  HIT(DRUM_TABOR, L4), HIT(DRUM_HAT, L8), HIT(DRUM_TABOR, L8), HIT(DRUM_TABOR, L8),         \
      HIT(DRUM_TABOR, L8), HIT(DRUM_SNARE, L8), HIT(DRUM_OPEN_HAT, L8)

/* Only rests, so no instrument is needed yet; chant_first sets it. Two bars make 32 sixteenths, as
   long as each of the other intros. */
static const uint8_t chant_intro[] = {REST(L1), REST(L1), PATTERN_END};

/* Picks the chant at the start of the repeating section, so it is picked again each time this
   pattern plays. */
static const uint8_t chant_first[] = {
    USE(INSTRUMENT_CHANT),
    NOTE(D5, L4), NOTE(A4, L8), NOTE(D5, L8), NOTE(E5, L4), NOTE(F5, L4),                  /* Dm */
    NOTE(E5, L4D), NOTE(D5, L8), NOTE(C5, L4), NOTE(E5, L4),                               /* C */
    NOTE(F5, L8), NOTE(E5, L8), NOTE(D5, L8), NOTE(C5, L8), NOTE(D5, L4), NOTE(A4, L4),    /* Dm */
    NOTE(C5, L8), NOTE(B4, L8), NOTE(A4, L2D),                                             /* Am */
    NOTE(D5, L4), NOTE(F5, L8), NOTE(G5, L8), NOTE(A5, L4), NOTE(G5, L8), NOTE(F5, L8),    /* Dm */
    NOTE(G5, L4), NOTE(E5, L4), NOTE(C5, L4), NOTE(E5, L8), NOTE(G5, L8),                  /* C */
    NOTE(F5, L4D), NOTE(E5, L8), NOTE(D5, L4), NOTE(B4, L4),                               /* G */
    NOTE(E5, L2D), NOTE(Cs5, L4),                                                          /* A */
    PATTERN_END,
};

/* Bar seven splits Gm and A across its halves, and harp_second and bass_second follow that split;
   the last bar holds D5 for a whole 16 sixteenths. */
static const uint8_t chant_second[] = {
    NOTE(D5, L2), NOTE(F5, L4), NOTE(D5, L4),                                              /* Bb */
    NOTE(C5, L4D), NOTE(A4, L8), NOTE(C5, L4), NOTE(F5, L4),                               /* F */
    NOTE(E5, L4), NOTE(G5, L4), NOTE(E5, L8), NOTE(D5, L8), NOTE(C5, L4),                  /* C */
    NOTE(D5, L2D), NOTE(A4, L4),                                                           /* Dm */
    NOTE(As4, L8), NOTE(C5, L8), NOTE(D5, L4), NOTE(F5, L4), NOTE(D5, L4),                 /* Bb */
    NOTE(C5, L8), NOTE(D5, L8), NOTE(C5, L8), NOTE(A4, L8), NOTE(F4, L4), NOTE(A4, L4),    /* F */
    NOTE(G4, L4), NOTE(As4, L4), NOTE(A4, L4), NOTE(Cs5, L4),                              /* Gm A */
    NOTE(D5, L1),                                                                          /* Dm */
    PATTERN_END,
};

static const uint8_t harp_intro[] = {
    USE(INSTRUMENT_HARP), BROKEN(D4, F4, A4), BROKEN(D4, F4, A4), PATTERN_END,
};

/* Eight BROKEN bars of 16 sixteenths each; this pattern and harp_second play on the harp set in
   harp_intro. */
static const uint8_t harp_first[] = {
    BROKEN(D4, F4, A4), BROKEN(C4, E4, G4), BROKEN(D4, F4, A4), BROKEN(A3, C4, E4),
    BROKEN(D4, F4, A4), BROKEN(C4, E4, G4), BROKEN(G3, B3, D4), BROKEN(A3, Cs4, E4),
    PATTERN_END,
};

/* The two BROKEN_HALF calls of 8 sixteenths each make up bar seven together, so the pattern still
   lasts eight bars and ends on a full D minor bar. */
static const uint8_t harp_second[] = {
    BROKEN(As3, D4, F4), BROKEN(F3, A3, C4), BROKEN(C4, E4, G4), BROKEN(D4, F4, A4),
    BROKEN(As3, D4, F4), BROKEN(F3, A3, C4), BROKEN_HALF(G3, As3, D4), BROKEN_HALF(A3, Cs4, E4),
    BROKEN(D4, F4, A4),
    PATTERN_END,
};

static const uint8_t bass_intro[] = {
    USE(INSTRUMENT_BASS), WALK(D2, A2), WALK(D2, A2), PATTERN_END,
};

static const uint8_t bass_first[] = {
    WALK(D2, A2), WALK(C2, G2), WALK(D2, A2), WALK(A2, E3),
    WALK(D2, A2), WALK(C2, G2), WALK(G2, D3), WALK(A2, E3),
    PATTERN_END,
};

/* Bar seven is four quarters, G2 D3 A2 E3, splitting Gm and A; bar eight is written out but equals
   WALK(D2, A2), since D2 + 12 is D3. */
static const uint8_t bass_second[] = {
    WALK(As2, F3), WALK(F2, C3), WALK(C2, G2), WALK(D2, A2),
    WALK(As2, F3), WALK(F2, C3), NOTE(G2, L4), NOTE(D3, L4), NOTE(A2, L4), NOTE(E3, L4),
    NOTE(D2, L4D), NOTE(D2, L8), NOTE(A2, L4), NOTE(D3, L4),
    PATTERN_END,
};

static const uint8_t drums_intro[] = {BEAT, BEAT, PATTERN_END};

/* BEAT three times, then TURN, twice over: eight bars, used for both the first and second slots of
   drum_part. */
static const uint8_t drums_phrase[] = {
    BEAT, BEAT, BEAT, TURN, BEAT, BEAT, BEAT, TURN, PATTERN_END,
};

/* Slot by slot the parts last alike: 32 sixteenths for the intros, then 128 for each of the two
   eight-bar sections. */
static const Pattern chant_part[] = {chant_intro, chant_first, chant_second, 0};
static const Pattern harp_part[] = {harp_intro, harp_first, harp_second, 0};
static const Pattern bass_part[] = {bass_intro, bass_first, bass_second, 0};
static const Pattern drum_part[] = {drums_intro, drums_phrase, drums_phrase, 0};

/* A sixteenth is 9 frames, or (9 * 3 + 2) >> 2 = 7 while hurried; loop_to is 1, not NO_LOOP, so
   starting this song while it plays leaves it going. */
const Song song_title = {9, 1, {chant_part, harp_part, bass_part, drum_part}};
