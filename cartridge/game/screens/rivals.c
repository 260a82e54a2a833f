/*
 * Names the rivals and draws each portrait as four consecutive tiles, two by two on the map, once
 * portraits_load has put those tiles in place.
 */
#include "rivals.h"

#include "../banks.h"
#include "../engine/video.h"
#include "portraits_tiles.h"

const char *const rival_names[RIVALS] = {"DOZY", "PIP", "BRIAR", "QUILL", "MARGOT", "VESPER"};

void portrait_draw(uint16_t address, uint8_t rival) {
  const uint8_t first = PORTRAIT_TILE(rival);
  const uint8_t top[2] = {first, (uint8_t)(first + 1)};
  const uint8_t bottom[2] = {(uint8_t)(first + 2), (uint8_t)(first + 3)};
  /* Rival 1 uses tiles 196 and 197 on top, and 198 and 199 one map row below. */
  map_copy(address, top, 2);
  map_copy(address + MAP_WIDTH, bottom, 2);
}

void portraits_load(void) {
  tiles_load(ASSETS_BANK, portraits_tiles, PORTRAITS_TILES_FIRST_TILE, PORTRAITS_TILES_TILE_COUNT);
}
