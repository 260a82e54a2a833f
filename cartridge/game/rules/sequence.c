#include "sequence.h"

#include "well.h"

void sequence_start(Sequence *sequence, uint16_t seed) {
  sequence->state = seed ? seed : 0x1D2B; /* xorshift never leaves zero */
}

uint8_t sequence_next(Sequence *sequence) {
  uint16_t x = sequence->state;
  x ^= x << 7;
  x ^= x >> 9;
  x ^= x << 8;
  sequence->state = x;
  /* Unsigned char on both sides, so the compiler picks its 8-bit remainder:
     the 16-bit one cost over 300 instructions a glyph. */
  return (uint8_t)(1 + (uint8_t)(x >> 8) % (uint8_t)GLYPH_KINDS);
}
