#include "save.h"

#include <stddef.h>
#include <string.h>

#include "../hardware.h"

#define SAVE_VERSION 4
#define HEADER_BYTES 6 /* magic, version, length */
#define COPIES 2
#define COPY_STRIDE 0x100
#define RECORD_BYTES ((uint8_t)sizeof(SaveData))
#define RECORD_V1_BYTES ((uint8_t)offsetof(SaveData, game_tune))
#define RECORD_V2_BYTES ((uint8_t)offsetof(SaveData, start_levels))
#define RECORD_V3_BYTES ((uint8_t)offsetof(SaveData, puzzles_cleared_more))
#define GENERATION_AT (HEADER_BYTES + RECORD_BYTES)
#define CHECKSUM_AT (GENERATION_AT + 1)

_Static_assert(offsetof(SaveData, game_tune) == 43, "a version-1 record is the first 43 bytes");
_Static_assert(offsetof(SaveData, start_levels) == 85, "a version-2 record is the first 85 bytes");
_Static_assert(offsetof(SaveData, puzzles_cleared_more) == 90, "a version-3 record is the first 90 bytes");
_Static_assert(HEADER_BYTES + sizeof(SaveData) + 3 <= COPY_STRIDE, "a copy fits its place");

static const uint8_t magic[4] = {'V', 'E', 'L', 'M'};

SaveData save_data;
static uint8_t latest_copy;       /* the copy the last store wrote or the load took */
static uint8_t latest_generation;

static volatile uint8_t *copy_at(uint8_t copy) { return CARTRIDGE_RAM + (uint16_t)copy * COPY_STRIDE; }

static void ram_open(void) {
  RAM_BANK = 0;
  RAM_ENABLE = RAM_ENABLE_VALUE;
}

static void ram_close(void) { RAM_ENABLE = RAM_DISABLE_VALUE; }

/* Fletcher-16 over the first `length` bytes from `bytes`, its two sums
   (first low, second high) kept in 0..254 and carried on from `sums`
   (save_sums.s). */
uint16_t save_sums_on(uint16_t sums, const volatile uint8_t *bytes, uint8_t length);

static uint16_t checksum(const volatile uint8_t *byte, uint8_t length) { return save_sums_on(0, byte, length); }

/* Magic, version, record length and the checksum at `checksum_at`. */
static uint8_t whole_at(const volatile uint8_t *at, uint8_t version, uint8_t record_bytes, uint8_t checksum_at) {
  for (uint8_t i = 0; i < sizeof magic; ++i) {
    if (at[i] != magic[i]) return 0;
  }
  if (at[4] != version || at[5] != record_bytes) return 0;
  const uint16_t sum = checksum(at, checksum_at);
  return at[checksum_at] == (uint8_t)sum && at[checksum_at + 1] == sum >> 8;
}

static uint8_t copy_whole_as(uint8_t copy, uint8_t version, uint8_t record_bytes) {
  return whole_at(copy_at(copy), version, record_bytes, HEADER_BYTES + record_bytes + 1);
}

static uint8_t copy_whole(uint8_t copy) { return copy_whole_as(copy, SAVE_VERSION, RECORD_BYTES); }

/* Never written: every byte of the copy's place alike, 0x00 or 0xFF. */
static uint8_t copy_blank(uint8_t copy) {
  const volatile uint8_t *at = copy_at(copy);
  const uint8_t first = at[0];
  if (first != 0x00 && first != 0xFF) return 0;
  for (uint8_t i = 1; i < CHECKSUM_AT + 2; ++i) {
    if (at[i] != first) return 0;
  }
  return 1;
}

static void read_record(const volatile uint8_t *from, uint8_t record_bytes) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = 0; i < record_bytes; ++i) byte[i] = from[i];
}

static void clear_table(HighScore *table) {
  for (uint8_t place = 0; place < HIGH_SCORES; ++place) {
    for (uint8_t i = 0; i < INITIALS; ++i) table[place].initials[i] = '-';
    table[place].score = 0;
  }
}

/* What version 4 added, as a fresh save has it. */
static void start_version_4(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = RECORD_V3_BYTES; i < RECORD_BYTES; ++i) byte[i] = 0;
}

/* What version 3 added, as a fresh save has it. */
static void start_version_3(void) {
  save_data.start_levels[0] = save_data.start_levels[1] = 1;
  for (uint8_t i = 0; i < INITIALS; ++i) save_data.last_initials[i] = 'A';
}

/* What version 2 added, as a fresh save has it. */
static void start_version_2(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = RECORD_V1_BYTES; i < RECORD_V2_BYTES; ++i) byte[i] = 0;
  clear_table(save_data.time_attack);
}

static void start_fresh(void) {
  uint8_t *byte = (uint8_t *)&save_data;
  for (uint8_t i = 0; i < RECORD_V1_BYTES; ++i) byte[i] = 0;
  clear_table(save_data.scores);
  save_data.music_on = 1;
  save_data.sound_effects_on = 1;
  start_version_2();
  start_version_3();
  start_version_4();
}

/* The newer whole copy, `record_bytes` of it, into save_data; returns 0
   when neither is whole. */
