#ifndef VELLUMAR_SAVE_H
#define VELLUMAR_SAVE_H
/* What the battery keeps: the five best scores of the endless game and of
   TIME ATTACK with their initials, the options with the chosen tune, the
   puzzles cleared and a few statistics.

   In cartridge RAM bank 0 from A000: the magic "VELM", a version byte, the
   length of the record that follows, the record (SaveData, little-endian
   numbers, no padding) and a Fletcher-16 checksum over everything before it
   (first sum, then second sum). A save that is missing, belongs to something
   else or fails its checksum is replaced by a fresh one.

   Each version's record begins with the whole record of the one before, so
   an older save is upgraded by reading it as the start of the record and
   filling in the rest: a version-1 save keeps its table, options and
   statistics and is written back as version 2.

   The RAM is enabled only for the moment of a read or a write and disabled
   right after, which is also when the emulator writes its save file. */

#include <stdint.h>

#define HIGH_SCORES 5
#define INITIALS 3
#define PUZZLE_SLOTS 32 /* room in the save; the game may have fewer */

/* The score tables. */
#define TABLE_ENDLESS 0
#define TABLE_TIME_ATTACK 1

typedef struct {
  char initials[INITIALS];
  uint32_t score;
} HighScore;

typedef struct {
  /* Version 1. */
  HighScore scores[HIGH_SCORES]; /* the endless game; best first, an empty place has score 0 */
  uint8_t music_on;              /* 0: MUSIC OFF */
  uint8_t sound_effects_on;
  uint16_t games_played;
  uint16_t link_wins;
  uint16_t link_losses;
  /* Version 2. */
  uint8_t game_tune;                         /* the one-player game's tune (sound.h), heard while music_on */
  uint16_t link_no_contests;                 /* matches ended by a lost link */
  uint8_t puzzles_cleared[PUZZLE_SLOTS / 8]; /* bit (n % 8) of byte n / 8: puzzle n */
  HighScore time_attack[HIGH_SCORES];        /* best first, as `scores` */
} SaveData;

extern SaveData save_data;

/* Reads the save (upgrading an older version), or starts fresh and writes
   that. Returns 1 when a valid save was found. */
uint8_t save_load(void);
void save_store(void);

/* TABLE_ENDLESS or TABLE_TIME_ATTACK. */
HighScore *save_table(uint8_t table);
/* The place a score would take in a table, or HIGH_SCORES when it would not
   make it. */
uint8_t save_table_place(uint8_t table, uint32_t score);
void save_table_insert(uint8_t table, uint8_t place, const char *initials, uint32_t score);
/* The same for the endless game's table. */
uint8_t save_score_place(uint32_t score);
void save_score_insert(uint8_t place, const char *initials, uint32_t score);

/* Puzzle progress, `puzzle` 0 to PUZZLE_SLOTS - 1. Marking does not store. */
uint8_t save_puzzle_cleared(uint8_t puzzle);
void save_puzzle_mark_cleared(uint8_t puzzle);
uint8_t save_puzzles_cleared_count(void);

#endif
