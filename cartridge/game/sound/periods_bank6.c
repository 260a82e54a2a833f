/* Note periods for the square channels, worked out by the compiler from the
   equal-tempered frequencies of octave 2 (A4 = 440 Hz): a period p sounds at
   131072 / (2048 - p) Hz, so p = 2048 - 131072 / f, rounded. Kept as low and
   high bytes, the way they go into NRx3 and NRx4. */

#include "sound_data.h"

#define PERIOD(millihertz) (2048 - (131072000UL + (millihertz) / 2) / (millihertz))
#define LOW(millihertz) (uint8_t)(PERIOD(millihertz) & 0xFF)
#define HIGH(millihertz) (uint8_t)(PERIOD(millihertz) >> 8)

/* Octave 2 + `up`, C to B, in millihertz, each through BYTE. */
#define OCTAVE(BYTE, up)                                                                  \
  BYTE(65406UL << (up)), BYTE(69296UL << (up)), BYTE(73416UL << (up)),                    \
      BYTE(77782UL << (up)), BYTE(82407UL << (up)), BYTE(87307UL << (up)),                \
      BYTE(92499UL << (up)), BYTE(97999UL << (up)), BYTE(103826UL << (up)),               \
      BYTE(110000UL << (up)), BYTE(116541UL << (up)), BYTE(123471UL << (up))

#define ALL_OCTAVES(BYTE)                                                                 \
  OCTAVE(BYTE, 0), OCTAVE(BYTE, 1), OCTAVE(BYTE, 2), OCTAVE(BYTE, 3), OCTAVE(BYTE, 4),    \
      OCTAVE(BYTE, 5), OCTAVE(BYTE, 6)

const uint8_t note_period_low[NOTE_PERIOD_COUNT] = {ALL_OCTAVES(LOW)};
const uint8_t note_period_high[NOTE_PERIOD_COUNT] = {ALL_OCTAVES(HIGH)};
