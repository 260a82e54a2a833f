/* A match against the copy at the other end of the link: both pages get the
   same glyphs, chains send blots across, and the first page to fill up loses
   (the packets are described in screens/match.h). */

#include "../engine/input.h"
#include "../engine/link.h"
#include "../engine/save.h"
#include "../engine/video.h"
#include "../screens/common.h"
#include "../screens/match.h"
#include "../screens/screens.h"
#include "../sound/sound.h"
#include "page.h"
#include "session.h"

#define BLOTS_WAITING_MAX 48
#define OUTCOME_FRAMES 150
#define LOST_MESSAGE_FRAMES 120
#define TICKS_MASK 0x3FFF

typedef struct {
  uint8_t heights[WELL_COLUMNS];
  uint8_t blots_seen;    /* the rival's running total we have taken */
  uint8_t topped;        /* the rival's page filled up ... */
  uint16_t topped_tick;  /* ... at this frame of its match */
  uint8_t standing;      /* the rival stopped because ours did */
  uint8_t heights_changed; /* bit n: columns 2n and 2n+1 */
} Rival;

static Rival rival;
static uint8_t we_topped;
static uint8_t column_pair;
static uint16_t quiet_frames;

static void take_blots(uint8_t total) {
  const uint8_t fresh = (total - rival.blots_seen) & LINK_DATA_MAX;
  rival.blots_seen = total;
  if (!fresh) return;
  const uint8_t waiting = session.blots_waiting + fresh;
  session.blots_waiting = waiting > BLOTS_WAITING_MAX ? BLOTS_WAITING_MAX : waiting;
  session.hud_changed |= HUD_BLOTS;
}

static void take_heights(uint8_t first, uint8_t second) {
  const uint8_t column = (first >> 4) * 2;
  if (column >= WELL_COLUMNS) return;
  const uint8_t left = first & 0x0F;
  const uint8_t right = second > WELL_ROWS ? WELL_ROWS : second;
  /* Most packets repeat what is shown; redrawing the small page for them
     cost a fifth of a frame. */
  if (left == rival.heights[column] && right == rival.heights[column + 1]) return;
  rival.heights[column] = left;
  rival.heights[column + 1] = right;
  rival.heights_changed |= 1 << (first >> 4);
}

static void hear(const LinkPacket *packet) {
  quiet_frames = 0;
  switch (packet->kind) {
    case KIND_PLAY:
      take_blots(packet->data[0]);
      take_heights(packet->data[1], packet->data[2]);
      break;
    case KIND_TOPPED:
      take_blots(packet->data[0]);
      rival.topped = 1;
      rival.topped_tick = (uint16_t)packet->data[1] << 7 | packet->data[2];
      break;
    case KIND_STANDING:
      rival.standing = 1;
      break;
  }
}

/* The heights are looked up again only after the page has changed: while a
   pair falls (most frames) it has not, and the lookup cost a twelfth of a
   frame. */
static uint8_t heights_stale; /* bit n: columns 2n and 2n+1 */
static uint8_t own_heights[WELL_COLUMNS];

static uint8_t height_for_packet(uint8_t column) {
  const uint8_t height = well_height(&session.well, column);
  return height > 15 ? 15 : height;
}

static void refresh_own_heights(uint8_t pair) {
  if (!(heights_stale & 1 << pair)) return;
  heights_stale &= ~(1 << pair);
  own_heights[pair * 2] = height_for_packet(pair * 2);
  own_heights[pair * 2 + 1] = height_for_packet(pair * 2 + 1);
}

