#ifndef VELLUMAR_SEQUENCE_H
#define VELLUMAR_SEQUENCE_H
/* The order in which glyphs come, from a 16-bit seed: two pages started from
   one seed get the same glyphs in the same order, which is what makes a
   linked match fair. */

#include <stdint.h>

typedef struct {
  uint16_t state;
} Sequence;

void sequence_start(Sequence *sequence, uint16_t seed);
/* A glyph kind, 1 to GLYPH_KINDS. */
uint8_t sequence_next(Sequence *sequence);

#endif
