/* Vellumar: shows the title and how often the game has been started, then
   ends the run after about two seconds (the STOP in crt0 after main).

   The emulator saves the cartridge RAM at the start of its first time slice
   after the game disabled the RAM, and not when the run ends. Slices are short
   but not bounded, so the RAM stays enabled for a second before the disable,
   and the game runs for another second after it: a slice start falls between
   enable and disable and between disable and STOP. */

#include "banks.h"
#include "hardware.h"
#include "video.h"

#define SHOW_FRAMES 120 /* about two seconds at 59.7 frames per second */

/* Sleeps through `frames` vertical blanks; the VBlank handler only wakes HALT. */
static void wait_frames(uint8_t frames) {
  IF = 0; /* requests left over from the boot ROM would end the first HALT early */
  IE = INTERRUPT_VBLANK;
  __asm__("ei");
  while (frames--) {
    __asm__("halt");
    __asm__("nop");
  }
  __asm__("di");
}

static uint16_t count_this_start(void) {
  ROM_BANK = START_COUNTER_BANK;
  const uint16_t count = count_start();
  ROM_BANK = HOME_BANK;
  return count;
}

void main(void) {
  lcd_off();
  load_font();
  const uint16_t starts = count_this_start();
  print_at(6, 6, "VELLUMAR");
  print_at(4, 10, "STARTS:");
  print_number_at(12, 10, starts);
  lcd_on();
  wait_frames(SHOW_FRAMES / 2);
  RAM_ENABLE = RAM_DISABLE_VALUE;
  wait_frames(SHOW_FRAMES / 2);
}
