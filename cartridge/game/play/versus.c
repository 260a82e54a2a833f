/* A match against the copy at the other end of the link: best of three
   rounds, both pages on the same glyphs in a round, each from its own
   player's start level. Chains send blots across, after first cancelling
   those on their way to the page that made them; the first page to fill up
   loses the round (the packets are described in screens/match.h). */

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

#define OUTCOME_FRAMES 150
#define TICK_LATER_MAX (MATCH_TICK_MASK / 2) /* a difference beyond is the other way round */
#define BLOTS_EVERY 5 /* of the packets in turn, one repeats the blots */
/* A page wiped in place between rounds is drawn before the round's first
   tick: its rows (three a frame) and then the rival's small page (a column
   pair a frame). All at once next to the link, they overran the frame. */
#define ROUND_ROWS_FRAMES 6
#define ROUND_DRAW_FRAMES (ROUND_ROWS_FRAMES + WELL_COLUMNS / 2)

typedef struct {
  uint8_t heights[WELL_COLUMNS];
  uint8_t blots_seen;    /* the rival's running total we have taken */
  uint8_t topped;        /* the rival's page filled up ... */
  uint16_t topped_tick;  /* ... at this frame of its round */
  uint8_t standing;      /* the rival stopped because ours did */
  uint8_t heard;         /* the rival has our final packet: it has decided */
  uint8_t heights_changed; /* bit n: columns 2n and 2n+1 */
} Rival;

static Rival rival;
static uint8_t round_number;
static uint8_t tag; /* this round's, first in every packet */
static uint8_t we_topped;
static uint16_t topped_tick;
static uint8_t decided; /* MATCH_WON or MATCH_LOST once both final packets are known */
static uint8_t final_told; /* the final packet as last staged: its kind, bit 7 its `heard` */
static uint8_t column_pair;
static uint8_t turn; /* counts packets in turn towards the blots' repeat */
static uint16_t quiet_frames;
static uint8_t blots_counted; /* session.blots_sent as last offset */
static uint8_t blots_out;     /* sent to the rival this round, after cancelling; wraps at 128 */
static uint8_t blots_told;    /* blots_out as last staged */

static void take_blots(uint8_t total) {
  const uint8_t fresh = (total - rival.blots_seen) & LINK_DATA_MAX;
  rival.blots_seen = total;
  if (!fresh) return;
  const uint8_t waiting = session.blots_waiting + fresh;
  session.blots_waiting = waiting > BLOTS_WAITING_MAX ? BLOTS_WAITING_MAX : waiting;
  session.hud_changed |= HUD_BLOTS;
}

/* What our chains have just earned cancels blots still waiting for our
   page first; only the rest goes to the rival. */
static void offset_blots(void) {
  const uint8_t fresh = (session.blots_sent - blots_counted) & LINK_DATA_MAX;
  if (!fresh) return;
  blots_counted = session.blots_sent;
  const uint8_t cancelled = fresh < session.blots_waiting ? fresh : session.blots_waiting;
  if (cancelled) {
    session.blots_waiting -= cancelled;
    session.hud_changed |= HUD_BLOTS;
  }
  blots_out = (blots_out + fresh - cancelled) & LINK_DATA_MAX;
}

static void take_heights(const LinkPacket *packet) {
  const uint8_t pair = packet->data[0] >> 4 & 3;
  const uint8_t column = pair * 2;
  const uint8_t left = packet->data[0] & 0x0F;
  const uint8_t right = packet->data[1] & 0x0F;
  /* Most packets repeat what is shown; redrawing the small page for them
     cost a fifth of a frame. */
  if (left == rival.heights[column] && right == rival.heights[column + 1]) return;
  rival.heights[column] = left;
  rival.heights[column + 1] = right;
  rival.heights_changed |= 1 << pair;
}

/* The tag a packet carries; a page packet has only its low bits, the rest
   read as ours. */
static uint8_t tag_of(const LinkPacket *packet) {
  if (packet->kind != KIND_PAGE) return packet->data[0];
  return (tag & ~0x0F) | PAGE_PACKET_TAG(packet);
}

