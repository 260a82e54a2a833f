#ifndef VELLUMAR_INPUT_H
#define VELLUMAR_INPUT_H
/* The joypad, read once per frame: what is held, what went down this frame,
   and the directions again at a steady rate while they stay held. */

#include <stdint.h>

#define BUTTON_A 0x01
#define BUTTON_B 0x02
#define BUTTON_SELECT 0x04
#define BUTTON_START 0x08
#define BUTTON_RIGHT 0x10
#define BUTTON_LEFT 0x20
#define BUTTON_UP 0x40
#define BUTTON_DOWN 0x80
#define BUTTONS_ANY 0xFF

extern uint8_t input_held;
extern uint8_t input_pressed;
/* Pressed, plus held directions repeated after a short delay. */
extern uint8_t input_repeated;

void input_update(void);
/* Ignores whatever is held until it is let go, so a button still down from
   the last screen neither presses nor repeats on the next. */
void input_reset(void);

#endif
