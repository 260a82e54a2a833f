#ifndef VELLUMAR_COMMON_H
#define VELLUMAR_COMMON_H
/* Pieces every screen uses, in bank 0 so any bank can call them. */

#include <stdint.h>

#include "tiles_tiles.h"

#define MINI_PAGE_FIRST_TILE 96 /* 16 tiles: 2 x 2 cells each, one bit per cell */
#define LOGO_FIRST_TILE 128

/* The tile of a cell of the well: blank, a glyph or a blot. */
#define CELL_TILE(cell) ((cell) ? (uint8_t)(TILE_SUN - 1 + (cell)) : 0)

/* Font, game tiles and the mini page, once at start-up (LCD off). */
void tiles_load_common(void);

/* Starts building a screen: LCD off, maps blank, sprites hidden, no scroll
   or split, the window out of sight. */
void screen_begin(void);
/* Shows it: LCD on (with the window when asked) and a fade in. */
void screen_show(uint8_t layers);
/* Fades out; the next screen_begin switches the LCD off. */
void screen_end(void);

/* Starts `song` unless it is the one already asked for, so screens that
   share a song hand it on without a restart. */
void music_for_screen(uint8_t song);
/* Starts it again whatever played before. */
void music_restart(uint8_t song);

void fill_parchment(uint16_t first_row_address, uint8_t rows);
/* A framed panel, `width` x `height` tiles including the frame, blank inside. */
void draw_panel(uint16_t address, uint8_t width, uint8_t height);

#endif
