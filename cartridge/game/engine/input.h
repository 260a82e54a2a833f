#ifndef VELLUMAR_INPUT_H
#define VELLUMAR_INPUT_H
/* The joypad. The VBlank handler reads it once every frame (input_poll) and
   latches what went down; the game takes the latch once per tick
   (input_take, which frame_wait calls). A press held for a single frame
   therefore always reaches the next tick, even one that started late, and
   nothing else ever reads the joypad. */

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

/* Frames before a held direction repeats, and between repeats: quick
   enough that a pair held towards a wall at the top level reaches it well
   within its lock time. */
#define INPUT_REPEAT_DELAY 12
#define INPUT_REPEAT_EVERY 3

/* What the current tick sees, set by input_take. */
extern uint8_t input_held;
extern uint8_t input_pressed;
/* Pressed, plus held directions repeated after a short delay. */
extern uint8_t input_repeated;

/* From the VBlank handler, once per frame. */
void input_poll(void);
/* Everything latched since the last take becomes this tick's input. */
void input_take(void);
/* Ignores whatever is held until it is let go, so a button still down from
   the last screen neither presses nor repeats on the next. */
void input_reset(void);

#endif
