/* After a match: who won and by how many rounds (or no contest, the link
   lost), the running tally, and the choice to play again.
   The match's last packet keeps going out from here, so the other side can
   still settle the result if it is behind. */

#include "../engine/input.h"
#include "../engine/link.h"
#include "../engine/save.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../sound/sound.h"
#include "common.h"
#include "match.h"
#include "screens.h"

static const char *outcome_words(void) {
  if (handover.match_outcome == MATCH_WON) return "YOU WIN";
  if (handover.match_outcome == MATCH_LOST) return "YOU LOSE";
  return "NO CONTEST";
}

/* The rounds each side won, "2 - 1"; a match cut short shows where it stood. */
static void print_rounds(void) {
  const char text[6] = {(char)('0' + handover.rounds_won), ' ', '-', ' ',
                        (char)('0' + handover.rounds_lost), 0};
  print_at(BACKGROUND_AT(8, 4), text);
}

static void draw_result(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 5);
  print_at(BACKGROUND_AT(handover.match_outcome == MATCH_NO_CONTEST ? 5 : 6, 2), outcome_words());
  print_rounds();
  draw_panel(BACKGROUND_AT(1, 7), 18, 7);
  print_at(BACKGROUND_AT(3, 8), "LINK MATCHES");
  print_at(BACKGROUND_AT(3, 10), "WON");
  print_number(BACKGROUND_AT(7, 10), save_data.link_wins, 3);
  print_at(BACKGROUND_AT(11, 10), "LOST");
  print_number(BACKGROUND_AT(15, 10), save_data.link_losses, 3);
  print_at(BACKGROUND_AT(3, 12), "NO CONTEST");
  print_number(BACKGROUND_AT(15, 12), save_data.link_no_contests, 3);
  print_at(BACKGROUND_AT(3, 15), "A:PLAY AGAIN");
  print_at(BACKGROUND_AT(3, 16), "B:MENU");
}

uint8_t result_screen(void) {
  draw_result();
  music_for_screen(SONG_TITLE);
  screen_show(0);
  while (1) {
    frame_wait();
    link_frame();
    if (input_pressed & (BUTTON_A | BUTTON_START)) {
      sfx_play(SFX_CONFIRM);
      screen_end();
      return SCREEN_LINK_LOBBY;
    }
    if (input_pressed & BUTTON_B) {
      link_close();
      screen_end();
      return SCREEN_MENU;
    }
  }
}
