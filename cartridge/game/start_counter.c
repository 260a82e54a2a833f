/* Counts the game's starts in cartridge RAM (ROM bank 5).

   Layout at the start of RAM bank 0:
     0xA000-0xA003  magic "VLMR": the counter below is ours
     0xA004-0xA005  number of starts, little-endian, stops at 65535

   count_start leaves the RAM enabled: the emulator writes its save file at
   the first time slice after it sees the RAM go from enabled to disabled, so
   main disables it only after a while (see main.c). */

#include "banks.h"
#include "hardware.h"

static const uint8_t magic[4] = {'V', 'L', 'M', 'R'};

#define MAGIC_AT 0
#define COUNT_AT 4

static uint8_t has_magic(void) {
  for (uint8_t i = 0; i < sizeof magic; ++i) {
    if (CARTRIDGE_RAM[MAGIC_AT + i] != magic[i]) return 0;
  }
  return 1;
}

/* A first start, or RAM that holds something else: begin from zero. */
static void claim_ram(void) {
  for (uint8_t i = 0; i < sizeof magic; ++i) CARTRIDGE_RAM[MAGIC_AT + i] = magic[i];
  CARTRIDGE_RAM[COUNT_AT] = 0;
  CARTRIDGE_RAM[COUNT_AT + 1] = 0;
}

uint16_t count_start(void) {
  RAM_BANK = 0;
  RAM_ENABLE = RAM_ENABLE_VALUE;
  if (!has_magic()) claim_ram();
  uint16_t count = CARTRIDGE_RAM[COUNT_AT] | (uint16_t)(CARTRIDGE_RAM[COUNT_AT + 1] << 8);
  if (count != 0xFFFF) ++count;
  CARTRIDGE_RAM[COUNT_AT] = (uint8_t)count;
  CARTRIDGE_RAM[COUNT_AT + 1] = (uint8_t)(count >> 8);
  return count;
}
