/* Waiting for the other player: both choose 2 PLAYER LINK, the copies agree
   who leads and on the seed of the match (see match.h). */

#include "../engine/input.h"
#include "../engine/link.h"
#include "../engine/random.h"
#include "../engine/text.h"
#include "../engine/video.h"
#include "../hardware.h"
#include "../sound/sound.h"
#include "common.h"
#include "match.h"
#include "screens.h"

#define SEED_MASK 0x3FFF /* two 7-bit data bytes */
#define NONCES_KEPT 8
#define LOST_MESSAGE_FRAMES 120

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

static void send(uint8_t kind, uint8_t first, uint8_t second, uint8_t third) {
  LinkPacket packet;
  packet.kind = kind;
  packet.data[0] = first;
  packet.data[1] = second;
  packet.data[2] = third;
  link_send(&packet);
}

/* Our nonce and, beside it, the partner's as we last heard it. */
static void send_lobby(void) { send(KIND_LOBBY, nonce, partner_nonce, 0); }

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

static void draw_lobby(void) {
  screen_begin();
  fill_parchment(BACKGROUND_AT(0, 0), SCREEN_ROWS);
  draw_panel(BACKGROUND_AT(1, 1), 18, 3);
  print_at(BACKGROUND_AT(5, 2), "LINK LOBBY");
  draw_panel(BACKGROUND_AT(1, 5), 18, 8);
  print_at(BACKGROUND_AT(3, 7), "WAITING FOR");
  print_at(BACKGROUND_AT(3, 8), "A PARTNER");
  print_at(BACKGROUND_AT(3, 10), "BOTH CHOOSE");
  print_at(BACKGROUND_AT(3, 11), "2 PLAYER LINK");
  print_at(BACKGROUND_AT(2, 15), "B:BACK");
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
  print_at(BACKGROUND_AT(3, 7), "PARTNER     ");
  print_at(BACKGROUND_AT(3, 8), "FOUND      ");
}

/* Roles are settled only once the partner's packet shows our current nonce:
   then both sides compare the same two numbers, and neither changes again. */
static void meet(uint8_t partners, uint8_t echo) {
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
  quiet_frames = 0;
  switch (packet->kind) {
    case KIND_LOBBY:
      meet(packet->data[0], packet->data[1]);
      return 0;
    case KIND_SEED:
      if ((settled && leads) || packet->data[2] != nonce) return 0;
      settle(0);
      handover.match_seed = packet->data[0] | (uint16_t)packet->data[1] << 7;
      send(KIND_READY, nonce, 0, 0);
      return 1;
    case KIND_READY:
      return settled && leads && packet->data[0] == partner_nonce;
    case KIND_PLAY:
      return settled && leads;
  }
  return 0;
}

static uint8_t link_lost(void) {
  print_at(BACKGROUND_AT(3, 7), "LINK LOST   ");
  print_at(BACKGROUND_AT(3, 8), "           ");
  frames_wait(LOST_MESSAGE_FRAMES);
  link_close();
  screen_end();
  return SCREEN_MENU;
}

uint8_t lobby_screen(void) {
  draw_lobby();
  music_for_screen(SONG_TITLE);
  partner_seen = settled = leads = partner_nonce = 0;
  lobby_frames = 0;
  for (uint8_t i = 0; i < NONCES_KEPT; ++i) nonces_used[i] = 0;
  quiet_frames = 0;
  link_open();
  link_set_lead(1);
  draw_nonce();
  screen_show(0);
  while (1) {
    frame_wait();
    ++lobby_frames;
    link_frame();
    LinkPacket packet;
    if (link_receive(&packet) && hear(&packet)) break;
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
