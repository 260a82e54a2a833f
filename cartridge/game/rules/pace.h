#ifndef VELLUMAR_PACE_H
#define VELLUMAR_PACE_H
/* How fast a game goes: the level it has reached and how long a pair takes
   to fall one row there. A game may start at any level up to LEVEL_TOP and
   goes up one level for every LEVEL_GLYPHS glyphs dissolved.

   Up to level 14 a row takes a whole number of frames. Above it the pace
   goes in half frames: at 4.5 frames a row the pair spends 5 frames on one
   row and 4 on the next, picked by the row it is on, so every level is
   faster than the one before until LEVEL_TOP falls a row every two frames.
   Once down, a pair has the same lock time at every level (pilot.h), so
   the top levels stay steerable to either wall. */

#include <stdint.h>

#define LEVEL_TOP 20
#define LEVEL_GLYPHS 20

/* Level 0 or one past the top stands for the nearest level. */
uint8_t pace_level(uint8_t start_level, uint16_t cleared);
/* Frames the pair stays on `row` before it falls to the next. */
uint8_t pace_fall_frames(uint8_t level, uint8_t row);

#endif
