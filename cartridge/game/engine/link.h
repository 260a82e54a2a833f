#ifndef VELLUMAR_LINK_H
#define VELLUMAR_LINK_H
/* The link cable as a pair of packet streams.

   Every transfer swaps one byte each way, whichever side gives the clock, so
   the two byte streams stay in step by themselves. On top of that each side
   keeps sending its current packet over and over: a header byte (bit 7 set,
   the kind below it), three data bytes of 7 bits (two for a short kind,
   LINK_SHORT set) and a check byte. The game only says what its packet is
   now and takes the packets that came in whole, in order; a packet staged
   with link_send_first cuts short the one going out (its header starts a
   new packet at the other end), so news need not wait for a long packet.

   Who clocks: while the handshake is open both sides do (two transfers
   started at once simply swap their bytes); afterwards only the side chosen
   to lead does, and the other answers. A side that answers but hears
   nothing for a while (30 frames, or as link_set_quiet_limit says) starts a
   transfer itself, so the link cannot fall silent with both sides waiting.
   With a short limit, a slow link carries the bytes of both sides' clocks
   and a quick one those of the leader's alone, which costs half the
   handler runs.

   Off: link_open -> exchanging -> link_close -> off. While off, every byte
   that comes in is answered with LINK_IDLE and ignored.

   Open or not, the serial interrupt rests for a while after each transfer
   (link_exchange_done -> resting -> link_rest_over, from the timer): a
   cable moves a byte every 4096 cycles, but a peer may send one after every
   instruction, and the game must keep its time whatever a peer sends. */

#include <stdint.h>

#define LINK_IDLE 0xFF
#define LINK_DATA_MAX 0x7F
#define LINK_SHORT 0x08 /* in the kind: two data bytes, the third reads 0 */

typedef struct {
  uint8_t kind; /* 0-0x7E */
  uint8_t data[3];
} LinkPacket;

void link_open(void);
void link_close(void);
/* 1: this side gives the clock; 0: it answers. */
void link_set_lead(uint8_t lead);
/* Frames without a transfer before an answering side starts one; 30 from
   link_open. */
void link_set_quiet_limit(uint8_t frames);

/* The packet to keep sending; it goes out from the next packet boundary,
   replacing one staged before that has not started. */
void link_send(const LinkPacket *packet);
/* The same, going out from the next byte. */
void link_send_first(const LinkPacket *packet);
/* 1 when the packet last staged has started on its way. */
uint8_t link_sent(void);
/* 1 when it has gone out in full at least once. */
uint8_t link_sent_whole(void);
/* 1 and the oldest packet not yet taken that came in whole (up to four
   are kept). */
uint8_t link_receive(LinkPacket *packet);

/* Transfers so far, wrapping: varies with the link's timing, which makes it
   a source of randomness that two copies with the same input do not share. */
uint8_t link_exchanges(void);

/* Frames since the last transfer, counted by link_frame. */
uint16_t link_silent_frames(void);

/* Call once per frame: keeps the clock going when the leader went quiet. */
void link_frame(void);

/* From the serial interrupt. */
void link_exchange_done(void);
/* From the timer interrupt: the serial interrupt may come again. */
void link_rest_over(void);

#endif
