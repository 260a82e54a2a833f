#include "input.h"

#include "../hardware.h"

#define REPEAT_DELAY 14 /* frames before a held direction repeats */
#define REPEAT_EVERY 4
#define DIRECTIONS (BUTTON_RIGHT | BUTTON_LEFT | BUTTON_UP | BUTTON_DOWN)

uint8_t input_held;
uint8_t input_pressed;
uint8_t input_repeated;
static uint8_t repeat_timer;
static uint8_t ignored; /* held since input_reset, not counted until let go */

/* The four lines of one group, 1 = held. */
static uint8_t read_group(uint8_t select) {
  P1 = select;
  return ~P1 & 0x0F;
}

void input_update(void) {
  const uint8_t raw = read_group(P1_ACTION_BUTTONS) | read_group(P1_DIRECTIONS) << 4;
  P1 = P1_ACTION_BUTTONS | P1_DIRECTIONS;
  ignored &= raw;
  const uint8_t held = raw & ~ignored;
  input_pressed = held & ~input_held;
  input_held = held;
  input_repeated = input_pressed;
  if (!(held & DIRECTIONS) || (input_pressed & DIRECTIONS)) {
    repeat_timer = REPEAT_DELAY;
    return;
  }
  if (--repeat_timer) return;
  repeat_timer = REPEAT_EVERY;
  input_repeated |= held & DIRECTIONS;
}

void input_reset(void) {
  ignored = BUTTONS_ANY;
  input_held = input_pressed = input_repeated = 0;
}
