/*
 * Selects the ROM bank at 4000-7FFF via a shadow copy, and runs or copies from another bank before
 * restoring the caller's bank.
 */
#include "banking.h"

#include "../hardware.h"

/* Starts at 1, so a far call made before any switch returns to bank 1. */
volatile uint8_t rom_bank_shadow = 1;

void switch_rom_bank(uint8_t bank) {
  /* Shadow first: an interrupt between the two writes restores the new bank. */
  rom_bank_shadow = bank;
  ROM_BANK = bank;
}

void far_call(uint8_t bank, void (*function)(void)) {
  const uint8_t caller = rom_bank_shadow;
  switch_rom_bank(bank);
  function();
  /* Restoring the saved bank lets far calls nest. */
  switch_rom_bank(caller);
}

uint8_t far_call_u8(uint8_t bank, uint8_t (*function)(void)) {
  const uint8_t caller = rom_bank_shadow;
  switch_rom_bank(bank);
  const uint8_t result = function();
  switch_rom_bank(caller);
  return result;
}

void far_copy(uint8_t bank, void *to, const void *from, uint8_t count) {
  const uint8_t caller = rom_bank_shadow;
  switch_rom_bank(bank);
  uint8_t *into = (uint8_t *)to;
  const uint8_t *out_of = (const uint8_t *)from;
  while (count--) *into++ = *out_of++;
  switch_rom_bank(caller);
}
