/* VS CPU: a best of three against a rival of the ladder on this machine.
   Both pages run the same rules (session.c, the rival's compiled again as
   rival_session.c) on the same glyphs each round, each from its own start
   level; a chain's blots first cancel those on their way to its own page
   and the rest go across, as in a linked match. The rival's mind
   (rules/rival.h) works its page through the same buttons a player has;
   both of the rival's live in RIVAL_BANK (rival_session.h).

   A frame: the player's tick; then the rival's, its mind's share of the
   search included. The mind rests on a frame the player's page draws rows
   in or its next pair comes; on one that the player's heavy tick, its group search or the
   music's notes fill, the rival's page waits too, its clock with it,
   unless its pair is in the air (that goes on falling). Then the blots both ways, and the pages drawn, the
   player's rows a frame later after a heavy tick of the rival's.

   ROUND -> BREAK [a page fills up: the other side wins the round]
   BREAK -> ROUND [ROUND_BREAK_FRAMES later, both pages wiped in place]
         -> OVER  [a side has two rounds; a ladder win opens the next
                   rival and may set the best time, stored at once]
   ROUND -> OVER  [SELECT in the pause: the match is dropped, uncounted] */

#include "../banks.h"
#include "../engine/banking.h"
#include "../engine/input.h"
#include "../engine/random.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../screens/common.h"
#include "../screens/match.h"
#include "../screens/rivals.h"
#include "../screens/screens.h"
#include "../sound/sound.h"
#include "page.h"
#include "rival_page.h"
#include "rival_session.h"
#include "session.h"

#define OUTCOME_FRAMES 150
#define ROUND_DRAW_FRAMES 6 /* the wiped pages drawn again, a few rows a frame */
#define RIVAL_ROWS_PER_FRAME 1
#define FRAMES_PER_SECOND 60
#define MATCH_QUIT 0

static uint8_t player_counted, rival_counted; /* blots_sent as last offset */
static uint16_t match_frames; /* of play, the rounds together */

/* What `from`'s chains have just earned cancels blots still waiting for its
   own page first; only the rest goes to `to`. */
static void send_blots(Session *from, uint8_t *counted, Session *to) {
  const uint8_t fresh = (from->blots_sent - *counted) & 0x7F;
  if (!fresh) return;
  *counted = from->blots_sent;
  const uint8_t cancelled = fresh < from->blots_waiting ? fresh : from->blots_waiting;
  if (cancelled) {
    from->blots_waiting -= cancelled;
    from->hud_changed |= HUD_BLOTS;
  }
  const uint8_t rest = fresh - cancelled;
  if (!rest) return;
  const uint8_t waiting = to->blots_waiting + rest;
  to->blots_waiting = waiting > BLOTS_WAITING_MAX ? BLOTS_WAITING_MAX : waiting;
  to->hud_changed |= HUD_BLOTS;
}

static uint8_t rival_level(void) { return handover.free_match ? handover.rival_level : 1; }
static uint8_t player_level(void) { return handover.free_match ? handover.versus_level : 1; }

static void draw_panel_rival(void) {
  portrait_draw(WINDOW_AT(1, 6), handover.rival);
  print_at(WINDOW_AT(3, 7), "      ");
  print_at(WINDOW_AT(3, 7), rival_names[handover.rival]);
}

static void start_round(uint8_t round) {
  const uint16_t seed = ROUND_SEED(handover.match_seed, round);
  session_start(seed, player_level());
  if (round) frame_wait(); /* both pages started in one frame overran it */
  rival_play_seed = seed;
  rival_play_level = rival_level();
  rival_play_style = handover.rival;
  far_call(RIVAL_BANK, rival_play_start);
  player_counted = rival_counted = 0;
  rival_session.hud_changed = 0; /* the rival's panel is its page alone */
  if (round) {
    page_restart();
    rival_page_hide_pair();
    for (uint8_t frame = 0; frame < ROUND_DRAW_FRAMES; ++frame) {
      frame_wait();
      page_refresh();
      rival_page_refresh(&rival_session, RIVAL_ROWS_PER_FRAME);
    }
    return;
  }
  screen_begin();
  page_draw(PANEL_VERSUS);
  draw_panel_rival();
  page_show_match_score(0, 0);
  rival_page_draw();
  for (uint8_t row = 0; row < WELL_ROWS; ++row) page_refresh();
  rival_page_refresh(&rival_session, WELL_ROWS / 2);
  music_restart(SONG_VERSUS);
  screen_show(LAYERS_WINDOW);
}

