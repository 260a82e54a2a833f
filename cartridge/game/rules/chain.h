#ifndef VELLUMAR_CHAIN_H
#define VELLUMAR_CHAIN_H
/* The chain of a turn and the best of the game. Every round of dissolving
   in one turn is one more step; a new pair starts the count again.

   chain_start_game: step 0, best 0
   chain_count_round: step + 1, best raised to it
   chain_start_turn: step 0, best kept */

#include <stdint.h>

typedef struct {
  uint8_t step; /* rounds dissolved this turn, 0 before the first */
  uint8_t best; /* the longest chain of the game */
} Chain;

void chain_start_game(Chain *chain);
void chain_start_turn(Chain *chain);
/* Returns the step just reached; it stops growing at 255. */
uint8_t chain_count_round(Chain *chain);

#endif
