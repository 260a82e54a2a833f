#ifndef VELLUMAR_TEXT_H
#define VELLUMAR_TEXT_H
/* Text in the font's tiles: tile number = character code - 0x20, for the
   characters space to underscore (capitals, digits, some punctuation). */

#include <stdint.h>

#define FONT_FIRST_CHARACTER 0x20
#define FONT_TILES 64

/* `text` may live in the caller's ROM bank: it is read before returning. */
void print_at(uint16_t address, const char *text);
/* Right-aligned in `width` places, blanks in front. */
void print_number(uint16_t address, uint32_t value, uint8_t width);
/* As above with zeros in front. */
void print_number_zeros(uint16_t address, uint32_t value, uint8_t width);

#endif
