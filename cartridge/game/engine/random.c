#include "random.h"

static uint16_t state = 0xACE1;

/* xorshift on 16 bits: every non-zero state comes round once per 65535 draws. */
uint16_t random_word(void) {
  state ^= state << 7;
  state ^= state >> 9;
  state ^= state << 8;
  return state;
}

uint8_t random_byte(void) { return (uint8_t)(random_word() >> 4); }

void random_stir(uint8_t entropy) {
  state ^= (uint16_t)entropy << 8 | entropy;
  if (!state) state = 0xACE1;
  random_word();
}
