#ifndef VELLUMAR_BANKS_H
#define VELLUMAR_BANKS_H
/* Which ROM bank holds what (the build places each source file; these must
   agree with cartridge/CMakeLists.txt). Bank 0 is always visible and holds
   start-up, interrupt handlers, the engine and the sound driver. */

#define MENU_BANK 1   /* screens/title.c, screens/menu.c, screens/start_level.c, screens/puzzle_select.c */
#define ASSETS_BANK 2 /* the font and the tile sheet */
#define PLAY_BANK 3   /* rules/ and play/: the game itself, solo, demo, puzzles and versus */
#define TABLES_BANK 4 /* screens/scores.c, screens/initials.c, screens/options.c */
#define LINK_BANK 5   /* screens/lobby.c, screens/result.c */
#define SOUND_BANK 6  /* sound/ data */
#define LOGO_BANK 7   /* the title logo */
#define PUZZLE_PAGES_BANK 7 /* rules/puzzle_pages.c */

#endif
