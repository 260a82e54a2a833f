#include "screens.h"
uint8_t result_screen(void) { return SCREEN_MENU; }
