#ifndef VELLUMAR_MUSIC_NOTATION_H
#define VELLUMAR_MUSIC_NOTATION_H
/* How the songs and effects are written down: one bar per line, e.g.

     NOTE(D5, L4), NOTE(A4, L8), NOTE(D5, L8), NOTE(E5, L4), NOTE(F5, L4),

   Pitches are named by letter, `s` for sharp and octave (A4 is 440 Hz, Bb is
   As). Lengths are in sixteenth notes: L16 1 up to L1 16, D for dotted. */

#include "instruments.h"
#include "sound_data.h"

#define NOTE(pitch, length) (pitch), (length)
#define REST(length) TRACK_REST, (length)
#define USE(instrument) TRACK_INSTRUMENT, (instrument)
#define HIT(drum, length) (drum), (length)
#define PATTERN_END TRACK_END

#define L16 1
#define L8 2
#define L8D 3
#define L4 4
#define L4D 6
#define L2 8
#define L2D 12
#define L1 16

enum {
  C2, Cs2, D2, Ds2, E2, F2, Fs2, G2, Gs2, A2, As2, B2,
  C3, Cs3, D3, Ds3, E3, F3, Fs3, G3, Gs3, A3, As3, B3,
  C4, Cs4, D4, Ds4, E4, F4, Fs4, G4, Gs4, A4, As4, B4,
  C5, Cs5, D5, Ds5, E5, F5, Fs5, G5, Gs5, A5, As5, B5,
  C6, Cs6, D6, Ds6, E6, F6, Fs6, G6, Gs6, A6, As6, B6,
  C7, Cs7, D7, Ds7, E7, F7, Fs7, G7, Gs7, A7, As7, B7,
  C8, Cs8, D8, Ds8, E8, F8, Fs8, G8, Gs8, A8, As8, B8
};

#endif
