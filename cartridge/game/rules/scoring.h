#ifndef VELLUMAR_SCORING_H
#define VELLUMAR_SCORING_H
/* Points for bringing a pair down faster than it falls by itself: a soft
   drop (Down held) pays for every row it speeds up, a hard drop (Up) for
   every row it skips at once. What dissolving is worth is in dissolve.h. */

#include <stdint.h>

#define POINTS_PER_SOFT_ROW 1
#define POINTS_PER_HARD_ROW 2

uint16_t score_soft_drop(uint8_t rows);
uint16_t score_hard_drop(uint8_t rows);

#endif
