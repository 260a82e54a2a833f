/* The rival's side of a VS CPU frame: its mind starts on each new pair,
   spreads its search over the frames the pair is in the air, then presses
   the page's buttons as a player would. */

#include "../rules/pace.h"
#include "../rules/rival.h"
#include "rival_session.h"

uint16_t rival_play_seed;
uint8_t rival_play_level;
uint8_t rival_play_style;
uint8_t rival_play_busy;

static RivalMind mind;
static uint8_t mind_started; /* for the pair in the air */

void rival_play_start(void) {
  rival_session_start(rival_play_seed, rival_play_level);
  rival_begin(&mind, &rival_styles[rival_play_style], rival_play_seed ^ 0x6D2F);
  mind_started = 0;
}

/* The buttons for this frame while the pair is in the air: the mind starts
   on a new pair (copying the page is the frame's share) and then weighs
   places, a frame's share at a time, or steers. A busy frame has room for
   the steering at most; the busiest for none of it, nor a hard drop. */
static uint8_t mind_buttons(Session *page) {
  if (rival_play_busy == RIVAL_PAGE_WAITS) return 0;
  if (rival_play_busy && (!mind_started || mind.state == RIVAL_THINKING)) return 0;
  if (!mind_started) {
    mind_started = 1;
    rival_start(&mind, &page->well, &page->pair, page->next_pivot, page->next_partner, page->blots_waiting,
                pace_fall_frames(page->level, page->pair.row));
    return 0;
  }
  return rival_buttons(&mind, &page->pair);
}

void rival_play_frame(void) {
  Session *const page = &rival_session;
  uint8_t buttons = 0;
  if (page->phase == PHASE_FALLING) {
    buttons = mind_buttons(page);
  } else {
    mind_started = 0;
    /* Settling and the group search are heavy: next to a busy tick of the
       player's they wait a frame, the page's clock with them. */
    if (rival_play_busy >= RIVAL_SETTLING_WAITS) return;
  }
  rival_session_frame(buttons, buttons, buttons);
}
