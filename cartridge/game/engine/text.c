#include "text.h"

#include "video.h"

#define LINE_MAX 32
#define DIGITS_MAX 10

/* A character outside the font is a space. Worked out in the loop: a call
   per character cost a menu's redraw most of a frame. */
void print_at(uint16_t address, const char *text) {
  uint8_t tiles[LINE_MAX];
  uint8_t *tile = tiles;
  uint8_t count = 0;
  while (count < LINE_MAX) {
    const uint8_t code = (uint8_t)*text++;
    if (!code) break;
    const uint8_t index = code - FONT_FIRST_CHARACTER;
    *tile++ = index < FONT_TILES ? index : 0;
    ++count;
  }
  if (count) map_copy(address, tiles, count);
}

/* Decimal by subtraction, which needs no 32-bit division. */
static const uint32_t powers[DIGITS_MAX] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                            10000,      1000,      100,      10,      1};

static void print_digits(uint16_t address, uint32_t value, uint8_t width, char padding) {
  char text[DIGITS_MAX + 1];
  uint8_t length = 0;
  uint8_t started = 0;
  /* Most numbers shown are small: their leading zeros need no 32-bit work. */
  uint8_t first = 0;
  if (value < 1000) first = DIGITS_MAX - 3;
  for (uint8_t i = 0; i < first; ++i) {
    if (DIGITS_MAX - i <= width) text[length++] = padding;
  }
  for (uint8_t i = first; i < DIGITS_MAX; ++i) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    const uint8_t places_left = DIGITS_MAX - i;
    if (digit == '0' && !started && i != DIGITS_MAX - 1) {
      if (places_left <= width) text[length++] = padding;
      continue;
    }
    started = 1;
    text[length++] = digit;
  }
  text[length] = 0;
  print_at(address, text);
}

void print_number(uint16_t address, uint32_t value, uint8_t width) {
  print_digits(address, value, width, ' ');
}

void print_number_zeros(uint16_t address, uint32_t value, uint8_t width) {
  print_digits(address, value, width, '0');
}
