#ifndef VELLUMAR_BANKING_H
#define VELLUMAR_BANKING_H
/* The switchable ROM bank at 4000-7FFF. Every switch goes through
   switch_rom_bank, which notes the bank in rom_bank_shadow before it writes
   the controller: an interrupt handler that needs another bank can then put
   back whatever the interrupted code had selected. */

#include <stdint.h>

extern volatile uint8_t rom_bank_shadow;

void switch_rom_bank(uint8_t bank);

/* Calls a function that lives in another bank and comes back to the caller's
   bank. Arguments and results travel in globals. */
void far_call(uint8_t bank, void (*function)(void));
uint8_t far_call_u8(uint8_t bank, uint8_t (*function)(void));

/* Copies `count` bytes from ROM bank `bank` to work RAM: data kept in a
   bank of its own, read from code in another. */
void far_copy(uint8_t bank, void *to, const void *from, uint8_t count);

#endif
