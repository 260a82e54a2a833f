/* The rival's side of a VS CPU frame: its mind starts on each new pair,
   spreads its search over the frames the pair is in the air, then presses
   the page's buttons as a player would. */

#include "../rules/rival.h"
#include "rival_session.h"

uint16_t rival_play_seed;
uint8_t rival_play_level;
uint8_t rival_play_style;

static RivalMind mind;
static uint8_t mind_started; /* for the pair in the air */

void rival_play_start(void) {
  rival_session_start(rival_play_seed, rival_play_level);
  rival_begin(&mind, &rival_styles[rival_play_style], rival_play_seed ^ 0x6D2F);
  mind_started = 0;
}

void rival_play_frame(void) {
  Session *const page = &rival_session;
  uint8_t buttons = 0;
  if (page->phase == PHASE_FALLING) {
    if (!mind_started) {
      mind_started = 1;
      rival_start(&mind, &page->well, &page->pair, page->next_pivot, page->next_partner,
                  page->blots_waiting);
    }
    buttons = rival_buttons(&mind, &page->well, &page->pair);
  } else {
    mind_started = 0;
  }
  rival_session_frame(buttons, buttons, buttons);
}
