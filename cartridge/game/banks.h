#ifndef VELLUMAR_BANKS_H
#define VELLUMAR_BANKS_H
/* Which ROM bank holds what (the build places each source file; these must
   agree with cartridge/CMakeLists.txt). Bank 0 is always visible and holds
   start-up, interrupt handlers, the engine, the sound driver and the rules
   of play. */

#define MENU_BANK 1   /* screens/title.c, screens/menu.c, screens/start_level.c, screens/puzzle_select.c */
#define ASSETS_BANK 2 /* the font and the tile sheet */
#define PLAY_BANK 3   /* play/ with the advisor and the puzzle rules: solo, demo, puzzles, versus and VS CPU */
#define TABLES_BANK 4 /* screens/scores.c, screens/initials.c, screens/options.c */
#define LINK_BANK 5   /* screens/lobby.c, screens/result.c, screens/ladder.c */
#define RIVAL_BANK 5  /* the VS CPU rival: rules/rival.c, play/rival_session.c, play/rival_play.c */
#define SOUND_BANK 6  /* sound/ data */
#define LOGO_BANK 7   /* the title logo */
#define PUZZLE_PAGES_BANK 7 /* rules/puzzle_pages.c */

#endif