static void tell(void) {
  /* Seen here every frame, before the page's redraw takes the changes. */
  if (session.well.changed_rows) heights_stale = 0x0F;
  if (!link_sent()) return;
  LinkPacket packet;
  packet.data[0] = session.blots_sent;
  const uint16_t tick = session.ticks & TICKS_MASK;
  if (we_topped) {
    packet.kind = KIND_TOPPED;
    packet.data[1] = tick >> 7;
    packet.data[2] = tick & LINK_DATA_MAX;
  } else if (rival.topped) {
    packet.kind = KIND_STANDING;
    packet.data[1] = packet.data[2] = 0;
  } else if (session.heavy_tick) {
    /* A page-wide step or the search's copy filled this frame: the column
       heights can wait a frame, a frame over budget cannot. */
    return;
  } else {
    packet.kind = KIND_PLAY;
    refresh_own_heights(column_pair);
    packet.data[1] = column_pair << 4 | own_heights[column_pair * 2];
    packet.data[2] = own_heights[column_pair * 2 + 1];
    column_pair = (column_pair + 1) & 3;
  }
  link_send(&packet);
}

/* MATCH_WON or MATCH_LOST once both final packets are known, else 0. Both
   sides reach the same answer from the same two facts. */
static uint8_t outcome(void) {
  if (!we_topped) return rival.topped ? MATCH_WON : 0;
  if (rival.standing) return MATCH_LOST;
  if (!rival.topped) return 0;
  const uint16_t ours = session.ticks & TICKS_MASK;
  if (ours != rival.topped_tick) return ours < rival.topped_tick ? MATCH_LOST : MATCH_WON;
  return handover.match_lead ? MATCH_WON : MATCH_LOST;
}

static void show_rival(void) {
  for (uint8_t pair = 0; pair < WELL_COLUMNS / 2; ++pair) {
    if (rival.heights_changed & 1 << pair) page_show_rival(rival.heights, pair);
  }
  rival.heights_changed = 0;
}

static void start_match(void) {
  for (uint8_t i = 0; i < WELL_COLUMNS; ++i) rival.heights[i] = 0;
  rival.blots_seen = rival.topped = rival.standing = 0;
  rival.heights_changed = 0x0F;
  we_topped = 0;
  column_pair = 0;
  heights_stale = 0x0F;
  quiet_frames = 0;
  link_set_lead(handover.match_lead);
  screen_begin();
  page_draw(PANEL_VERSUS);
  session_start(handover.match_seed, 1); /* a handicap would start higher */
  /* The whole page and the small one while the screen is still off: drawn
     a few rows a frame next to the link, they overran the first frames. */
  for (uint8_t row = 0; row < WELL_ROWS; ++row) page_refresh();
  show_rival();
  music_restart(SONG_VERSUS);
  screen_show(LAYERS_WINDOW);
}

static uint8_t link_lost(void) {
  page_message("  LINK", "  LOST");
  frames_wait(LOST_MESSAGE_FRAMES);
  link_close();
  screen_end();
  return SCREEN_MENU;
}

static void play_frame(void) {
  if (we_topped || rival.topped) return;
  session_frame(input_pressed, input_repeated, input_held);
  if (session.phase == PHASE_OVER) we_topped = 1;
}

static uint8_t finish(uint8_t result) {
  handover.match_outcome = result;
  if (result == MATCH_WON) {
    ++save_data.link_wins;
  } else {
    ++save_data.link_losses;
  }
  page_message("  YOU", result == MATCH_WON ? "  WIN" : "  LOSE");
  music_restart(SONG_GAMEOVER);
  for (uint8_t frames = 0; frames < OUTCOME_FRAMES; ++frames) {
    frame_wait();
    link_frame();
    tell();
  }
  screen_end();
  /* Stored with the screen off: the save and its checksum take half a
     frame, which no frame of the outcome has to spare next to the link. */
  lcd_off();
  save_store();
  return SCREEN_VERSUS_RESULT;
}

uint8_t versus_screen(void) {
  start_match();
  while (1) {
    frame_wait();
    link_frame();
    LinkPacket packet;
    if (link_receive(&packet)) hear(&packet);
    ++quiet_frames;
    if (LINK_LOST(quiet_frames)) return link_lost();
    play_frame();
    tell();
    if (!session.heavy_tick) show_rival(); /* else the next frame */
    page_refresh();
    const uint8_t result = outcome();
    if (result) return finish(result);
  }
}
