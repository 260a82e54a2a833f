#ifndef VELLUMAR_MATCH_H
#define VELLUMAR_MATCH_H
/* What two linked copies say to each other, packet by packet (see
   engine/link.h for how packets travel). Each side keeps sending the packet
   that describes where it is now; the ends of rounds are acknowledged.

   Format: the kind's upper bits name the format (LINK_FORMAT), its low
   nibble the packet (LINK_SHORT set: two data bytes). A packet of another
   format (the first used kinds 1 to 6, the second five-byte packets only,
   the third a five-byte PAGE with the whole tag) comes from a copy that
   would misread ours: the lobby says so and never settles with it.

   Lobby:  a side takes part once its player has picked a start level and
           pressed A. LOBBY(nonce, the partner's nonce as heard, start level)
           both ways; equal nonces are drawn again. A side settles once it
           hears its own current nonce echoed: the larger nonce leads, gives
           the link clock and sends SEED(seed, the partner's nonce); the
           other side settles on that too, answers READY(its nonce) and
           starts; the leader starts on READY (or on a packet of the match,
           should READY have gone by). Each page starts at its own player's
           level.
   Match:  best of three rounds, each on its own glyphs (round_seed); the
           follower gives the clock as well whenever MATCH_QUIET_LIMIT
           frames pass without a transfer (a slow link). Every packet of a
           match but PAGE starts with its tag: five bits of the seed and the
           round (MATCH_TAG); only packets of this match (its SEED, which the
           leader repeats until it hears READY, then the tagged ones) count
           as signs of life, only those of this round as news.
           BLOTS(tag, blots sent this round) goes first, cutting short a page
           packet, whenever the total changes, and again every fifth packet.
           PAGE otherwise, a short packet for the news to pass quickly: the
           tag's low four bits (PAGE_TAG: two of the seed and the round), a
           column pair and its two heights, as (PAGE_TAG bit 3 << 6 | pair
           << 4 | left height, PAGE_TAG bits 0-2 << 4 | right height). Pairs
           that changed go first, then the others in turn. A page packet is
           chosen afresh whenever the page changes before it has started, so
           what goes out is never older than the packet ahead of it; one cut
           short by news that goes first goes again. Its two bits of the
           seed tell this match from an earlier one well enough: the rival
           can be in no other match than ours.
           A side whose page fills up sends TOPPED(tag, heard << 6 | frame
           of the round >> 7, frame & 0x7F); a side that hears TOPPED of its
           round while still playing stops and sends STANDING(tag, heard).
           Both go first. The first to top out loses the round (frames
           compared modulo 8192, the leader winning a tie): both sides
           decide the same way from the two final packets. `heard` is 1 once
           the side has the rival's final packet and so has decided. Blots a
           side's chain would send first cancel those still waiting to drop
           on its own page; only the rest go out.
   Agreed ends: a side that has decided shows the round's result and keeps
           sending its final packet, heard set, until it has gone in full
           and the rival's says heard too (or a packet of the next round
           comes): only then does the round end (the score shown for
           ROUND_BREAK_FRAMES, then the next round) or the match (the
           result screen, where the final packet still goes out).
   LINK LOST in the lobby, once a partner is known: no transfer at all for
   LINK_SILENT_FRAMES (the other copy stopped), or transfers but no packet
   for LINK_QUIET_FRAMES (it went back to its menu). In a match: no packet
   of this match for MATCH_SILENT_FRAMES, on both sides the same, ends it as
   no contest, also for a side that has decided but not yet heard that the
   rival has (that round is then not counted). */

#define LINK_FORMAT 4
#define LINK_KIND(packet) (LINK_FORMAT << 4 | (packet))
#define LINK_KIND_FORMAT(kind) ((kind) >> 4)

#define KIND_LOBBY LINK_KIND(1)
#define KIND_SEED LINK_KIND(2)
#define KIND_READY LINK_KIND(3)
#define KIND_PAGE LINK_KIND(LINK_SHORT | 4)
#define KIND_TOPPED LINK_KIND(5)
#define KIND_BLOTS LINK_KIND(LINK_SHORT | 1)
#define KIND_STANDING LINK_KIND(LINK_SHORT | 2)

#define LINK_SILENT_FRAMES 180 /* three seconds */
#define LINK_QUIET_FRAMES 600  /* ten seconds */
/* Seven seconds: at a 600 ms round trip a packet comes every second and a
   half, a byte lost to a retransmission holds the ones behind it for 800 ms
   more, and two such in a row, or a packet spoilt besides, must not end a
   match. */
#define MATCH_SILENT_FRAMES 420

/* Frames without a transfer before the follower starts one in a match: at
   the first frame's end, so that over a slow link both sides nearly always
   have a byte on its way. */
#define MATCH_QUIET_LIMIT 1

#define ROUNDS_TO_WIN 2
#define ROUND_BREAK_FRAMES 180

/* The glyphs of round `round` (0, 1, 2) of the match with seed `seed`. */
#define ROUND_SEED(seed, round) ((uint16_t)((seed) + (uint16_t)(round) * 0x2F1Bu))
/* The first data byte of every packet of a match. */
#define MATCH_TAG(seed, round) ((uint8_t)(((seed) & 0x1F) << 2 | (round)))
#define MATCH_TAG_MATCH 0x7C /* the bits that name the match */
#define PAGE_TAG(tag) ((tag) & 0x0F) /* what a PAGE packet carries of it */
#define PAGE_PACKET_TAG(packet) (((packet)->data[0] >> 3 & 0x08) | (packet)->data[1] >> 4)
#define MATCH_TICK_MASK 0x1FFF

#include "../engine/link.h"

/* `quiet_frames` counts frames since the last packet from the partner. */
#define LINK_LOST(quiet_frames) \
  (link_silent_frames() >= LINK_SILENT_FRAMES || (quiet_frames) >= LINK_QUIET_FRAMES)

#endif
