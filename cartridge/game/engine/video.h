#ifndef VELLUMAR_VIDEO_H
#define VELLUMAR_VIDEO_H
/* The picture: tiles, the background and window maps, sprites, palettes and
   scrolling.

   While the LCD is on, the display draws from video memory, so map changes
   go into a queue that the VBlank handler copies in (a budget of bytes per
   frame; what does not fit waits for the next frame). While the LCD is off,
   the same calls write straight through, which is how screens are built.
   Palettes, scroll and window position are kept in shadows that the VBlank
   handler applies, so a change never lands in the middle of a picture. */

#include <stdint.h>

#include "../hardware.h"

#define SCREEN_COLUMNS 20
#define SCREEN_ROWS 18
#define MAP_WIDTH 32

#define BACKGROUND_AT(column, row) (0x9800u + (uint16_t)(row) * MAP_WIDTH + (column))
#define WINDOW_AT(column, row) (0x9C00u + (uint16_t)(row) * MAP_WIDTH + (column))

#define PALETTE_NORMAL 0xE4 /* colour 3 darkest, 0 lightest */
#define PALETTE_WHITE 0x00

typedef struct {
  uint8_t y, x, tile, flags;
} Sprite;

#define SPRITE_COUNT 40
#define SPRITE_BEHIND_BACKGROUND 0x80
#define SPRITE_FLIP_X 0x20
#define SPRITE_PALETTE_1 0x10

/* Copied to the object memory at every VBlank; page-aligned for the copy
   (sprite_copy.s has the page too). */
#define SPRITE_TABLE_PAGE 0xC0
#define sprites ((Sprite *)0xC000)

extern volatile uint8_t frame_count;
extern volatile uint8_t background_palette;
extern volatile uint8_t sprite_palette;
extern volatile uint8_t scroll_x, scroll_y;
extern volatile uint8_t window_x, window_y;

/* A band of lines with its own horizontal scroll: the band starts at
   `split_line` (2 or more) and runs to the bottom of the screen. Line 0
   turns it off. */
extern volatile uint8_t split_line;
extern volatile uint8_t split_scroll_x;

/* Start-up, with interrupts off and the LCD in any state: leaves the LCD
   off and puts the sprite copy's routine in high RAM. */
void video_init(void);

/* Sleeps until the VBlank handler has emptied the queue and switched the
   LCD off at the start of a blank. Interrupts keep running, but no VBlank
   comes until lcd_on. */
void lcd_off(void);
/* LCD on with tiles at 8000 and objects; `layers` adds the window. */
void lcd_on(uint8_t layers);
#define LAYERS_WINDOW (LCDC_WINDOW | LCDC_WINDOW_MAP_9C00)

/* Sleeps until the next VBlank has been handled, then takes the joypad
   presses latched since the last call (input_take). */
void frame_wait(void);
void frames_wait(uint8_t frames);

/* Map writes, queued while the LCD is on. `count` is 1-64. */
void map_copy(uint16_t address, const uint8_t *tiles, uint8_t count);
void map_fill(uint16_t address, uint8_t tile, uint8_t count);
void map_put(uint16_t address, uint8_t tile);
/* A point in the queue after everything queued so far, and whether the
   VBlank handler has written everything before it. With the LCD off, every
   point has been reached. */
uint8_t map_queue_mark(void);
uint8_t map_queue_reached(uint8_t mark);

/* A block of map rows drawn whole: the game writes rows into `map_block`
   between map_block_begin and map_block_show, and the VBlank handler copies
   every row handed over in one blank, before the queue, or leaves them all
   for the next blank when it has not room for every one. So the picture
   never shows half of a change, only, at worst, all of it a frame later.
   A row of the block is eight tiles that do not cross a 256-byte line of
   the map; row n lies MAP_WIDTH * n after `address`. */
#define MAP_BLOCK_ROWS 16
#define MAP_BLOCK_COLUMNS 8
extern uint8_t map_block[MAP_BLOCK_ROWS][MAP_BLOCK_COLUMNS];
void map_block_place(uint16_t address);
/* No copy until map_block_show: rows are being written, maybe over several
   frames. */
void map_block_begin(void);
/* ROW_BIT of each row written, and how many they are; with the LCD off they
   go in at once. */
void map_block_show(uint16_t rows, uint8_t count);
/* Rows handed over and not yet in video memory. */
uint16_t map_block_pending(void);
/* Takes rows back before they are copied (something else is drawn there);
   rows being written stay so. */
void map_block_withdraw(uint16_t rows);

/* Both maps blank (tile 0, the space). LCD off only. */
void maps_clear(void);
/* `count` tiles from `patterns` in ROM bank `bank` to tile `first`. LCD off only. */
void tiles_load(uint8_t bank, const uint8_t *patterns, uint8_t first, uint8_t count);
/* One tile's 16 pattern bytes from work RAM. LCD off only. */
void tile_set(uint8_t tile, const uint8_t *pattern);

void sprites_hide(void);
/* Places sprite `index` with its top-left corner at screen pixel x, y. */
void sprite_place(uint8_t index, uint8_t x, uint8_t y, uint8_t tile);
void sprite_hide(uint8_t index);

/* Palette steps from white to normal and back, a few frames each. */
void fade_in(void);
void fade_out(void);

/* Called by the VBlank and STAT handlers. */
void video_vblank(void);
void video_split(void);

#endif
