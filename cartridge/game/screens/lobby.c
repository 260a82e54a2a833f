/* Waiting for the other player: each picks the level its own page starts
   at (a handicap between players of different strength) and presses A; the
   copies then agree who leads and on the seed of the match (see match.h). */

#include "../engine/input.h"
#include "../engine/link.h"
#include "../engine/random.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../hardware.h"
#include "../rules/pace.h"
#include "../sound/sound.h"
#include "common.h"
#include "match.h"
#include "screens.h"

#define SEED_MASK 0x3FFF /* two 7-bit data bytes */
#define NONCES_KEPT 8
#define LOST_MESSAGE_FRAMES 120
#define STATUS_ROW 7
#define LEVEL_ROW 10
#define RIVAL_ROW 11
#define LEVEL_COLUMN 15
#define LEFT_SPRITE 0
#define RIGHT_SPRITE 1

static uint8_t nonce;
/* Our last nonces: a side that is still starting up answers with what it was
   sent, so our own packets can come back, and must not pass for a partner. */
static uint8_t nonces_used[NONCES_KEPT];
static uint8_t nonces_at;
static uint8_t partner_nonce; /* as last heard, 0 before */
static uint8_t partner_seen;
static uint8_t settled; /* each side has heard the other's current nonce */
static uint8_t leads;
static uint16_t lobby_frames; /* since the lobby opened */
static uint16_t quiet_frames;
static uint8_t ready; /* the player pressed A: the level is fixed, the handshake runs */
static uint8_t rival_level_shown;
static uint8_t other_format_seen;

static void send(uint8_t kind, uint8_t first, uint8_t second, uint8_t third) {
  LinkPacket packet;
  packet.kind = kind;
  packet.data[0] = first;
  packet.data[1] = second;
  packet.data[2] = third;
  link_send(&packet);
}

/* Our nonce, the partner's as we last heard it, and our start level. */
static void send_lobby(void) { send(KIND_LOBBY, nonce, partner_nonce, handover.versus_level); }

static void draw_nonce(void) {
  nonce = 1 + random_byte() % LINK_DATA_MAX;
  nonces_used[nonces_at] = nonce;
  nonces_at = (nonces_at + 1) % NONCES_KEPT;
  send_lobby();
}

static uint8_t ours(uint8_t value) {
  for (uint8_t i = 0; i < NONCES_KEPT; ++i) {
    if (nonces_used[i] == value) return 1;
  }
  return 0;
}

/* Two lines of the panel's status, each up to 13 places. */
static void show_status(const char *first, const char *second) {
  print_at(BACKGROUND_AT(3, STATUS_ROW), "             ");
  print_at(BACKGROUND_AT(3, STATUS_ROW + 1), "             ");
  print_at(BACKGROUND_AT(3, STATUS_ROW), first);
  print_at(BACKGROUND_AT(3, STATUS_ROW + 1), second);
}

static void show_level(void) {
  print_number(BACKGROUND_AT(LEVEL_COLUMN, LEVEL_ROW), handover.versus_level, 2);
}

static void show_rival_level(uint8_t level) {
  if (level == rival_level_shown || level == 0 || level > LEVEL_TOP) return;
  rival_level_shown = level;
  print_number(BACKGROUND_AT(LEVEL_COLUMN, RIVAL_ROW), level, 2);
}

static void draw_lobby(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  print_at(BACKGROUND_AT(5, 2), "LINK LOBBY");
  draw_panel(BACKGROUND_AT(1, 5), 18, 8);
  show_status("PICK YOUR", "START LEVEL");
  print_at(BACKGROUND_AT(3, LEVEL_ROW), "YOUR LEVEL");
  print_at(BACKGROUND_AT(3, RIVAL_ROW), "RIVAL LEVEL");
  print_at(BACKGROUND_AT(LEVEL_COLUMN + 1, RIVAL_ROW), "-");
  show_level();
  /* Quills on both sides of the number: left and right change it. */
  sprite_place(LEFT_SPRITE, (LEVEL_COLUMN - 1) * 8, LEVEL_ROW * 8, TILE_POINTER);
  sprites[LEFT_SPRITE].flags = SPRITE_FLIP_X;
  sprite_place(RIGHT_SPRITE, (LEVEL_COLUMN + 2) * 8, LEVEL_ROW * 8, TILE_POINTER);
  draw_panel(BACKGROUND_AT(1, 13), 18, 4);
  print_at(BACKGROUND_AT(2, 14), "A:READY  B:BACK");
}

/* The seed goes out with the partner's nonce, which shows the partner that
   we settled on its current one even if it has not heard our echo yet. */
static void start_as_leader(void) {
  handover.match_seed = random_word() & SEED_MASK;
  send(KIND_SEED, handover.match_seed & LINK_DATA_MAX, handover.match_seed >> 7, partner_nonce);
}

static void settle(uint8_t we_lead) {
  settled = 1;
  leads = we_lead;
  link_set_lead(leads);
}

static void show_partner(void) {
  if (partner_seen) return;
  partner_seen = 1;
  show_status("PARTNER", "FOUND");
}

