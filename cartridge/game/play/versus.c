#include "../screens/screens.h"
uint8_t versus_screen(void) { return SCREEN_MENU; }
