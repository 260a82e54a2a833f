/* Note periods for the square channels, worked out by the compiler from the
   equal-tempered frequencies of octave 2 (A4 = 440 Hz): a period p sounds at
   131072 / (2048 - p) Hz, so p = 2048 - 131072 / f, rounded. */

#include "sound_data.h"

#define PERIOD(millihertz) ((uint16_t)(2048 - (131072000UL + (millihertz) / 2) / (millihertz)))

/* Octave 2 + `up`, C to B, in millihertz. */
#define OCTAVE(up)                                                                   \
  PERIOD(65406UL << (up)), PERIOD(69296UL << (up)), PERIOD(73416UL << (up)),         \
      PERIOD(77782UL << (up)), PERIOD(82407UL << (up)), PERIOD(87307UL << (up)),     \
      PERIOD(92499UL << (up)), PERIOD(97999UL << (up)), PERIOD(103826UL << (up)),    \
      PERIOD(110000UL << (up)), PERIOD(116541UL << (up)), PERIOD(123471UL << (up))

const uint16_t note_periods[NOTE_PERIOD_COUNT] = {
    OCTAVE(0), OCTAVE(1), OCTAVE(2), OCTAVE(3), OCTAVE(4), OCTAVE(5), OCTAVE(6),
};