/* A copy that speaks another format would misread us: never settle with it. */
static void refuse(void) {
  if (other_format_seen) return;
  other_format_seen = 1;
  show_status("OTHER VERSION", "CANNOT PLAY");
}

/* Roles are settled only once the partner's packet shows our current nonce:
   then both sides compare the same two numbers, and neither changes again. */
static void meet(uint8_t partners, uint8_t echo, uint8_t level) {
  if (settled) return;
  if (ours(partners)) {
    /* Our own packet come back, or a copy given the same input that drew
       the same number. What tells copies apart is how long each has waited
       here and the link's timing. */
    random_stir((uint8_t)lobby_frames);
    random_stir(lobby_frames >> 8);
    random_stir(link_exchanges());
    random_stir(DIV);
    draw_nonce();
    return;
  }
  show_partner();
  show_rival_level(level);
  if (partners != partner_nonce) {
    partner_nonce = partners;
    send_lobby();
  }
  if (echo != nonce) return;
  settle(nonce > partner_nonce);
  if (leads) start_as_leader();
}

/* Returns 1 once the match can start. */
static uint8_t hear(const LinkPacket *packet) {
  if (LINK_KIND_FORMAT(packet->kind) != LINK_FORMAT) {
    refuse();
    return 0;
  }
  quiet_frames = 0;
  switch (packet->kind) {
    case KIND_LOBBY:
      meet(packet->data[0], packet->data[1], packet->data[2]);
      return 0;
    case KIND_SEED:
      if ((settled && leads) || packet->data[2] != nonce) return 0;
      settle(0);
      handover.match_seed = packet->data[0] | (uint16_t)packet->data[1] << 7;
      send(KIND_READY, nonce, 0, 0);
      return 1;
    case KIND_READY:
      return settled && leads && packet->data[0] == partner_nonce;
    case KIND_PAGE:
      /* The partner has started this match: READY went by. */
      return settled && leads && PAGE_PACKET_TAG(packet) == PAGE_TAG(MATCH_TAG(handover.match_seed, 0));
    case KIND_BLOTS:
      return settled && leads &&
             (packet->data[0] & MATCH_TAG_MATCH) == (MATCH_TAG(handover.match_seed, 0) & MATCH_TAG_MATCH);
  }
  return 0;
}

static uint8_t link_lost(void) {
  show_status("LINK LOST", "");
  frames_wait(LOST_MESSAGE_FRAMES);
  link_close();
  screen_end();
  return SCREEN_MENU;
}

/* Before A: left and right change the level. A fixes it and opens the
   handshake; until then the partner hears nothing from us but idle bytes. */
static void pick_level(void) {
  uint8_t level = handover.versus_level;
  if ((input_repeated & BUTTON_RIGHT) && level < LEVEL_TOP) ++level;
  if ((input_repeated & BUTTON_LEFT) && level > 1) --level;
  if (level != handover.versus_level) {
    handover.versus_level = level;
    show_level();
    sfx_play(SFX_MENU);
  }
  if (!(input_pressed & (BUTTON_A | BUTTON_START))) return;
  ready = 1;
  sfx_play(SFX_CONFIRM);
  sprite_hide(LEFT_SPRITE);
  sprite_hide(RIGHT_SPRITE);
  if (!partner_seen && !other_format_seen) show_status("WAITING FOR", "A PARTNER");
  draw_nonce();
}

/* Before A: a partner already waiting shows, but no handshake starts. */
static void notice(const LinkPacket *packet) {
  if (LINK_KIND_FORMAT(packet->kind) != LINK_FORMAT) {
    refuse();
    return;
  }
  if (packet->kind != KIND_LOBBY || ours(packet->data[0])) return;
  quiet_frames = 0;
  show_partner();
  show_rival_level(packet->data[2]);
}

/* Returns 1 once the match can start. */
static uint8_t take_packets(void) {
  LinkPacket packet;
  while (link_receive(&packet)) {
    if (!ready) {
      notice(&packet);
    } else if (hear(&packet)) {
      return 1;
    }
  }
  return 0;
}

uint8_t lobby_screen(void) {
  if (handover.versus_level == 0 || handover.versus_level > LEVEL_TOP) handover.versus_level = 1;
  partner_seen = settled = leads = partner_nonce = ready = 0;
  rival_level_shown = other_format_seen = 0;
  draw_lobby();
  music_for_screen(SONG_TITLE);
  lobby_frames = 0;
  for (uint8_t i = 0; i < NONCES_KEPT; ++i) nonces_used[i] = 0;
  quiet_frames = 0;
  link_open();
  link_set_lead(1);
  screen_show(0);
  while (1) {
    frame_wait();
    ++lobby_frames;
    link_frame();
    if (!ready) pick_level();
    if (take_packets()) break;
    ++quiet_frames;
    if (partner_seen && LINK_LOST(quiet_frames)) return link_lost();
    if (input_pressed & BUTTON_B) {
      link_close();
      screen_end();
      return SCREEN_MENU;
    }
  }
  handover.match_lead = leads;
  sfx_play(SFX_CONFIRM);
  screen_end();
  return SCREEN_VERSUS;
}
