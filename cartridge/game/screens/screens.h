#ifndef VELLUMAR_SCREENS_H
#define VELLUMAR_SCREENS_H
/* The screens of the game. Each runs until the player moves on and returns
   the screen that comes next; main() calls them in their banks.

   TITLE -> MENU, or DEMO after a while without a button
   DEMO -> TITLE
   MENU -> SOLO, PUZZLE_SELECT, LADDER, LINK_LOBBY, HIGH_SCORES, OPTIONS,
           POWER_OFF
           (1 PLAYER opens a list of its modes in the menu: ENDLESS and
           TIME ATTACK show the start level from within the menu, where A
           goes on to SOLO and B back to the list; PUZZLE goes on to
           PUZZLE_SELECT, VS CPU to LADDER)
   SOLO -> INITIALS (a place in the mode's table) or HIGH_SCORES
   PUZZLE_SELECT -> PUZZLE, or MENU
   PUZZLE -> PUZZLE_SELECT (cleared, given up or quit), or PUZZLE (again)
   INITIALS -> HIGH_SCORES -> MENU
   OPTIONS -> MENU
   LINK_LOBBY -> VERSUS, or MENU (cancelled or the link lost)
   VERSUS -> VERSUS_RESULT (won, lost, or no contest when the link went down)
   VERSUS_RESULT -> LINK_LOBBY (again) or MENU
   LADDER -> CPU_MATCH (a ladder match, or a free one with both start
             levels chosen), or MENU
   CPU_MATCH -> LADDER (won, lost or quit) */

#include <stdint.h>

#define SCREEN_TITLE 0
#define SCREEN_MENU 1
#define SCREEN_SOLO 2
#define SCREEN_DEMO 3
#define SCREEN_INITIALS 4
#define SCREEN_HIGH_SCORES 5
#define SCREEN_OPTIONS 6
#define SCREEN_LINK_LOBBY 7
#define SCREEN_VERSUS 8
#define SCREEN_VERSUS_RESULT 9
#define SCREEN_POWER_OFF 10
#define SCREEN_PUZZLE_SELECT 11
#define SCREEN_PUZZLE 12
#define SCREEN_LADDER 13
#define SCREEN_CPU_MATCH 14

uint8_t title_screen(void);        /* MENU_BANK */
uint8_t menu_screen(void);         /* MENU_BANK */
uint8_t start_level_screen(void);  /* MENU_BANK: SOLO or MENU */
uint8_t solo_screen(void);         /* PLAY_BANK */
uint8_t demo_screen(void);         /* PLAY_BANK */
uint8_t versus_screen(void);       /* PLAY_BANK */
uint8_t initials_screen(void);     /* TABLES_BANK */
uint8_t high_scores_screen(void);  /* TABLES_BANK */
uint8_t options_screen(void);      /* TABLES_BANK */
uint8_t puzzle_select_screen(void); /* MENU_BANK */
uint8_t puzzle_screen(void);       /* PLAY_BANK */
uint8_t lobby_screen(void);        /* LINK_BANK */
uint8_t result_screen(void);       /* LINK_BANK */
uint8_t ladder_screen(void);       /* LINK_BANK */
uint8_t cpu_match_screen(void);    /* PLAY_BANK */

/* What one screen leaves for the next. */
typedef struct {
  uint32_t score;           /* of the solo game just played */
  uint8_t mode;             /* of the solo game: MODE_ENDLESS, MODE_TIME_ATTACK */
  uint8_t table;            /* the table a score goes to and the scores screen shows (TABLE_...) */
  uint8_t table_place;      /* where it went in the table, or HIGH_SCORES */
  uint8_t puzzle;           /* the PUZZLE page to play or last played, from 0 */
  uint8_t start_level;      /* of the next solo game, 1 to LEVEL_TOP (0 before the first choice) */
  uint16_t match_seed;      /* agreed in the lobby */
  uint8_t match_lead;       /* this side gives the link clock */
  uint8_t match_outcome;    /* MATCH_WON, MATCH_LOST, MATCH_NO_CONTEST */
  uint8_t versus_level;     /* this side's start level in a match (0 before the first choice) */
  uint8_t rounds_won, rounds_lost; /* of the match just played */
  uint8_t save_news;        /* what the start-up found of the save (SAVE_...), for the first title */
  uint8_t rival;            /* the VS CPU rival, 0 to RIVALS - 1 */
  uint8_t rival_level;      /* its start level in a free match */
  uint8_t free_match;       /* 0: a ladder match, both from level 1 */
  uint8_t cpu_outcome;      /* of the VS CPU match just played: MATCH_WON, MATCH_LOST, 0 (quit) */
} Handover;

#define MODE_ENDLESS 0
#define MODE_TIME_ATTACK 1

#define MATCH_WON 1
#define MATCH_LOST 2
#define MATCH_NO_CONTEST 3 /* the link went down before the match was decided */

extern Handover handover;

#endif
