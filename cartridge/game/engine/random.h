#ifndef VELLUMAR_RANDOM_H
#define VELLUMAR_RANDOM_H
/* The game's own randomness (menus, the link handshake). The order of the
   glyphs in a game comes from its seed instead (rules/sequence.h). */

#include <stdint.h>

uint8_t random_byte(void);
uint16_t random_word(void);
/* Mixes in something that varies with the player's timing. */
void random_stir(uint8_t entropy);

#endif
