#include "video.h"

#include "../hardware.h"
#include "banking.h"
#include "input.h"

#define QUEUE ((uint8_t *)0xC100) /* a whole page: the index wraps by itself */
#define QUEUE_FILL 0x80           /* entry header bit: one tile repeated */
#define FADE_STEP_FRAMES 4
/* A compare value no line ever meets, whether the display asks at the start
   of line LYC or at its end. */
#define NO_SPLIT_COMPARE 200
/* From this line on, too little of the blank is left for the sprite copy
   and the registers (a line and a half), or to be sure the LCD goes off in it. */
#define LINE_BLANK_TIGHT 152

volatile uint8_t vram_queue_head; /* moved only by the VBlank handler */
volatile uint8_t vram_queue_tail; /* moved only by the game */

volatile uint8_t frame_count;
volatile uint8_t background_palette = PALETTE_NORMAL;
volatile uint8_t sprite_palette = PALETTE_NORMAL;
volatile uint8_t scroll_x, scroll_y;
volatile uint8_t window_x = 167, window_y; /* off the screen */
volatile uint8_t split_line;
volatile uint8_t split_scroll_x;
static volatile uint8_t lcd_off_asked;

uint8_t map_block[MAP_BLOCK_ROWS][MAP_BLOCK_COLUMNS];
/* Read by the VBlank handler (map_block.s). */
volatile uint16_t map_block_address;
volatile uint16_t map_block_waiting;
volatile uint8_t map_block_count; /* rows in map_block_waiting */
volatile uint8_t map_block_busy;

void vram_queue_flush(void);     /* vram_flush.s */
void map_block_flush(void);      /* map_block.s */
void map_block_copy(void);
void sprite_copy_install(void); /* sprite_copy.s */
void sprite_copy(void);

static uint8_t lcd_is_on(void) { return LCDC & LCDC_ON; }

/* Interrupts off. The LCD may only go off in the vertical blank; once off,
   video memory is free as soon as the display reports mode 0. */
static void lcd_switch_off(void) {
  if (lcd_is_on()) {
    while (LY != LINE_VBLANK) {
    }
    LCDC = 0;
  }
  while (STAT & STAT_MODE) {
  }
}

void video_init(void) {
  lcd_switch_off();
  sprite_copy_install();
  LYC = NO_SPLIT_COMPARE;
  STAT = STAT_COINCIDENCE_SOURCE; /* the only STAT source the game uses */
  sprites_hide();
}

static void vblank_sleep(void) {
  const uint8_t seen = frame_count;
  while (frame_count == seen) __asm__("halt");
}

/* The last frame a frame_wait returned for. A tick that ran past the next
   VBlank is followed at once by that frame's tick instead of sleeping
   through it, so play keeps one tick a frame. */
static uint8_t frame_done;

void frame_wait(void) {
  if (frame_count == frame_done) vblank_sleep();
  frame_done = frame_count;
  input_take();
}

void frames_wait(uint8_t frames) {
  while (frames--) frame_wait();
}

/* The VBlank handler switches the LCD off, at the start of a blank, once
   the queue is empty; the game sleeps until it has. */
void lcd_off(void) {
  if (!lcd_is_on()) return;
  lcd_off_asked = 1;
  while (lcd_is_on()) vblank_sleep();
  while (STAT & STAT_MODE) {
  }
}

void lcd_on(uint8_t layers) {
  LCDC = LCDC_ON | LCDC_TILES_8000 | LCDC_OBJECTS | LCDC_BACKGROUND | layers;
}

/* Room for `bytes` more in the queue, waiting for VBlanks to drain it. The
   wait leaves the joypad latch alone: the tick that filled the queue still
   gets every press at its next frame_wait. */
static void queue_reserve(uint8_t bytes) {
  while ((uint8_t)(vram_queue_head - vram_queue_tail - 1) < bytes) vblank_sleep();
}

static uint8_t queue_header(uint16_t address, uint8_t header, uint8_t size) {
  queue_reserve(size + 3);
  uint8_t at = vram_queue_tail;
  QUEUE[at++] = (uint8_t)address;
  QUEUE[at++] = (uint8_t)(address >> 8);
  QUEUE[at++] = header;
  return at;
}

void map_copy(uint16_t address, const uint8_t *tiles, uint8_t count) {
  if (!lcd_is_on()) {
    volatile uint8_t *to = (volatile uint8_t *)address;
    while (count--) *to++ = *tiles++;
    return;
  }
  uint8_t at = queue_header(address, count, count);
  while (count--) QUEUE[at++] = *tiles++;
  vram_queue_tail = at; /* the entry becomes visible to the handler whole */
}

void map_fill(uint16_t address, uint8_t tile, uint8_t count) {
  if (!lcd_is_on()) {
    volatile uint8_t *to = (volatile uint8_t *)address;
    while (count--) *to++ = tile;
    return;
  }
  uint8_t at = queue_header(address, QUEUE_FILL | count, 1);
  QUEUE[at++] = tile;
  vram_queue_tail = at;
}