static void take_final(const LinkPacket *packet) {
  if (packet->kind == KIND_TOPPED) {
    rival.topped = 1;
    rival.topped_tick = (uint16_t)(packet->data[1] & 0x3F) << 7 | packet->data[2];
    rival.heard = packet->data[1] >> 6;
  } else {
    rival.standing = 1;
    rival.heard = packet->data[1] & 1;
  }
}

static uint8_t match_kind(uint8_t kind) {
  return kind == KIND_PAGE || kind == KIND_BLOTS || kind == KIND_TOPPED || kind == KIND_STANDING;
}

/* Packets of another match are no sign of life; those of another round of
   this one are, but no news: a final packet left over from the last round
   never ends this one. One of the next round shows the rival is done with
   this one. The leader repeats this match's seed until it hears READY,
   which at a long round trip takes seconds into the match. */
static void hear(const LinkPacket *packet) {
  if (packet->kind == KIND_SEED &&
      (packet->data[0] | (uint16_t)packet->data[1] << 7) == handover.match_seed) {
    quiet_frames = 0;
    return;
  }
  if (!match_kind(packet->kind)) return;
  const uint8_t packet_tag = tag_of(packet);
  if ((packet_tag & MATCH_TAG_MATCH) != (tag & MATCH_TAG_MATCH)) return;
  quiet_frames = 0;
  if (packet_tag != tag) {
    if (packet_tag == tag + 1) rival.heard = 1;
    return;
  }
  switch (packet->kind) {
    case KIND_PAGE:
      take_heights(packet);
      break;
    case KIND_BLOTS:
      take_blots(packet->data[1]);
      break;
    default:
      take_final(packet);
      break;
  }
}

/* A tick with room beside it for the small page and the heights: not one
   whose own work filled the frame, nor the few of the group search, nor one
   whose frame began with the music's notes. */
static uint8_t light_tick(void) {
  return !session.heavy_tick && session.phase != PHASE_MARKING && !music_played_notes();
}

/* The small page waits while the score is redrawn (each row of a soft
   drop): both next to the music and the link ran over the frame. It waits
   a few frames at most. */
#define RIVAL_WAIT_MAX 6
static uint8_t rival_waited;

static uint8_t rival_may_show(void) {
  if (!light_tick()) return 0;
  if (!(session.hud_changed & HUD_SCORE) || rival_waited == RIVAL_WAIT_MAX) {
    rival_waited = 0;
    return 1;
  }
  ++rival_waited;
  return 0;
}

/* The heights are looked up again only after the page has changed, one
   column pair a frame: while a pair falls (most frames) it has not, and
   looking up all four at once next to a redraw overran the frame. */
static uint8_t heights_stale;  /* bit n: columns 2n and 2n+1 */
static uint8_t pairs_to_tell;  /* bit n: may differ from what the rival was told */
static uint8_t own_heights[WELL_COLUMNS];
static uint8_t told_heights[WELL_COLUMNS];

/* What waits in the link, not yet on its way: a page packet is chosen
   afresh when the page changes meanwhile; news that went first is never
   replaced by a page packet. */
#define STAGED_NOTHING 0
#define STAGED_PAGE 1
#define STAGED_REPEAT 2 /* the blots again */
#define STAGED_FIRST 3
static uint8_t staged;
static uint8_t staged_pair;
static uint8_t staged_left, staged_right;
static uint8_t going_pair; /* the page packet on its way, or PAIR_NONE */
#define PAIR_NONE 0xFF
#define HEIGHT_UNTOLD 0xFF /* never a height: the pair goes again */

static uint8_t height_for_packet(uint8_t column) {
  const uint8_t height = well_height(&session.well, column);
  return height > 15 ? 15 : height;
}

static void refresh_stale_pair(void) {
  if (!heights_stale) return;
  uint8_t pair = column_pair;
  while (!(heights_stale & 1 << pair)) pair = (pair + 1) & 3;
  heights_stale &= ~(1 << pair);
  own_heights[pair * 2] = height_for_packet(pair * 2);
  own_heights[pair * 2 + 1] = height_for_packet(pair * 2 + 1);
}

static uint8_t differs(uint8_t pair) {
  return own_heights[pair * 2] != told_heights[pair * 2] ||
         own_heights[pair * 2 + 1] != told_heights[pair * 2 + 1];
}