static uint8_t take_newer_copy(uint8_t whole_a, uint8_t whole_b, uint8_t record_bytes) {
  if (!whole_a && !whole_b) return 0;
  uint8_t copy = whole_a ? 0 : 1;
  const uint8_t generation_at = HEADER_BYTES + record_bytes;
  if (whole_a && whole_b && (int8_t)(copy_at(1)[generation_at] - copy_at(0)[generation_at]) > 0) copy = 1;
  latest_copy = copy;
  latest_generation = copy_at(copy)[generation_at];
  read_record(copy_at(copy) + HEADER_BYTES, record_bytes);
  return 1;
}

/* An older version, read and upgraded; returns 0 when there is none. A
   version-3 save keeps its copies and generation: the upgrade's store
   writes over the older copy first, so a store cut short leaves the
   version-3 copy it came from. */
static uint8_t take_old_version(void) {
  if (take_newer_copy(copy_whole_as(0, 3, RECORD_V3_BYTES), copy_whole_as(1, 3, RECORD_V3_BYTES),
                      RECORD_V3_BYTES)) {
    start_version_4();
    return 1;
  }
  if (whole_at(CARTRIDGE_RAM, 2, RECORD_V2_BYTES, HEADER_BYTES + RECORD_V2_BYTES)) {
    read_record(CARTRIDGE_RAM + HEADER_BYTES, RECORD_V2_BYTES);
  } else if (whole_at(CARTRIDGE_RAM, 1, RECORD_V1_BYTES, HEADER_BYTES + RECORD_V1_BYTES)) {
    read_record(CARTRIDGE_RAM + HEADER_BYTES, RECORD_V1_BYTES);
    start_version_2();
  } else {
    return 0;
  }
  start_version_3();
  start_version_4();
  return 1;
}

uint8_t save_load(void) {
  ram_open();
  const uint8_t whole_a = copy_whole(0);
  const uint8_t whole_b = copy_whole(1);
  const uint8_t blank_a = copy_blank(0);
  const uint8_t blank_b = copy_blank(1);
  uint8_t news = SAVE_WHOLE;
  uint8_t store = 1;
  if (take_newer_copy(whole_a, whole_b, RECORD_BYTES)) {
    store = !whole_a || !whole_b;
    if (store && !(whole_a ? blank_b : blank_a)) news = SAVE_RESTORED;
  } else if (!take_old_version()) {
    if (!blank_a || !blank_b) news = SAVE_LOST;
    start_fresh();
  }
  ram_close();
  if (store) save_store();
  return news;
}

/* Header and record into a copy. */
static void write_body_without_sums(volatile uint8_t *to) {
  for (uint8_t i = 0; i < sizeof magic; ++i) to[i] = magic[i];
  to[4] = SAVE_VERSION;
  to[5] = RECORD_BYTES;
  memcpy((uint8_t *)to + HEADER_BYTES, &save_data, RECORD_BYTES);
}

/* The same, returning the checksum's sums over it. */
static uint16_t write_body(volatile uint8_t *to) {
  write_body_without_sums(to);
  return checksum(to, GENERATION_AT);
}

static void write_ending(volatile uint8_t *to, uint8_t generation, uint16_t body_sums) {
  to[GENERATION_AT] = generation;
  const uint16_t sum = save_sums_on(body_sums, to + GENERATION_AT, 1);
  to[CHECKSUM_AT] = (uint8_t)sum;
  to[CHECKSUM_AT + 1] = sum >> 8;
}

/* Both copies, the older first and each one generation on: a store cut
   short leaves one of them whole, and the newer of the two is the one to
   take. The two differ only in the generation, so the sums over the rest
   are worked out once: a store fits in a frame. */
void save_store(void) {
  ram_open();
  latest_copy ^= 1;
  volatile uint8_t *first = copy_at(latest_copy);
  const uint16_t body_sums = write_body(first);
  write_ending(first, ++latest_generation, body_sums);
  latest_copy ^= 1;
  volatile uint8_t *second = copy_at(latest_copy);
  write_body_without_sums(second);
  write_ending(second, ++latest_generation, body_sums);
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

/* The byte that holds a puzzle's bit: the first 32 where version 2 put
   them, the rest in version 4's field. */
static uint8_t *puzzle_byte(uint8_t puzzle) {
  return puzzle < 32 ? &save_data.puzzles_cleared[puzzle >> 3]
                     : &save_data.puzzles_cleared_more[(puzzle - 32) >> 3];
}

uint8_t save_puzzle_cleared(uint8_t puzzle) {
  if (puzzle >= PUZZLE_SLOTS) return 0;
  return (*puzzle_byte(puzzle) >> (puzzle & 7)) & 1;
}

void save_puzzle_mark_cleared(uint8_t puzzle) {
  if (puzzle < PUZZLE_SLOTS) *puzzle_byte(puzzle) |= 1 << (puzzle & 7);
}

uint8_t save_puzzles_cleared_count(void) {
  uint8_t count = 0;
  for (uint8_t puzzle = 0; puzzle < PUZZLE_SLOTS; ++puzzle) count += save_puzzle_cleared(puzzle);
  return count;
}
