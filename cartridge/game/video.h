#ifndef VELLUMAR_VIDEO_H
#define VELLUMAR_VIDEO_H
/* The background screen as a grid of 20 x 18 characters. */

#include <stdint.h>

/* Waits for the vertical blank and switches the LCD off, so video memory can
   be filled without racing the display. */
void lcd_off(void);
void lcd_on(void);

/* Copies the font from its ROM bank into tiles 0-63 and blanks the map. */
void load_font(void);

void print_at(uint8_t column, uint8_t row, const char *text);
void print_number_at(uint8_t column, uint8_t row, uint16_t value);

#endif
