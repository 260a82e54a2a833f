#ifndef VELLUMAR_LINK_H
#define VELLUMAR_LINK_H
/* The link cable as a pair of packet streams.

   Every transfer swaps one byte each way, whichever side gives the clock, so
   the two byte streams stay in step by themselves. On top of that each side
   keeps sending its current packet over and over: a header byte (bit 7 set,
   the kind below it), three data bytes of 7 bits and a check byte. The game
   only says what its packet is now and looks at the latest packet that came
   in whole; nothing waits for an answer, so a slow link only makes news
   arrive later.

   Who clocks: while the handshake is open both sides do (two transfers
   started at once simply swap their bytes); afterwards only the side chosen
   to lead does, and the other answers. A side that answers but hears nothing
   for a while starts a transfer itself, so the link cannot fall silent with
   both sides waiting.

   Off: link_open -> exchanging -> link_close -> off. While off, every byte
   that comes in is answered with LINK_IDLE and ignored.

   Open or not, the serial interrupt rests for a while after each transfer
   (link_exchange_done -> resting -> link_rest_over, from the timer): a
   cable moves a byte every 4096 cycles, but a peer may send one after every
   instruction, and the game must keep its time whatever a peer sends. */

#include <stdint.h>

#define LINK_IDLE 0xFF
#define LINK_DATA_MAX 0x7F

typedef struct {
  uint8_t kind; /* 0-0x7E */
  uint8_t data[3];
} LinkPacket;

void link_open(void);
void link_close(void);
/* 1: this side gives the clock; 0: it answers. */
void link_set_lead(uint8_t lead);

/* The packet to keep sending; it goes out from the next packet boundary. */
void link_send(const LinkPacket *packet);
/* 1 when the packet set by link_send is on its way at least once. */
uint8_t link_sent(void);
/* 1 and the packet when one came in whole since the last call. */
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
