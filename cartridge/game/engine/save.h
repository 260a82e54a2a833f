#ifndef VELLUMAR_SAVE_H
#define VELLUMAR_SAVE_H
/* What the battery keeps: the five best scores with their initials, the
   options and a few statistics.

   In cartridge RAM bank 0 from A000: the magic "VELM", a version byte, the
   length of the record that follows, the record (SaveData, little-endian
   numbers, no padding) and a Fletcher-16 checksum over everything before it
   (first sum, then second sum). A save that is missing, belongs to something
   else or fails its checksum is replaced by a fresh one.

   The RAM is enabled only for the moment of a read or a write and disabled
   right after, which is also when the emulator writes its save file. */

#include <stdint.h>

#define HIGH_SCORES 5
#define INITIALS 3

typedef struct {
  char initials[INITIALS];
  uint32_t score;
} HighScore;

typedef struct {
  HighScore scores[HIGH_SCORES]; /* best first; an empty place has score 0 */
  uint8_t music_on;
  uint8_t sound_effects_on;
  uint16_t games_played;
  uint16_t link_wins;
  uint16_t link_losses;
} SaveData;

extern SaveData save_data;

/* Reads the save, or starts fresh and writes that. Returns 1 when a valid
   save was found. */
uint8_t save_load(void);
void save_store(void);

/* The place a score would take in the table, or HIGH_SCORES when it would not
   make it. */
uint8_t save_score_place(uint32_t score);
void save_score_insert(uint8_t place, const char *initials, uint32_t score);

#endif