void map_put(uint16_t address, uint8_t tile) { map_copy(address, &tile, 1); }

uint8_t map_queue_mark(void) { return vram_queue_tail; }

/* The handler has passed `mark` when no more is left between it and the
   tail than between the mark and the tail. */
uint8_t map_queue_reached(uint8_t mark) {
  const uint8_t tail = vram_queue_tail;
  return (uint8_t)(tail - vram_queue_head) <= (uint8_t)(tail - mark);
}

void map_block_place(uint16_t address) { map_block_address = address; }

void map_block_begin(void) { map_block_busy = 1; }

static uint8_t rows_in(uint16_t rows) {
  uint8_t count = 0;
  for (; rows; rows &= rows - 1) ++count;
  return count;
}

void map_block_show(uint16_t rows, uint8_t count) {
  const uint16_t waiting = map_block_waiting | rows;
  if (map_block_waiting) count = rows_in(waiting); /* the last show still waits: rare */
  __critical {
    map_block_waiting = waiting;
    map_block_count = count;
    map_block_busy = 0;
  }
  if (!lcd_is_on()) map_block_copy();
}

uint16_t map_block_pending(void) {
  uint16_t waiting;
  __critical { waiting = map_block_waiting; }
  return waiting;
}

void map_block_withdraw(uint16_t rows) {
  const uint8_t writing = map_block_busy;
  map_block_busy = 1;
  const uint16_t waiting = map_block_waiting & ~rows;
  const uint8_t count = rows_in(waiting);
  __critical {
    map_block_waiting = waiting;
    map_block_count = count;
    map_block_busy = writing;
  }
}

void maps_clear(void) {
  volatile uint8_t *to = TILE_MAP;
  for (uint16_t i = 0; i < 2048; ++i) *to++ = 0;
}

void tiles_load(uint8_t bank, const uint8_t *patterns, uint8_t first, uint8_t count) {
  const uint8_t caller = rom_bank_shadow;
  switch_rom_bank(bank);
  volatile uint8_t *to = TILE_DATA + (uint16_t)first * 16;
  for (uint16_t i = (uint16_t)count * 16; i; --i) *to++ = *patterns++;
  switch_rom_bank(caller);
}

void tile_set(uint8_t tile, const uint8_t *pattern) {
  volatile uint8_t *to = TILE_DATA + (uint16_t)tile * 16;
  for (uint8_t i = 0; i < 16; ++i) *to++ = *pattern++;
}

void sprites_hide(void) {
  for (uint8_t i = 0; i < SPRITE_COUNT; ++i) sprites[i].y = 0;
}

void sprite_place(uint8_t index, uint8_t x, uint8_t y, uint8_t tile) {
  Sprite *sprite = &sprites[index];
  sprite->y = y + 16;
  sprite->x = x + 8;
  sprite->tile = tile;
  sprite->flags = 0;
}

void sprite_hide(uint8_t index) { sprites[index].y = 0; }

/* Each step lifts every shade by one towards white. */
static const uint8_t fade_steps[] = {0xE4, 0x90, 0x40, 0x00};

void fade_out(void) {
  for (uint8_t i = 1; i < sizeof fade_steps; ++i) {
    background_palette = sprite_palette = fade_steps[i];
    frames_wait(FADE_STEP_FRAMES);
  }
}

void fade_in(void) {
  for (uint8_t i = sizeof fade_steps - 1; i--;) {
    background_palette = sprite_palette = fade_steps[i];
    frames_wait(FADE_STEP_FRAMES);
  }
}

static uint8_t blank_has_room(void) {
  const uint8_t line = LY;
  return line >= LINE_VBLANK && line < LINE_BLANK_TIGHT;
}

/* The map changes first, while most of the blank is left (the block before
   the queue: it must go in whole); the sprite copy
   only in a blank with room for it (a handler that comes late leaves the
   sprites where they are for a frame). */
void video_vblank(void) {
  if (lcd_off_asked && vram_queue_head == vram_queue_tail && blank_has_room()) {
    LCDC = 0;
    lcd_off_asked = 0;
    map_block_waiting = 0; /* the next screen builds its own */
    map_block_count = 0;
    return;
  }
  map_block_flush();
  vram_queue_flush();
  if (blank_has_room()) sprite_copy();
  BGP = background_palette;
  OBP0 = sprite_palette;
  SCX = scroll_x;
  SCY = scroll_y;
  WX = window_x;
  WY = window_y;
  /* The line before the band asks; the handler then waits for that line's
     horizontal blank, so the band starts at its line whether the request
     comes at the start of line LYC or at its end. */
  LYC = split_line ? split_line - 1 : NO_SPLIT_COMPARE;
}

void video_split(void) {
  while (STAT & STAT_MODE) {
  }
  SCX = split_scroll_x;
}
