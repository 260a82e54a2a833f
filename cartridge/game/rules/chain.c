/*
 * Keeps a turn's chain count, capped at 255, and raises the game's best whenever the count passes
 * it.
 */
#include "chain.h"

#define CHAIN_STEP_MAX 255

void chain_start_game(Chain *chain) { chain->step = chain->best = 0; }

void chain_start_turn(Chain *chain) { chain->step = 0; }

uint8_t chain_count_round(Chain *chain) {
  /* Without the cap, step would wrap from 255 to 0. */
  if (chain->step < CHAIN_STEP_MAX) ++chain->step;
  if (chain->step > chain->best) chain->best = chain->step;
  return chain->step;
}
