#include "scoring.h"

uint16_t score_soft_drop(uint8_t rows) { return (uint16_t)rows * POINTS_PER_SOFT_ROW; }

uint16_t score_hard_drop(uint8_t rows) { return (uint16_t)rows * POINTS_PER_HARD_ROW; }
