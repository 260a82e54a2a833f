#include "link.h"

#include "../hardware.h"

#define PACKET_BYTES 5
#define HEADER_BIT 0x80
#define QUIET_FRAMES 30 /* an answering side starts a transfer after this */
/* Half a cable byte: a peer at the cable's pace never waits, and one that
   floods the link gets no more than a handler run in 2048 cycles. Without a
   rest the handler ran back to back; the VBlank and STAT handlers, which
   enable interrupts on entry, then never finished and piled up on the stack
   frame after frame, and the game's waits for a screen line never saw it. */
#define REST_TICKS 8 /* of 256 cycles; the first may come at once */
/* The side that gives the clock starts its next transfer only when its rest
   is over, and rests longer: about seven bytes a frame still carry more than
   a packet a frame, and each byte costs both sides two handler runs. At the
   cable's full pace (seventeen a frame) the link took a sixth of every
   frame of a match. */
#define LEAD_REST_TICKS 24

static volatile uint8_t open;
static volatile uint8_t lead;

static uint8_t outgoing[PACKET_BYTES];
static uint8_t outgoing_at;
static uint8_t staged[PACKET_BYTES];
static volatile uint8_t staged_waiting; /* the game has a new packet for the handler */

static uint8_t incoming[PACKET_BYTES];
static uint8_t incoming_at; /* 0: waiting for a header */
static uint8_t received[PACKET_BYTES];
static volatile uint8_t received_new;

static volatile uint8_t clock_due; /* the lead's next transfer waits for its rest */
static volatile uint8_t exchanges; /* counts transfers, for the quiet check */
static uint8_t seen_exchanges;
static uint8_t quiet_frames;  /* towards the next kick of the clock */
static uint16_t silent_frames; /* since the last transfer */

static uint8_t check_byte(const uint8_t *bytes) {
  return (uint8_t)(bytes[0] + bytes[1] + bytes[2] + bytes[3]) & LINK_DATA_MAX;
}

static void take_byte(uint8_t byte) {
  if (byte == LINK_IDLE) {
    incoming_at = 0;
    return;
  }
  if (byte & HEADER_BIT) {
    incoming[0] = byte;
    incoming_at = 1;
    return;
  }
  if (incoming_at == 0) return;
  incoming[incoming_at++] = byte;
  if (incoming_at < PACKET_BYTES) return;
  incoming_at = 0;
  if (check_byte(incoming) != incoming[4]) return;
  for (uint8_t i = 0; i < PACKET_BYTES; ++i) received[i] = incoming[i];
  received_new = 1;
}

static uint8_t next_byte(void) {
  if (outgoing_at == 0 && staged_waiting) {
    for (uint8_t i = 0; i < PACKET_BYTES; ++i) outgoing[i] = staged[i];
    staged_waiting = 0;
  }
  const uint8_t byte = outgoing[outgoing_at];
  if (++outgoing_at == PACKET_BYTES) outgoing_at = 0;
  return byte;
}

/* A byte that comes meanwhile waits in SB with its request in IF; a second
   one replaces it, which only a peer faster than the cable can cause. */
static void rest(uint8_t ticks) {
  IE = (IE & ~INTERRUPT_SERIAL) | INTERRUPT_TIMER;
  TIMA = (uint8_t)(0x100 - ticks);
  TAC = TAC_ON | TAC_16384_HZ;
}

void link_rest_over(void) {
  TAC = 0;
  IE = (IE & ~INTERRUPT_TIMER) | INTERRUPT_SERIAL;
  if (clock_due) {
    clock_due = 0;
    if (open && lead) SC = SC_START_INTERNAL;
  }
}

void link_exchange_done(void) {
  const uint8_t byte = SB;
  if (!open) {
    rest(REST_TICKS);
    SB = LINK_IDLE;
    return;
  }
  take_byte(byte);
  SB = next_byte();
  if (lead) {
    rest(LEAD_REST_TICKS);
    clock_due = 1;
  } else {
    rest(REST_TICKS);
    SC = SC_START_EXTERNAL;
  }
  ++exchanges;
}

void link_open(void) {
  __critical {
    outgoing[0] = LINK_IDLE;
    for (uint8_t i = 1; i < PACKET_BYTES; ++i) outgoing[i] = LINK_IDLE;
    outgoing_at = 0;
    staged_waiting = 0;
    incoming_at = 0;
    received_new = 0;
    clock_due = 0;
    lead = 1;
    open = 1;
    SB = next_byte();
    SC = SC_START_INTERNAL;
  }
  quiet_frames = 0;
  silent_frames = 0;
}

void link_close(void) {
  __critical {
    open = 0;
    SB = LINK_IDLE;
    SC = SC_START_EXTERNAL;
  }
}

void link_set_lead(uint8_t leads) { lead = leads; }

void link_send(const LinkPacket *packet) {
  uint8_t bytes[PACKET_BYTES];
  bytes[0] = HEADER_BIT | packet->kind;
  for (uint8_t i = 0; i < 3; ++i) bytes[i + 1] = packet->data[i] & LINK_DATA_MAX;
  bytes[4] = check_byte(bytes);
  __critical {
    for (uint8_t i = 0; i < PACKET_BYTES; ++i) staged[i] = bytes[i];
    staged_waiting = 1;
  }
}

uint8_t link_sent(void) { return !staged_waiting; }

uint8_t link_receive(LinkPacket *packet) {
  if (!received_new) return 0;
  __critical {
    packet->kind = received[0] & ~HEADER_BIT;
    for (uint8_t i = 0; i < 3; ++i) packet->data[i] = received[i + 1];
    received_new = 0;
  }
  return 1;
}

uint8_t link_exchanges(void) { return exchanges; }

uint16_t link_silent_frames(void) { return silent_frames; }

void link_frame(void) {
  if (!open) return;
  if (exchanges != seen_exchanges) {
    seen_exchanges = exchanges;
    quiet_frames = 0;
    silent_frames = 0;
    return;
  }
  if (silent_frames != 0xFFFF) ++silent_frames;
  if (++quiet_frames < QUIET_FRAMES) return;
  quiet_frames = 0;
  SC = SC_START_INTERNAL;
}
