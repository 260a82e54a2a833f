#include "pace.h"

/* Frames per row times two, for levels 1 to LEVEL_TOP. */
static const uint8_t half_frames_per_row[LEVEL_TOP] = {64, 56, 48, 42, 36, 32, 28, 24, 20, 18,
                                                       16, 14, 12, 10, 9,  8,  7,  6,  5,  4};

static uint8_t level_in_range(uint8_t level) {
  if (level == 0) return 1;
  return level > LEVEL_TOP ? LEVEL_TOP : level;
}

uint8_t pace_level(uint8_t start_level, uint16_t cleared) {
  const uint16_t level = level_in_range(start_level) + cleared / LEVEL_GLYPHS;
  return level > LEVEL_TOP ? LEVEL_TOP : (uint8_t)level;
}

uint8_t pace_fall_frames(uint8_t level, uint8_t row) {
  const uint8_t half_frames = half_frames_per_row[level_in_range(level) - 1];
  /* An odd count rounds up on odd rows and down on even ones. */
  return (uint8_t)((half_frames + (row & 1)) >> 1);
}
