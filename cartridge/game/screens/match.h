#ifndef VELLUMAR_MATCH_H
#define VELLUMAR_MATCH_H
/* What two linked copies say to each other, packet by packet (see
   engine/link.h for how packets travel). Each side keeps sending the packet
   that describes where it is now; nothing is ever acknowledged as such.

   Format: the kind's upper bits name the format (LINK_FORMAT), its low
   nibble the packet. A packet of another format (the first one used kinds
   1 to 6) comes from a copy that would misread ours: the lobby says so and
   never settles with it.

   Lobby:  a side takes part once its player has picked a start level and
           pressed A. LOBBY(nonce, the partner's nonce as heard, start level)
           both ways; equal nonces are drawn again. A side settles once it
           hears its own current nonce echoed: the larger nonce leads, gives
           the link clock and sends SEED(seed, the partner's nonce); the
           other side settles on that too, answers READY(its nonce) and
           starts; the leader starts on READY (or on PLAY, should READY have
           gone by). Each page starts at its own player's level.
   Match:  best of three rounds, each on its own glyphs (round_seed).
           PLAY(blots sent this round, two column heights) both ways, the
           columns taking turns. A side whose page fills up sends
           TOPPED(round, the frame it happened); a side that hears TOPPED of
           its round while still playing stops and sends STANDING(round).
           The first to top out loses the round: both sides decide the same
           way from the two final packets. Blots a side's chain would send
           first cancel those still waiting to drop on its own page; only
           the rest go out.
   Between rounds and after: the final packet keeps going out while the
           score is shown (ROUND_BREAK_FRAMES), so a slower side still
           learns how the round ended; then both start the next round.
   LINK LOST, once a partner is known: no transfer at all for
   LINK_SILENT_FRAMES (the other copy stopped), or transfers but no packet
   for LINK_QUIET_FRAMES (it went back to its menu). Lost during a match,
   the match is no contest. */

#define LINK_FORMAT 2
#define LINK_KIND(packet) (LINK_FORMAT << 4 | (packet))
#define LINK_KIND_FORMAT(kind) ((kind) >> 4)

#define KIND_LOBBY LINK_KIND(1)
#define KIND_SEED LINK_KIND(2)
#define KIND_READY LINK_KIND(3)
#define KIND_PLAY LINK_KIND(4)
#define KIND_TOPPED LINK_KIND(5)
#define KIND_STANDING LINK_KIND(6)

#define LINK_SILENT_FRAMES 180 /* three seconds */
#define LINK_QUIET_FRAMES 600  /* ten seconds */

#define ROUNDS_TO_WIN 2
#define ROUND_BREAK_FRAMES 180

/* The glyphs of round `round` (0, 1, 2) of the match with seed `seed`. */
#define ROUND_SEED(seed, round) ((uint16_t)((seed) + (uint16_t)(round) * 0x2F1Bu))

#include "../engine/link.h"

/* `quiet_frames` counts frames since the last packet from the partner. */
#define LINK_LOST(quiet_frames) \
  (link_silent_frames() >= LINK_SILENT_FRAMES || (quiet_frames) >= LINK_QUIET_FRAMES)

#endif
