#ifndef VELLUMAR_RIVAL_PAGE_H
#define VELLUMAR_RIVAL_PAGE_H
/* The rival's page in the VS CPU panel at half height: every glyph drawn
   8 pixels wide and 4 high, two rows of the page to a tile, so the whole
   page fits 8 x 8 tiles beside the player's and each glyph still shows its
   silhouette. The 49 tiles (upper cell x lower cell) are made from the
   glyph tiles when the screen is built; the falling pair is a sprite or two
   of the same tiles, on the half rows. */

#include <stdint.h>

#include "session.h"

#define RIVAL_PAGE_LEFT 1 /* window column of the page's column 0 */
#define RIVAL_PAGE_TOP 8  /* window row of the page's rows 0 and 1 */

/* Makes the tiles and marks every row to draw; LCD off. */
void rival_page_draw(void);
/* Up to `rows` changed tile rows of `page` drawn, and its pair placed. */
void rival_page_refresh(Session *page, uint8_t rows);
void rival_page_hide_pair(void);

#endif
