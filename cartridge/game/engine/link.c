#include "link.h"

#include "../hardware.h"

#define PACKET_BYTES 5 /* the longest: a header, three data bytes and a check byte */
#define HEADER_BIT 0x80
#define QUIET_FRAMES 30 /* an answering side starts a transfer after this, unless told otherwise */
/* Half a cable byte: a peer at the cable's pace never waits, and one that
   floods the link gets no more than a handler run in 2048 cycles. Without a
   rest the handler ran back to back; the VBlank and STAT handlers, which
   enable interrupts on entry, then never finished and piled up on the stack
   frame after frame, and the game's waits for a screen line never saw it. */
#define REST_TICKS 8 /* of 256 cycles; the first may come at once */
/* The side that gives the clock starts its next transfer only after a
   longer pause: about three bytes a frame still carry a packet in two, and
   each byte costs both sides two handler runs. At the cable's full pace
   (seventeen a frame) the link took a sixth of every frame of a match, at
   seven a frame the frames next to a redraw still ran over. Over a slow
   link the pause is lost in the round trip. The serial interrupt rests
   only REST_TICKS of it: a peer that also gives the clock may send its
   next byte a cable byte after the last, and one that came while the
   interrupt still rested would be answered with the byte before it, still
   in SB. */
#define LEAD_REST_TICKS 96

static volatile uint8_t open;
static volatile uint8_t lead;

static uint8_t outgoing[PACKET_BYTES];
static uint8_t outgoing_at;
static uint8_t outgoing_length;
static uint8_t staged[PACKET_BYTES];
static volatile uint8_t staged_waiting; /* the game has a new packet for the handler */
static volatile uint8_t staged_first;   /* ... that cuts short the one going out */
static volatile uint8_t sent_whole;     /* the packet going out has gone in full */

static uint8_t incoming[PACKET_BYTES];
static uint8_t incoming_at; /* 0: waiting for a header */
static uint8_t incoming_last; /* where the check byte comes */
static uint8_t incoming_sum; /* of the header and data bytes so far */
/* Packets come faster than frames on a quick link: the game takes them all
   in order, each as a header and the data bytes. */
#define RECEIVED_KEPT 4 /* a power of two */
static uint8_t received[RECEIVED_KEPT][PACKET_BYTES - 1];
static volatile uint8_t received_in;  /* counts packets kept, wrapping */
static volatile uint8_t received_out; /* ... and taken */

/* The lead's next transfer waits: CLOCK_RESTING for the rest, then
   CLOCK_PAUSED for the rest of its pause. */
#define CLOCK_RESTING 2
#define CLOCK_PAUSED 1
static volatile uint8_t clock_due;
static volatile uint8_t exchanges; /* counts transfers, for the quiet check */
static uint8_t seen_exchanges;
static uint8_t quiet_frames;  /* towards the next kick of the clock */
static uint8_t quiet_limit;
static uint16_t silent_frames; /* since the last transfer */

static uint8_t length_of(uint8_t header) { return header & LINK_SHORT ? PACKET_BYTES - 1 : PACKET_BYTES; }

/* Runs in the serial handler, for every byte: the check is summed as the
   bytes come, and the common case, a byte inside a packet, is kept short
   (the handler ran up to seventeen times a frame with a peer at the
   cable's pace). */
static void take_byte(uint8_t byte) {
  if (byte == LINK_IDLE) {
    incoming_at = 0;
    return;
  }
  /* A header cuts short the packet before it: news that goes first. */
  if (byte & HEADER_BIT) {
    incoming[0] = incoming_sum = byte;
    incoming_at = 1;
    incoming_last = length_of(byte) - 1;
    return;
  }
  const uint8_t at = incoming_at;
  if (!at) return;
  if (at != incoming_last) {
    incoming[at] = byte;
    incoming_sum += byte;
    incoming_at = at + 1;
    return;
  }
  incoming_at = 0;
  if ((uint8_t)(incoming_sum & LINK_DATA_MAX) != byte) return;
  /* A game that fell four packets behind misses the newest. */
  if ((uint8_t)(received_in - received_out) == RECEIVED_KEPT) return;
  uint8_t *kept = received[received_in & (RECEIVED_KEPT - 1)];
  kept[0] = incoming[0];
  kept[1] = incoming[1];
  kept[2] = incoming[2];
  kept[3] = at == PACKET_BYTES - 1 ? incoming[3] : 0;
  ++received_in;
}

