/* Game over, "The Ink Runs Dry": a short lament in D minor that falls from
   the top of the chord, turns through B flat and G minor, leans on the
   A major chord and settles on D, then silence. In bars of two beats,
   8 frames a sixteenth; about five seconds. */

#include "music_notation.h"

static const uint8_t bell[] = {
    USE(INSTRUMENT_BELL),
    NOTE(A5, L8), NOTE(F5, L8), NOTE(D5, L8), NOTE(A4, L8),  /* Dm */
    NOTE(As4, L4), NOTE(G4, L4),                             /* Bb Gm */
    NOTE(A4, L4), NOTE(Cs5, L4),                             /* A */
    NOTE(D5, L2D), REST(L4),                                 /* Dm */
    PATTERN_END,
};

static const uint8_t organ[] = {
    USE(INSTRUMENT_ORGAN),
    NOTE(F4, L4), NOTE(D4, L4),
    NOTE(D4, L4), NOTE(As3, L4),
    NOTE(E4, L4), NOTE(G4, L4),
    NOTE(F4, L2D), REST(L4),
    PATTERN_END,
};

static const uint8_t bass[] = {
    USE(INSTRUMENT_BASS),
    NOTE(D3, L2),
    NOTE(As2, L4), NOTE(G2, L4),
    NOTE(A2, L2),
    NOTE(D2, L2D), REST(L4),
    PATTERN_END,
};

static const uint8_t drum_beats[] = {
    HIT(DRUM_KICK, L4), HIT(DRUM_SNARE, L4),
    HIT(DRUM_KICK, L4), HIT(DRUM_KICK, L4),
    HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16),
    HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16), HIT(DRUM_SNARE, L16),
    HIT(DRUM_CYMBAL, L2D), REST(L4),
    PATTERN_END,
};

static const Pattern bell_part[] = {bell, 0};
static const Pattern organ_part[] = {organ, 0};
static const Pattern bass_part[] = {bass, 0};
static const Pattern drum_part[] = {drum_beats, 0};

const Song song_gameover = {8, NO_LOOP, {bell_part, organ_part, bass_part, drum_part}};