/* The first pair, from the one in turn, known to differ from what the
   rival was told; PAIR_NONE when none is known yet. */
static uint8_t changed_pair(void) {
  uint8_t pair = column_pair;
  for (uint8_t i = 0; i < WELL_COLUMNS / 2; ++i, pair = (pair + 1) & 3) {
    const uint8_t bit = 1 << pair;
    if (!(pairs_to_tell & bit) || (heights_stale & bit)) continue;
    if (differs(pair)) return pair;
    pairs_to_tell &= ~bit;
  }
  return PAIR_NONE;
}

static void stage_page(LinkPacket *packet, uint8_t pair) {
  const uint8_t left = own_heights[pair * 2];
  const uint8_t right = own_heights[pair * 2 + 1];
  packet->kind = KIND_PAGE;
  packet->data[0] = (PAGE_TAG(tag) & 0x08) << 3 | pair << 4 | left;
  packet->data[1] = (PAGE_TAG(tag) & 0x07) << 4 | right;
  link_send(packet);
  staged = STAGED_PAGE;
  staged_pair = pair;
  staged_left = left;
  staged_right = right;
}

/* The staged packet has started: what it told is the rival's now. */
static void note_started(void) {
  going_pair = PAIR_NONE;
  if (staged == STAGED_PAGE) {
    const uint8_t pair = staged_pair;
    going_pair = pair;
    told_heights[pair * 2] = staged_left;
    told_heights[pair * 2 + 1] = staged_right;
    if (!(heights_stale & 1 << pair) && !differs(pair)) pairs_to_tell &= ~(1 << pair);
  }
  staged = STAGED_NOTHING;
}

/* News that goes first cuts short the page packet on its way: that pair
   goes again. */
static void send_first(LinkPacket *packet) {
  if ((staged == STAGED_PAGE || staged == STAGED_REPEAT) && link_sent()) note_started();
  if (going_pair != PAIR_NONE && !link_sent_whole()) {
    told_heights[going_pair * 2] = HEIGHT_UNTOLD;
    pairs_to_tell |= 1 << going_pair;
  }
  going_pair = PAIR_NONE;
  link_send_first(packet);
  staged = STAGED_FIRST;
}

static void tell_page(LinkPacket *packet) {
  if (staged != STAGED_NOTHING && link_sent()) note_started();
  if (staged == STAGED_FIRST) return;
  refresh_stale_pair();
  uint8_t pair = changed_pair();
  if (staged != STAGED_NOTHING) {
    /* Waiting: replaced only by news it does not carry. */
    if (pair == PAIR_NONE) return;
    if (staged == STAGED_PAGE && pair == staged_pair && own_heights[pair * 2] == staged_left &&
        own_heights[pair * 2 + 1] == staged_right) {
      return;
    }
  } else if (pair == PAIR_NONE) {
    if (heights_stale) return; /* the packet on its way repeats meanwhile */
    if (++turn >= BLOTS_EVERY) {
      turn = 0;
      packet->kind = KIND_BLOTS;
      packet->data[1] = blots_out;
      link_send(packet);
      staged = STAGED_REPEAT;
      return;
    }
    pair = column_pair;
    column_pair = (column_pair + 1) & 3;
  }
  stage_page(packet, pair);
}

/* Our final packet, staged again only when it changes: each staging cuts
   short the one going out. */
static void tell_final(LinkPacket *packet) {
  const uint8_t heard = decided != 0;
  if (we_topped) {
    packet->kind = KIND_TOPPED;
    packet->data[1] = heard << 6 | topped_tick >> 7;
    packet->data[2] = topped_tick & LINK_DATA_MAX;
  } else {
    packet->kind = KIND_STANDING;
    packet->data[1] = heard;
  }
  const uint8_t told = packet->kind | heard << 7;
  if (told == final_told) return;
  final_told = told;
  send_first(packet);
}

