#include "input.h"

#include "../hardware.h"

#define DIRECTIONS (BUTTON_RIGHT | BUTTON_LEFT | BUTTON_UP | BUTTON_DOWN)

uint8_t input_held;
uint8_t input_pressed;
uint8_t input_repeated;

/* Kept by the VBlank handler; the game reads them only in input_take and
   input_reset, with interrupts off. */
static volatile uint8_t polled_held;
static volatile uint8_t latched_pressed;
static volatile uint8_t latched_repeated;
static uint8_t repeat_timer;
static volatile uint8_t ignored; /* held since input_reset, not counted until let go */

/* The four lines of one group, 1 = held. */
static uint8_t read_group(uint8_t select) {
  P1 = select;
  return ~P1 & 0x0F;
}

/* Held directions come again every INPUT_REPEAT_EVERY frames after INPUT_REPEAT_DELAY. */
static uint8_t repeats(uint8_t held, uint8_t pressed) {
  if (!(held & DIRECTIONS) || (pressed & DIRECTIONS)) {
    repeat_timer = INPUT_REPEAT_DELAY;
    return 0;
  }
  if (--repeat_timer) return 0;
  repeat_timer = INPUT_REPEAT_EVERY;
  return held & DIRECTIONS;
}

void input_poll(void) {
  const uint8_t raw = read_group(P1_ACTION_BUTTONS) | read_group(P1_DIRECTIONS) << 4;
  P1 = P1_ACTION_BUTTONS | P1_DIRECTIONS;
  ignored &= raw;
  const uint8_t held = raw & ~ignored;
  const uint8_t pressed = held & ~polled_held;
  polled_held = held;
  latched_pressed |= pressed;
  latched_repeated |= pressed | repeats(held, pressed);
}

void input_take(void) {
  __critical {
    input_held = polled_held;
    input_pressed = latched_pressed;
    input_repeated = latched_repeated;
    latched_pressed = latched_repeated = 0;
  }
}

void input_reset(void) {
  __critical {
    ignored = BUTTONS_ANY;
    polled_held = latched_pressed = latched_repeated = 0;
    input_held = input_pressed = input_repeated = 0;
  }
}
