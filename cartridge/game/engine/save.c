#include "save.h"

#include <stddef.h>

#include "../hardware.h"

#define SAVE_VERSION 2
#define HEADER_BYTES 6
#define RECORD_BYTES ((uint8_t)sizeof(SaveData))
#define RECORD_V1_BYTES ((uint8_t)offsetof(SaveData, game_tune))

_Static_assert(offsetof(SaveData, game_tune) == 43, "a version-1 record is the first 43 bytes");
_Static_assert(HEADER_BYTES + sizeof(SaveData) + 2 <= 255, "the checksum counts in bytes");

static const uint8_t magic[4] = {'V', 'E', 'L', 'M'};

SaveData save_data;

static void ram_open(void) {
  RAM_BANK = 0;
  RAM_ENABLE = RAM_ENABLE_VALUE;
}

static void ram_close(void) { RAM_ENABLE = RAM_DISABLE_VALUE; }

/* Fletcher-16 over the first `length` bytes of the RAM, its two sums kept
   in 0..254 in 8-bit arithmetic (a carry out of the byte is 256, one more
   than 255). Written byte-wide and without calls: the 16-bit form took most
   of a frame once the game saves mid-play. */
static uint16_t checksum(uint8_t length) {
  const volatile uint8_t *byte = CARTRIDGE_RAM;
  uint8_t first = 0;
  uint8_t second = 0;
  for (; length; --length) {
    uint8_t total = first + *byte++;
    if (total < first) {
      ++total;
    } else if (total == 255) {
      total = 0;
    }
    first = total;
    total = second + first;
    if (total < second) {
      ++total;
    } else if (total == 255) {
      total = 0;
    }
    second = total;
  }
  return (uint16_t)second << 8 | first;
}

/* A save of this version and record length with its checksum. */
static uint8_t save_is(uint8_t version, uint8_t record_bytes) {
  for (uint8_t i = 0; i < sizeof magic; ++i) {
    if (CARTRIDGE_RAM[i] != magic[i]) return 0;
  }
  if (CARTRIDGE_RAM[4] != version || CARTRIDGE_RAM[5] != record_bytes) return 0;
  const uint8_t checksum_at = HEADER_BYTES + record_bytes;
  const uint16_t sum = checksum(checksum_at);
  return CARTRIDGE_RAM[checksum_at] == (uint8_t)sum && CARTRIDGE_RAM[checksum_at + 1] == sum >> 8;
}

static void read_record(uint8_t record_bytes) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = 0; i < record_bytes; ++i) byte[i] = CARTRIDGE_RAM[HEADER_BYTES + i];
}

static void clear_table(HighScore *table) {
  for (uint8_t place = 0; place < HIGH_SCORES; ++place) {
    for (uint8_t i = 0; i < INITIALS; ++i) table[place].initials[i] = '-';
    table[place].score = 0;
  }
}

/* What version 2 added, as a fresh save has it. */
static void start_version_2(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = RECORD_V1_BYTES; i < RECORD_BYTES; ++i) byte[i] = 0;
  clear_table(save_data.time_attack);
}

static void start_fresh(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = 0; i < RECORD_V1_BYTES; ++i) byte[i] = 0;
  clear_table(save_data.scores);
  save_data.music_on = 1;
  save_data.sound_effects_on = 1;
  start_version_2();
}

uint8_t save_load(void) {
  ram_open();
  uint8_t found = 1;
  uint8_t upgrade = 0;
  if (save_is(SAVE_VERSION, RECORD_BYTES)) {
    read_record(RECORD_BYTES);
  } else if (save_is(1, RECORD_V1_BYTES)) {
    read_record(RECORD_V1_BYTES);
    upgrade = 1;
  } else {
    found = 0;
  }
  ram_close();
  if (upgrade) start_version_2();
  if (!found) start_fresh();
  if (upgrade || !found) save_store();
  return found;
}

void save_store(void) {
  ram_open();
  for (uint8_t i = 0; i < sizeof magic; ++i) CARTRIDGE_RAM[i] = magic[i];
  CARTRIDGE_RAM[4] = SAVE_VERSION;
  CARTRIDGE_RAM[5] = RECORD_BYTES;
  const uint8_t *from = (const uint8_t *)&save_data;
  volatile uint8_t *to = CARTRIDGE_RAM + HEADER_BYTES;
  for (uint8_t left = RECORD_BYTES; left; --left) *to++ = *from++;
  const uint8_t checksum_at = HEADER_BYTES + RECORD_BYTES;
  const uint16_t sum = checksum(checksum_at);
  CARTRIDGE_RAM[checksum_at] = (uint8_t)sum;
  CARTRIDGE_RAM[checksum_at + 1] = sum >> 8;
  ram_close();
}

HighScore *save_table(uint8_t table) {
  return table == TABLE_TIME_ATTACK ? save_data.time_attack : save_data.scores;
}

uint8_t save_table_place(uint8_t table, uint32_t score) {
  if (score == 0) return HIGH_SCORES;
  const HighScore *entries = save_table(table);
  uint8_t place = 0;
  while (place < HIGH_SCORES && entries[place].score >= score) ++place;
  return place;
}

void save_table_insert(uint8_t table, uint8_t place, const char *initials, uint32_t score) {
  if (place >= HIGH_SCORES) return;
  HighScore *entries = save_table(table);
  for (uint8_t i = HIGH_SCORES - 1; i > place; --i) entries[i] = entries[i - 1];
  for (uint8_t i = 0; i < INITIALS; ++i) entries[place].initials[i] = initials[i];
  entries[place].score = score;
}

uint8_t save_score_place(uint32_t score) { return save_table_place(TABLE_ENDLESS, score); }

void save_score_insert(uint8_t place, const char *initials, uint32_t score) {
  save_table_insert(TABLE_ENDLESS, place, initials, score);
}

uint8_t save_puzzle_cleared(uint8_t puzzle) {
  if (puzzle >= PUZZLE_SLOTS) return 0;
  return (save_data.puzzles_cleared[puzzle >> 3] >> (puzzle & 7)) & 1;
}

void save_puzzle_mark_cleared(uint8_t puzzle) {
  if (puzzle < PUZZLE_SLOTS) save_data.puzzles_cleared[puzzle >> 3] |= 1 << (puzzle & 7);
}

uint8_t save_puzzles_cleared_count(void) {
  uint8_t count = 0;
  for (uint8_t puzzle = 0; puzzle < PUZZLE_SLOTS; ++puzzle) count += save_puzzle_cleared(puzzle);
  return count;
}
