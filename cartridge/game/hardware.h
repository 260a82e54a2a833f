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
#define WINDOW_MAP ((volatile uint8_t *)0x9C00)
#define OAM ((volatile uint8_t *)0xFE00)

#define P1 REGISTER(0xFF00)
#define SB REGISTER(0xFF01)
#define SC REGISTER(0xFF02)
#define DIV REGISTER(0xFF04)
#define TIMA REGISTER(0xFF05)
#define TAC REGISTER(0xFF07)
#define IF REGISTER(0xFF0F)
#define LCDC REGISTER(0xFF40)
#define STAT REGISTER(0xFF41)
#define SCY REGISTER(0xFF42)
#define SCX REGISTER(0xFF43)
#define LY REGISTER(0xFF44)
#define LYC REGISTER(0xFF45)
#define DMA REGISTER(0xFF46)
#define BGP REGISTER(0xFF47)
#define OBP0 REGISTER(0xFF48)
#define OBP1 REGISTER(0xFF49)
#define WY REGISTER(0xFF4A)
#define WX REGISTER(0xFF4B)
#define IE REGISTER(0xFFFF)

#define LCDC_ON 0x80
#define LCDC_WINDOW_MAP_9C00 0x40
#define LCDC_WINDOW 0x20
#define LCDC_TILES_8000 0x10
#define LCDC_OBJECTS 0x02
#define LCDC_BACKGROUND 0x01
#define LINE_VBLANK 144

#define STAT_COINCIDENCE_SOURCE 0x40
#define STAT_MODE 0x03 /* 0 once the display has let go of video memory */

#define P1_ACTION_BUTTONS 0x10 /* bit 5 clear selects A, B, Select, Start */
#define P1_DIRECTIONS 0x20

#define SC_START_INTERNAL 0x81 /* transfer, we give the clock */
#define SC_START_EXTERNAL 0x80 /* transfer, the other side gives the clock */

#define TAC_ON 0x04
#define TAC_16384_HZ 0x03 /* a tick every 256 cycles */

#define INTERRUPT_VBLANK 0x01
#define INTERRUPT_STAT 0x02
#define INTERRUPT_TIMER 0x04
#define INTERRUPT_SERIAL 0x08

#endif
