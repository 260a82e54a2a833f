#ifndef VELLUMAR_SAVE_H
#define VELLUMAR_SAVE_H
/* What the battery keeps: the five best scores of the endless game and of
   TIME ATTACK with their initials, the options with the chosen tune, the
   puzzles cleared, the VS CPU ladder and a few statistics.

   The record is kept twice, in cartridge RAM bank 0 at A000 and at A100,
   and every store writes both in turn, the older copy first, so a write cut
   short or a damaged byte leaves the other copy whole. A copy is the magic "VELM", the version
   byte (4), the length of the record, the record (SaveData, little-endian
   numbers, no padding), a generation count that each store raises by one
   (wrapping; the newer of two copies is the one up to 127 ahead) and a
   Fletcher-16 checksum over everything before it in the copy (first sum,
   then second sum). The record starts where it always did, six bytes in.

   At start-up the newer whole copy is taken. A damaged copy beside a whole
   one is written again from it, and the title says "SAVE RESTORED"; with no
   whole copy the save starts fresh, and the title says "SAVE LOST" unless
   the RAM was blank (a new cartridge). A copy that is all zero bytes or all
   0xFF is blank, not damaged.

   Versions 1 and 2 kept one copy at A000 without the generation count:
   "VELM", version, length, record, checksum; version 3 had both copies as
   now. Each version's record begins with the whole record of the one
   before, so an older save is upgraded by reading it as the start of the
   record and filling in the rest, then written as both copies of
   version 4.

   The RAM is enabled only for the moment of a read or a write and disabled
   right after, which is also when the emulator writes its save file. */

#include <stdint.h>

#define HIGH_SCORES 5
#define INITIALS 3
#define PUZZLE_SLOTS 64 /* room in the save; the game may have fewer */
#define RIVAL_SLOTS 8   /* room in the save for the VS CPU ladder's rivals */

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
  uint8_t puzzles_cleared[4];                /* bit (n % 8) of byte n / 8: puzzle n, 0 to 31 */
  HighScore time_attack[HIGH_SCORES];        /* best first, as `scores` */
  /* Version 3. */
  uint8_t start_levels[2];                   /* the last start level of ENDLESS and TIME ATTACK, 1 to 20 */
  char last_initials[INITIALS];              /* offered first for the next high score */
  /* Version 4. */
  uint8_t puzzles_cleared_more[4]; /* puzzles 32 to 63 */
  uint8_t rivals_beaten;           /* the VS CPU ladder: rivals 0 to rivals_beaten are open */
  uint16_t rival_best_seconds[RIVAL_SLOTS]; /* the quickest ladder win against each, 0: none yet */
} SaveData;

/* What the start-up found, for the title to say. */
#define SAVE_WHOLE 0    /* a whole save, or a blank RAM started fresh */
#define SAVE_RESTORED 1 /* one copy was damaged and is restored from the other */
#define SAVE_LOST 2     /* nothing whole was left: started fresh */

extern SaveData save_data;

/* Reads the save (upgrading an older version, mending a damaged copy), or
   starts fresh and writes that. Returns SAVE_WHOLE, SAVE_RESTORED or
   SAVE_LOST. */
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
