#include "save.h"

#include "../hardware.h"

#define SAVE_VERSION 1
#define HEADER_BYTES 6
#define RECORD_BYTES ((uint8_t)sizeof(SaveData))
#define CHECKSUM_AT (HEADER_BYTES + RECORD_BYTES)

static const uint8_t magic[4] = {'V', 'E', 'L', 'M'};

SaveData save_data;

static void ram_open(void) {
  RAM_BANK = 0;
  RAM_ENABLE = RAM_ENABLE_VALUE;
}

static void ram_close(void) { RAM_ENABLE = RAM_DISABLE_VALUE; }

/* Fletcher-16 over the first `length` bytes of the RAM. */
static uint16_t checksum(uint8_t length) {
  uint16_t first = 0;
  uint16_t second = 0;
  for (uint8_t i = 0; i < length; ++i) {
    first += CARTRIDGE_RAM[i];
    if (first >= 255) first -= 255;
    second += first;
    if (second >= 255) second -= 255;
  }
  return second << 8 | first;
}

static uint8_t header_matches(void) {
  for (uint8_t i = 0; i < sizeof magic; ++i) {
    if (CARTRIDGE_RAM[i] != magic[i]) return 0;
  }
  return CARTRIDGE_RAM[4] == SAVE_VERSION && CARTRIDGE_RAM[5] == RECORD_BYTES;
}

static uint8_t save_is_valid(void) {
  if (!header_matches()) return 0;
  const uint16_t sum = checksum(CHECKSUM_AT);
  return CARTRIDGE_RAM[CHECKSUM_AT] == (uint8_t)sum && CARTRIDGE_RAM[CHECKSUM_AT + 1] == sum >> 8;
}

static void start_fresh(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = 0; i < RECORD_BYTES; ++i) byte[i] = 0;
  for (uint8_t place = 0; place < HIGH_SCORES; ++place) {
    for (uint8_t i = 0; i < INITIALS; ++i) save_data.scores[place].initials[i] = '-';
  }
  save_data.music_on = 1;
  save_data.sound_effects_on = 1;
}

uint8_t save_load(void) {
  ram_open();
  const uint8_t valid = save_is_valid();
  if (valid) {
    uint8_t *byte = (uint8_t *)&save_data;
    for (uint8_t i = 0; i < RECORD_BYTES; ++i) byte[i] = CARTRIDGE_RAM[HEADER_BYTES + i];
  }
  ram_close();
  if (valid) return 1;
  start_fresh();
  save_store();
  return 0;
}

void save_store(void) {
  ram_open();
  for (uint8_t i = 0; i < sizeof magic; ++i) CARTRIDGE_RAM[i] = magic[i];
  CARTRIDGE_RAM[4] = SAVE_VERSION;
  CARTRIDGE_RAM[5] = RECORD_BYTES;
  const uint8_t *byte = (const uint8_t *)&save_data;
  for (uint8_t i = 0; i < RECORD_BYTES; ++i) CARTRIDGE_RAM[HEADER_BYTES + i] = byte[i];
  const uint16_t sum = checksum(CHECKSUM_AT);
  CARTRIDGE_RAM[CHECKSUM_AT] = (uint8_t)sum;
  CARTRIDGE_RAM[CHECKSUM_AT + 1] = sum >> 8;
  ram_close();
}

uint8_t save_score_place(uint32_t score) {
  if (score == 0) return HIGH_SCORES;
  uint8_t place = 0;
  while (place < HIGH_SCORES && save_data.scores[place].score >= score) ++place;
  return place;
}

void save_score_insert(uint8_t place, const char *initials, uint32_t score) {
  if (place >= HIGH_SCORES) return;
  for (uint8_t i = HIGH_SCORES - 1; i > place; --i) save_data.scores[i] = save_data.scores[i - 1];
  for (uint8_t i = 0; i < INITIALS; ++i) save_data.scores[place].initials[i] = initials[i];
  save_data.scores[place].score = score;
}