static void tell(void) {
  /* Seen here every frame, before the page's redraw takes the changes. */
  if (session.well.changed_rows) heights_stale = pairs_to_tell = 0x0F;
  LinkPacket packet;
  packet.data[0] = tag;
  packet.data[1] = packet.data[2] = 0;
  if (we_topped || rival.topped) {
    tell_final(&packet);
    return;
  }
  if (blots_out != blots_told) {
    blots_told = blots_out;
    packet.kind = KIND_BLOTS;
    packet.data[1] = blots_out;
    send_first(&packet);
    return;
  }
  /* The column heights can wait a frame or two, a frame over budget cannot. */
  if (light_tick()) tell_page(&packet);
}

/* MATCH_WON or MATCH_LOST for the round once both final packets are known,
   else 0. Both sides reach the same answer from the same two facts. */
static uint8_t outcome(void) {
  if (!we_topped) return rival.topped ? MATCH_WON : 0;
  if (rival.standing) return MATCH_LOST;
  if (!rival.topped) return 0;
  const uint16_t later = (topped_tick - rival.topped_tick) & MATCH_TICK_MASK;
  if (later) return later <= TICK_LATER_MAX ? MATCH_WON : MATCH_LOST;
  return handover.match_lead ? MATCH_WON : MATCH_LOST;
}

/* Both sides have decided and both know it: ours has gone in full. */
static uint8_t agreed(void) {
  return decided && rival.heard && (final_told & 0x80) && link_sent_whole();
}

/* One column pair a frame: a new round changes all four at once. */
static void show_rival(void) {
  for (uint8_t pair = 0; pair < WELL_COLUMNS / 2; ++pair) {
    if (!(rival.heights_changed & 1 << pair)) continue;
    rival.heights_changed &= ~(1 << pair);
    page_show_rival(rival.heights, pair);
    return;
  }
}

static void start_round(void) {
  for (uint8_t i = 0; i < WELL_COLUMNS; ++i) rival.heights[i] = 0;
  rival.blots_seen = rival.topped = rival.standing = rival.heard = 0;
  rival.heights_changed = 0x0F;
  tag = MATCH_TAG(handover.match_seed, round_number);
  we_topped = decided = final_told = 0;
  column_pair = turn = 0;
  /* An empty page: nothing to look up before its first change. */
  heights_stale = pairs_to_tell = 0;
  staged = STAGED_NOTHING;
  going_pair = PAIR_NONE;
  for (uint8_t i = 0; i < WELL_COLUMNS; ++i) own_heights[i] = told_heights[i] = 0;
  quiet_frames = 0;
  blots_counted = blots_out = blots_told = 0;
  session_start(ROUND_SEED(handover.match_seed, round_number), handover.versus_level);
  if (round_number) {
    /* The next round wipes the page in place, the screen staying on; the
       score under it already shows the rounds so far. */
    page_restart();
    return;
  }
  screen_begin();
  page_draw(PANEL_VERSUS);
  page_show_match_score(0, 0);
  /* The whole page and the small one while the screen is still off: drawn
     a few rows a frame next to the link, they overran the first frames. */
  for (uint8_t row = 0; row < WELL_ROWS; ++row) page_refresh();
  for (uint8_t pair = 0; pair < WELL_COLUMNS / 2; ++pair) show_rival();
  music_restart(SONG_VERSUS);
  screen_show(LAYERS_WINDOW);
}

static void play_frame(void) {
  if (we_topped || rival.topped) return;
  session_frame(input_pressed, input_repeated, input_held);
  offset_blots();
  if (session.phase != PHASE_OVER) return;
  we_topped = 1;
  topped_tick = session.ticks & MATCH_TICK_MASK;
}

/* One frame of the link: 1 when it is lost. */
static uint8_t listen(void) {
  link_frame();
  LinkPacket packet;
  while (link_receive(&packet)) hear(&packet);
  if (quiet_frames != 0xFFFF) ++quiet_frames;
  return quiet_frames >= MATCH_SILENT_FRAMES;
}

/* MATCH_WON or MATCH_LOST for the round once decided, or MATCH_NO_CONTEST
   when the link went down. */
static uint8_t play_round(void) {
  while (1) {
    frame_wait();
    if (listen()) return MATCH_NO_CONTEST;
    play_frame();
    if (!decided) decided = outcome();
    tell();
    if (rival.heights_changed && rival_may_show()) show_rival();
    page_refresh();
    if (decided) return decided;
  }
}

