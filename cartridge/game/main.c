/* Vellumar: start-up, then one screen after another until the player picks
   POWER OFF; returning from main runs the STOP in crt0, which ends the run. */

#include "banks.h"
#include "engine/banking.h"
#include "engine/link.h"
#include "engine/save.h"
#include "engine/video.h"
#include "hardware.h"
#include "screens/common.h"
#include "screens/music_choice.h"
#include "screens/screens.h"
#include "sound/sound.h"

typedef struct {
  uint8_t bank;
  uint8_t (*run)(void);
} Screen;

static const Screen screens[] = {
    [SCREEN_TITLE] = {MENU_BANK, title_screen},
    [SCREEN_MENU] = {MENU_BANK, menu_screen},
    [SCREEN_SOLO] = {PLAY_BANK, solo_screen},
    [SCREEN_DEMO] = {PLAY_BANK, demo_screen},
    [SCREEN_INITIALS] = {TABLES_BANK, initials_screen},
    [SCREEN_HIGH_SCORES] = {TABLES_BANK, high_scores_screen},
    [SCREEN_OPTIONS] = {TABLES_BANK, options_screen},
    [SCREEN_LINK_LOBBY] = {LINK_BANK, lobby_screen},
    [SCREEN_VERSUS] = {PLAY_BANK, versus_screen},
    [SCREEN_VERSUS_RESULT] = {LINK_BANK, result_screen},
    [SCREEN_PUZZLE_SELECT] = {MENU_BANK, puzzle_select_screen},
    [SCREEN_PUZZLE] = {PLAY_BANK, puzzle_screen},
    [SCREEN_LADDER] = {LINK_BANK, ladder_screen},
    [SCREEN_CPU_MATCH] = {PLAY_BANK, cpu_match_screen},
};

Handover handover;

static void start_up(void) {
  video_init();
  tiles_load_common();
  sound_init();
  link_close();
  handover.save_news = save_load();
  music_choice_apply();
  IF = 0; /* requests left from the boot ROM would fire at once */
  IE = INTERRUPT_VBLANK | INTERRUPT_STAT | INTERRUPT_SERIAL;
  __asm__("ei");
}

/* The screen fades to white and the music stops before the run ends. */
static void power_off(void) {
  music_stop();
  fade_out();
  frames_wait(30);
  __asm__("di");
}

void main(void) {
  start_up();
  uint8_t screen = SCREEN_TITLE;
  while (screen != SCREEN_POWER_OFF) {
    screen = far_call_u8(screens[screen].bank, screens[screen].run);
  }
  power_off();
}
