#ifndef VELLUMAR_RIVAL_SESSION_H
#define VELLUMAR_RIVAL_SESSION_H
/* The computer rival's page in VS CPU: a second Session run by the very
   same code as the player's (rival_session.c compiles session.c again
   under these names), silent, and without the music's hurry; and the
   rival's mind at its buttons (rival_play.c). Both live in RIVAL_BANK,
   reached with far_call, their arguments in the globals below; the page
   itself is read from anywhere. */

#include "session.h"

extern Session rival_session;

void rival_session_start(uint16_t seed, uint8_t start_level);
void rival_session_frame(uint8_t pressed, uint8_t repeated, uint8_t held);

extern uint16_t rival_play_seed;  /* the round's glyphs */
extern uint8_t rival_play_level;  /* the rival's start level */
extern uint8_t rival_play_style;  /* its place in the ladder (rules/rival.h) */
extern uint8_t rival_play_busy;   /* RIVAL_... for this frame */
#define RIVAL_FREE 0
#define RIVAL_MIND_RESTS 1     /* the mind weighs no place, its hands go on */
#define RIVAL_SETTLING_WAITS 2 /* the same, and the page waits unless its pair is in the air */
#define RIVAL_PAGE_WAITS 3     /* the mind rests entirely, the page waits as above */

/* RIVAL_BANK: a new round of the rival's page, its mind fresh. */
void rival_play_start(void);
/* RIVAL_BANK: one frame of the rival's page, its mind at the buttons. */
void rival_play_frame(void);

#endif