/* "YOU WIN" or "YOU LOSE" over the well with the rounds so far under it. */
static void show_result(uint8_t result) {
  const char score[9] = {' ', ' ', (char)('0' + handover.rounds_won), ' ', '-', ' ',
                         (char)('0' + handover.rounds_lost), ' ', 0};
  page_message(result == MATCH_WON ? " YOU WIN" : "YOU LOSE", score);
}

/* The round's result shows while both sides make sure the other has it.
   Returns 1 when the link went down first. */
static uint8_t agree(uint8_t result) {
  /* The message and the score each a frame of their own after the last of
     play: all in one overran it. */
  uint8_t shown = 0;
  while (shown < 2 || !agreed()) {
    frame_wait();
    if (listen()) return 1;
    tell();
    if (shown == 0) {
      show_result(result);
    } else if (shown == 1) {
      page_show_match_score(handover.rounds_won, handover.rounds_lost);
    }
    if (shown < 2) ++shown;
  }
  return 0;
}

/* Returns 1 when the link went down meanwhile. */
static uint8_t draw_new_round(void) {
  for (uint8_t frame = 0; frame < ROUND_DRAW_FRAMES; ++frame) {
    frame_wait();
    if (listen()) return 1;
    if (frame < ROUND_ROWS_FRAMES) {
      /* The panel waits for the frame of the last row: all of it next to
         the first rows overran the frame. */
      const uint8_t hud = session.hud_changed;
      if (frame < ROUND_ROWS_FRAMES - 1) session.hud_changed = 0;
      page_refresh();
      session.hud_changed |= hud;
    } else {
      show_rival();
    }
  }
  return 0;
}

/* The result for `frames` frames while our final packet keeps going out.
   Returns 1 when the link went down. */
static uint8_t show_round(uint8_t frames) {
  while (frames--) {
    frame_wait();
    if (listen()) return 1;
    tell();
  }
  return 0;
}

static void count_match(uint8_t result) {
  handover.match_outcome = result;
  if (result == MATCH_NO_CONTEST) {
    ++save_data.link_no_contests;
  } else if (result == MATCH_WON) {
    ++save_data.link_wins;
  } else {
    ++save_data.link_losses;
  }
}

/* Stored once the outcome has been shown, with the screen off: the save
   takes a third of a frame, which no frame next to the link has to spare. */
static void store_tally(void) {
  lcd_off();
  save_store();
}

static uint8_t no_contest(void) {
  count_match(MATCH_NO_CONTEST);
  page_message("   NO", "CONTEST");
  frames_wait(OUTCOME_FRAMES);
  link_close();
  screen_end();
  store_tally();
  return SCREEN_VERSUS_RESULT;
}

static uint8_t finish(uint8_t result) {
  count_match(result);
  music_restart(SONG_GAMEOVER);
  /* The match is over and both sides know it: a link lost now changes
     nothing. */
  show_round(OUTCOME_FRAMES);
  screen_end();
  store_tally();
  return SCREEN_VERSUS_RESULT;
}

uint8_t versus_screen(void) {
  handover.rounds_won = handover.rounds_lost = 0;
  /* The follower gives the clock too once a frame has gone by without a
     transfer: over a slow link twice the bytes of the leader's clock alone,
     over a quick one no more handler runs than that. */
  link_set_lead(handover.match_lead);
  link_set_quiet_limit(MATCH_QUIET_LIMIT);
  for (round_number = 0;; ++round_number) {
    start_round();
    if (round_number && draw_new_round()) return no_contest();
    const uint8_t result = play_round();
    if (result == MATCH_NO_CONTEST) return no_contest();
    uint8_t *const rounds = result == MATCH_WON ? &handover.rounds_won : &handover.rounds_lost;
    ++*rounds;
    if (agree(result)) {
      /* Not agreed: the round is not counted. */
      --*rounds;
      return no_contest();
    }
    if (handover.rounds_won == ROUNDS_TO_WIN) return finish(MATCH_WON);
    if (handover.rounds_lost == ROUNDS_TO_WIN) return finish(MATCH_LOST);
    sfx_play(SFX_CONFIRM);
    if (show_round(ROUND_BREAK_FRAMES)) return no_contest();
  }
}
