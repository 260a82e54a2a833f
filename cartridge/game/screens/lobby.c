#include "screens.h"
uint8_t lobby_screen(void) { return SCREEN_MENU; }
