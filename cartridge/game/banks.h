#ifndef VELLUMAR_BANKS_H
#define VELLUMAR_BANKS_H
/* What lives in the switchable ROM banks. Code in bank 0 selects the bank
   with ROM_BANK before it touches these and goes back to HOME_BANK after. */

#include <stdint.h>

#define FONT_BANK 2
#define START_COUNTER_BANK 5

/* Bank 2: 8 bytes per glyph for the characters 0x20-0x5F, one bit per pixel. */
#define FONT_GLYPHS 64
extern const uint8_t font_glyphs[FONT_GLYPHS * 8];

/* Bank 5: counts this start in cartridge RAM and returns the new count; the
   RAM is left enabled. */
uint16_t count_start(void);

#endif
