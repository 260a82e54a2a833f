#ifndef VELLUMAR_MATCH_H
#define VELLUMAR_MATCH_H
/* What two linked copies say to each other, packet by packet (see
   engine/link.h for how packets travel). Each side keeps sending the packet
   that describes where it is now; nothing is ever acknowledged as such.

   Lobby:  LOBBY(nonce, the partner's nonce as heard) both ways; equal
           nonces are drawn again. A side settles once it hears its own
           current nonce echoed: the larger nonce leads, gives the link clock
           and sends SEED(seed, the partner's nonce); the other side settles
           on that too, answers READY(its nonce) and starts; the leader
           starts on READY (or on PLAY, should READY have gone by).
   Match:  PLAY(blots sent so far, two column heights) both ways, the columns
           taking turns. A side whose page fills up sends TOPPED(blots, the
           frame it happened); a side that hears TOPPED while still playing
           stops and sends STANDING(blots). The first to top out loses: both
           sides decide the same way from the two final packets.
   After:  the final packet keeps going out while the result is shown, so a
           slower side still learns how the match ended.
   LINK LOST, once a partner is known: no transfer at all for
   LINK_SILENT_FRAMES (the other copy stopped), or transfers but no packet
   for LINK_QUIET_FRAMES (it went back to its menu). */

#define KIND_LOBBY 1
#define KIND_SEED 2
#define KIND_READY 3
#define KIND_PLAY 4
#define KIND_TOPPED 5
#define KIND_STANDING 6

#define LINK_SILENT_FRAMES 180 /* three seconds */
#define LINK_QUIET_FRAMES 600  /* ten seconds */

#include "../engine/link.h"

/* `quiet_frames` counts frames since the last packet from the partner. */
#define LINK_LOST(quiet_frames) \
  (link_silent_frames() >= LINK_SILENT_FRAMES || (quiet_frames) >= LINK_QUIET_FRAMES)

#endif
