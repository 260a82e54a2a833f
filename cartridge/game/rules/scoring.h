#ifndef VELLUMAR_SCORING_H
#define VELLUMAR_SCORING_H
/* Points for bringing a pair down faster than it falls by itself: a soft
   drop (Down held) pays for every row it speeds up, a hard drop (Up) for
   every row it skips at once. What dissolving is worth is in dissolve.h.

   Every kind of points is multiplied by the level's factor, so a game
   started higher pays for being harder:

     level   1-2  3-4  5-6  7-8  9-10  11-12  13-14  15-16  17-18  19-20
     factor   1    2    3    4    5      6      7      8      9     10

   A group of four alone is 40 points at level 1 and 400 at level 20; a
   hard drop of 14 rows 28 and 280. */

#include <stdint.h>

#define POINTS_PER_SOFT_ROW 1
#define POINTS_PER_HARD_ROW 2

uint8_t score_level_factor(uint8_t level);
uint16_t score_soft_drop(uint8_t rows, uint8_t level);
uint16_t score_hard_drop(uint8_t rows, uint8_t level);
/* A round of dissolving (dissolve_points) at `level`. */
uint32_t score_round_at_level(uint32_t points, uint8_t level);

#endif
