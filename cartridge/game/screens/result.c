/* After a match: who won, the running tally, and the choice to play again.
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

static void draw_result(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 5);
  print_at(BACKGROUND_AT(6, 3), handover.match_outcome == MATCH_WON ? "YOU WIN" : "YOU LOSE");
  draw_panel(BACKGROUND_AT(1, 7), 18, 5);
  print_at(BACKGROUND_AT(3, 8), "LINK MATCHES");
  print_at(BACKGROUND_AT(3, 10), "WON");
  print_number(BACKGROUND_AT(7, 10), save_data.link_wins, 3);
  print_at(BACKGROUND_AT(11, 10), "LOST");
  print_number(BACKGROUND_AT(15, 10), save_data.link_losses, 3);
  print_at(BACKGROUND_AT(3, 14), "A:PLAY AGAIN");
  print_at(BACKGROUND_AT(3, 15), "B:MENU");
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
