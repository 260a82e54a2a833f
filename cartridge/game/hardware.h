#ifndef VELLUMAR_HARDWARE_H
#define VELLUMAR_HARDWARE_H
/* The registers the game touches, by their hardware names. */

#include <stdint.h>

#define REGISTER(address) (*(volatile uint8_t *)(address))

/* Cartridge controller: writes to the ROM area. 6000-7FFF stays untouched. */
#define RAM_ENABLE REGISTER(0x0000)
#define ROM_BANK REGISTER(0x2000)
#define RAM_BANK REGISTER(0x4000)
#define RAM_ENABLE_VALUE 0x0A
#define RAM_DISABLE_VALUE 0x00

#define CARTRIDGE_RAM ((volatile uint8_t *)0xA000)
#define TILE_DATA ((volatile uint8_t *)0x8000)
#define TILE_MAP ((volatile uint8_t *)0x9800)

#define IF REGISTER(0xFF0F)
#define LCDC REGISTER(0xFF40)
#define SCY REGISTER(0xFF42)
#define SCX REGISTER(0xFF43)
#define LY REGISTER(0xFF44)
#define BGP REGISTER(0xFF47)
#define IE REGISTER(0xFFFF)

#define LCDC_ON 0x80
#define LCDC_TILES_8000 0x10
#define LCDC_BACKGROUND 0x01
#define LINE_VBLANK 144
#define INTERRUPT_VBLANK 0x01

#define HOME_BANK 1 /* the bank shown at 4000-7FFF when nothing else is needed */

#endif
