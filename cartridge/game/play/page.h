#ifndef VELLUMAR_PAGE_H
#define VELLUMAR_PAGE_H
/* The page on screen: the well on the background at the left, the falling
   pair as two sprites, and the side panel in the window layer at the right.
   Only rows that the rules or the flash marked as changed are sent, a few
   rows per frame. */

#include <stdint.h>

#define PANEL_SOLO 0
#define PANEL_DEMO 1
#define PANEL_VERSUS 2
#define PANEL_PUZZLE 3      /* the puzzle's number and the pairs left */
#define PANEL_TIME_ATTACK 4 /* as solo, with the time left for the best */

/* Builds the whole screen; LCD off. */
void page_draw(uint8_t panel);
/* The same page empty again for another game, the LCD on: the well's rows
   go out a few a frame with the next refreshes. The caller starts the
   session anew first. */
void page_restart(void);
/* Brings the screen up to date with the session; once per frame. */
void page_refresh(void);
/* A word across the middle of the well (PAUSED, GAME OVER...); the cells
   under it come back with the next refreshes after page_clear_message. */
void page_message(const char *first_line, const char *second_line);
void page_clear_message(void);
/* Hides the well's contents while paused and says how to go on; the well
   comes back after page_clear_message. */
void page_show_pause(void);

/* Rows of the well wait to be drawn: the next frames carry them. */
uint8_t page_drawing(void);

/* Takes the falling pair off the screen (a game ended with it in the air). */
void page_hide_pair(void);
/* The pause over the page, music held: Start goes on (returns 0), Select
   quits (returns 1). */
uint8_t page_pause(void);

/* The puzzle's number (from 1) in a PANEL_PUZZLE. */
void page_show_puzzle(uint8_t number);
/* The time left as M:SS in a PANEL_TIME_ATTACK. */
void page_show_time(uint8_t seconds);

/* The rival's column heights for the small page in the versus panel; only
   the tiles of columns 2 x `column_pair` and the next one are looked at. */
void page_show_rival(const uint8_t heights[8], uint8_t column_pair);

/* The match score in the versus panel: rounds won by this side and by the
   rival. */
void page_show_match_score(uint8_t won, uint8_t lost);

#endif