/* Called once the byte before it has been swapped: a packet whose last
   byte has gone is on the wire in full. */
static uint8_t next_byte(void) {
  uint8_t at = outgoing_at;
  if (!staged_waiting) {
    if (!at) sent_whole = 1;
  } else if (!at || staged_first) {
    outgoing[0] = staged[0];
    outgoing[1] = staged[1];
    outgoing[2] = staged[2];
    outgoing[3] = staged[3];
    outgoing[4] = staged[4];
    outgoing_length = length_of(staged[0]);
    at = 0;
    staged_waiting = staged_first = 0;
  }
  const uint8_t byte = outgoing[at];
  if (++at == outgoing_length) at = 0;
  outgoing_at = at;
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
  if (clock_due == CLOCK_RESTING) {
    clock_due = CLOCK_PAUSED;
    IE |= INTERRUPT_TIMER;
    TIMA = (uint8_t)(0x100 - (LEAD_REST_TICKS - REST_TICKS));
    TAC = TAC_ON | TAC_16384_HZ;
    return;
  }
  if (clock_due) {
    clock_due = 0;
    /* A byte that came during the rest is still in SB, its handler not yet
       run: a transfer now would send it back. The handler starts the next. */
    if (open && lead && !(IF & INTERRUPT_SERIAL)) SC = SC_START_INTERNAL;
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
  rest(REST_TICKS);
  if (lead) {
    clock_due = CLOCK_RESTING;
  } else {
    SC = SC_START_EXTERNAL;
  }
  ++exchanges;
}

void link_open(void) {
  __critical {
    outgoing[0] = LINK_IDLE;
    for (uint8_t i = 1; i < PACKET_BYTES; ++i) outgoing[i] = LINK_IDLE;
    outgoing_at = 0;
    outgoing_length = PACKET_BYTES;
    staged_waiting = staged_first = 0;
    sent_whole = 0;
    incoming_at = 0;
    received_in = received_out = 0;
    clock_due = 0;
    lead = 1;
    open = 1;
    SB = next_byte();
    SC = SC_START_INTERNAL;
  }
  quiet_frames = 0;
  quiet_limit = QUIET_FRAMES;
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

void link_set_quiet_limit(uint8_t frames) { quiet_limit = frames; }

/* Written out byte by byte: staged about once a frame on a quick link, the
   loops cost a twentieth of one. */
static void stage(const LinkPacket *packet, uint8_t first) {
  const uint8_t header = HEADER_BIT | packet->kind;
  const uint8_t one = packet->data[0] & LINK_DATA_MAX;
  const uint8_t two = packet->data[1] & LINK_DATA_MAX;
  const uint8_t three = packet->data[2] & LINK_DATA_MAX;
  uint8_t sum = header + one + two;
  uint8_t last = LINK_IDLE;
  if (!(header & LINK_SHORT)) {
    sum += three;
    last = sum & LINK_DATA_MAX;
  }
  __critical {
    staged[0] = header;
    staged[1] = one;
    staged[2] = two;
    staged[3] = header & LINK_SHORT ? sum & LINK_DATA_MAX : three;
    staged[4] = last;
    staged_waiting = 1;
    staged_first = first;
    sent_whole = 0;
  }
}

void link_send(const LinkPacket *packet) { stage(packet, 0); }

void link_send_first(const LinkPacket *packet) { stage(packet, 1); }

uint8_t link_sent(void) { return !staged_waiting; }

uint8_t link_sent_whole(void) { return sent_whole; }

/* The slot is the handler's again only once received_out moves on, so the
   copy needs no lock: the interrupts stay on and a byte that comes
   meanwhile is answered in time. */
uint8_t link_receive(LinkPacket *packet) {
  if (received_in == received_out) return 0;
  const uint8_t *kept = received[received_out & (RECEIVED_KEPT - 1)];
  packet->kind = kept[0] & ~HEADER_BIT;
  packet->data[0] = kept[1];
  packet->data[1] = kept[2];
  packet->data[2] = kept[3];
  ++received_out;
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
  if (++quiet_frames < quiet_limit) return;
  quiet_frames = 0;
  /* Not over a byte still in SB, its handler held off by the rest: the
     transfer would send it back. */
  __critical {
    if (!(IF & INTERRUPT_SERIAL)) SC = SC_START_INTERNAL;
  }
}
