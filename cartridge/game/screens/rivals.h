#ifndef VELLUMAR_RIVALS_H
#define VELLUMAR_RIVALS_H
/* The VS CPU rivals as the screens show them: a name and a portrait of
   2 x 2 tiles (assets/portraits.txt), in the ladder's order. How each
   plays is rules/rival.c's rival_styles. */

#include <stdint.h>

#include "../rules/rival.h"

#define RIVAL_NAME_LENGTH 6
extern const char *const rival_names[RIVALS];

/* The portraits' tiles, loaded at start-up after the logo's place. */
#define PORTRAITS_FIRST_TILE 192
#define PORTRAIT_TILE(rival) ((uint8_t)(PORTRAITS_FIRST_TILE + (rival) * 4))

/* Their tiles, with the rest at start-up (LCD off). */
void portraits_load(void);

/* The portrait with its top left at `address` (a map address). */
void portrait_draw(uint16_t address, uint8_t rival);

#endif