static void play_frame(void) {
  session_frame(input_pressed, input_repeated, input_held);
  const uint8_t notes = music_played_notes();
  if (session.heavy_tick || session.phase == PHASE_MARKING) {
    rival_play_busy = RIVAL_PAGE_WAITS;
  } else if (notes) {
    rival_play_busy = RIVAL_SETTLING_WAITS;
  } else {
    rival_play_busy = page_drawing() || (session.hud_changed & HUD_NEXT) ? RIVAL_MIND_RESTS : RIVAL_FREE;
  }
  far_call(RIVAL_BANK, rival_play_frame);
  if (rival_session.heavy_tick) {
    rival_session.heavy_tick = 0;
    session.heavy_tick = 1; /* the player's rows wait a frame */
  }
  send_blots(&session, &player_counted, &rival_session);
  send_blots(&rival_session, &rival_counted, &session);
  rival_session.hud_changed = 0;
  /* Its rows wait next to a heavy tick, the music's notes or its own hard drop. */
  const uint8_t busy = session.heavy_tick || notes || rival_session.pilot.hard_rows;
  rival_page_refresh(&rival_session, busy ? 0 : RIVAL_ROWS_PER_FRAME);
  page_refresh();
  if (match_frames != 0xFFFF) ++match_frames;
}

/* MATCH_WON or MATCH_LOST once a page fills up (the player's first: the
   rival's page waits on busy frames), MATCH_QUIT when the player quits. */
static uint8_t play_round(void) {
  while (1) {
    frame_wait();
    if (input_pressed & BUTTON_START) {
      rival_page_hide_pair();
      if (page_pause()) return MATCH_QUIT;
    }
    play_frame();
    if (rival_session.phase == PHASE_OVER) return MATCH_WON;
    if (session.phase == PHASE_OVER) return MATCH_LOST;
  }
}

static void show_result(uint8_t result) {
  const char score[9] = {' ', ' ', (char)('0' + handover.rounds_won), ' ', '-', ' ',
                         (char)('0' + handover.rounds_lost), ' ', 0};
  page_message(result == MATCH_WON ? " YOU WIN" : "YOU LOSE", score);
  rival_page_hide_pair();
}

/* A ladder win opens the next rival and may be its quickest. */
static void count_ladder_win(void) {
  const uint8_t rival = handover.rival;
  if (rival == save_data.rivals_beaten && save_data.rivals_beaten < RIVALS) ++save_data.rivals_beaten;
  uint16_t seconds = 0;
  for (uint16_t frames = match_frames; frames >= FRAMES_PER_SECOND; frames -= FRAMES_PER_SECOND) ++seconds;
  if (!seconds) seconds = 1; /* 0 means no win yet */
  uint16_t *const best = &save_data.rival_best_seconds[rival];
  if (*best == 0 || seconds < *best) *best = seconds;
}

/* Stored with the screen off: the save takes a third of a frame. */
static uint8_t finish(uint8_t result) {
  handover.cpu_outcome = result;
  if (result == MATCH_QUIT) {
    screen_end();
    return SCREEN_LADDER;
  }
  music_restart(SONG_GAMEOVER);
  frames_wait(OUTCOME_FRAMES);
  screen_end();
  if (result == MATCH_WON && !handover.free_match) {
    count_ladder_win();
    lcd_off();
    save_store();
  }
  return SCREEN_LADDER;
}

uint8_t cpu_match_screen(void) {
  handover.rounds_won = handover.rounds_lost = 0;
  handover.match_seed = random_word();
  match_frames = 0;
  for (uint8_t round = 0;; ++round) {
    start_round(round);
    const uint8_t result = play_round();
    if (result == MATCH_QUIT) return finish(MATCH_QUIT);
    ++*(result == MATCH_WON ? &handover.rounds_won : &handover.rounds_lost);
    frame_wait();
    show_result(result);
    frame_wait();
    page_show_match_score(handover.rounds_won, handover.rounds_lost);
    if (handover.rounds_won == ROUNDS_TO_WIN || handover.rounds_lost == ROUNDS_TO_WIN) return finish(result);
    sfx_play(SFX_CONFIRM);
    frames_wait(ROUND_BREAK_FRAMES);
  }
}
