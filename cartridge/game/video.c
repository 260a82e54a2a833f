/*
 * Runs the background as a text screen. The LCD is switched off in vertical blank so video memory
 * can be filled, and the 1-bit font is expanded into tiles. Characters then go into the 32-wide
 * tile map as their code minus 0x20. print_number_at builds a decimal string and hands it to
 * print_at.
 */
#include "video.h"

#include "banks.h"
#include "hardware.h"

#define MAP_WIDTH 32
#define MAP_BYTES 1024
#define FIRST_CHARACTER 0x20

void lcd_off(void) {
  if (!(LCDC & LCDC_ON)) return;
  /* Spins until the scan line counter reaches vertical blank, and only then clears LCDC. */
  while (LY < LINE_VBLANK) {
  }
  LCDC = 0;
}

void lcd_on(void) {
  SCX = 0;
  SCY = 0;
  BGP = 0xE4; /* colour 3 darkest, 0 lightest */
  LCDC = LCDC_ON | LCDC_TILES_8000 | LCDC_BACKGROUND;
}

void load_font(void) {
  /* The font's bank is selected only for the copy; HOME_BANK is put back afterwards. */
  ROM_BANK = FONT_BANK;
  volatile uint8_t *tile = TILE_DATA;
  /* One bit per pixel becomes colour 3: the same byte in both bit planes. */
  for (uint16_t i = 0; i < FONT_GLYPHS * 8; ++i) {
    *tile++ = font_glyphs[i];
    *tile++ = font_glyphs[i];
  }
  ROM_BANK = HOME_BANK;
  /* Tile 0 is the space glyph, so the whole map reads as blank. */
  for (uint16_t i = 0; i < MAP_BYTES; ++i) TILE_MAP[i] = ' ' - FIRST_CHARACTER;
}

static uint8_t tile_of(char c) {
  const uint8_t code = (uint8_t)c;
  /* Codes outside the font show as tile 0, a space. */
  if (code < FIRST_CHARACTER || code >= FIRST_CHARACTER + FONT_GLYPHS) return 0;
  return code - FIRST_CHARACTER;
}

void print_at(uint8_t column, uint8_t row, const char *text) {
  /* There is no wrapping: long text runs on along the 32-tile row. */
  volatile uint8_t *at = TILE_MAP + row * MAP_WIDTH + column;
  while (*text) *at++ = tile_of(*text++);
}

/* Decimal without leading zeros, by subtraction: no division helper needed. */
void print_number_at(uint8_t column, uint8_t row, uint16_t value) {
  static const uint16_t powers[] = {10000, 1000, 100, 10, 1};
  char digits[6];
  uint8_t length = 0;
  for (uint8_t i = 0; i < sizeof powers / sizeof powers[0]; ++i) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    /* Example: 305 gives 0, 0, 3, 0, 5, and the leading zeros are dropped, so "305" is printed.
       For 0 the ones place still writes a '0'. Five digits and the terminator fit in the 6-byte
       buffer. */
    if (length > 0 || digit != '0' || powers[i] == 1) digits[length++] = digit;
  }
  digits[length] = 0;
  print_at(column, row, digits);
}
