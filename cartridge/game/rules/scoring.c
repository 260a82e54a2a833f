#include "scoring.h"

#include "pace.h"

uint8_t score_level_factor(uint8_t level) {
  if (level == 0) level = 1;
  if (level > LEVEL_TOP) level = LEVEL_TOP;
  return (uint8_t)((level + 1) >> 1);
}

uint16_t score_soft_drop(uint8_t rows, uint8_t level) {
  return (uint16_t)rows * POINTS_PER_SOFT_ROW * score_level_factor(level);
}

uint16_t score_hard_drop(uint8_t rows, uint8_t level) {
  return (uint16_t)rows * POINTS_PER_HARD_ROW * score_level_factor(level);
}

uint32_t score_round_at_level(uint32_t points, uint8_t level) {
  /* At most ten times over: adding beats a 32-bit multiply on the handheld. */
  uint32_t total = 0;
  for (uint8_t factor = score_level_factor(level); factor; --factor) total += points;
  return total;
}
