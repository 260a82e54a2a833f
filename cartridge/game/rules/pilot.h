#ifndef VELLUMAR_PILOT_H
#define VELLUMAR_PILOT_H
/* The falling pair in the player's hands, one frame at a time: turns, then
   slides, then a hard drop, then the fall and the lock delay.

   IN THE AIR -> ON THE GROUND [it cannot fall further: the lock time starts]
   ON THE GROUND -> IN THE AIR [a slide or turn leaves the ledge]
                 -> ON THE GROUND [a slide or turn that succeeds restarts
                                   the lock time, up to LOCK_RESETS times]
                 -> LOCKED [the lock time runs out, Down is held, or the
                            resets are used up]
   any -> LOCKED [Up: the hard drop, after the frame's turn and slide]

   A turn that fails twice within QUICK_TURN_FRAMES (a one-column gap)
   flips the pair end over end in place.

   The buttons are the joypad's bits (engine/input.h); the rules take them
   as they come so the host tests drive them the same way. */

#include <stdint.h>

#include "well.h"

#define PILOT_A 0x01
#define PILOT_B 0x02
#define PILOT_RIGHT 0x10
#define PILOT_LEFT 0x20
#define PILOT_UP 0x40
#define PILOT_DOWN 0x80

/* About half a second on the ground at every level. */
#define LOCK_FRAMES 30
#define LOCK_RESETS 15
#define QUICK_TURN_FRAMES 12
#define SOFT_DROP_FRAMES 2

/* What a frame did, as bits. */
#define PILOT_MOVED 0x01
#define PILOT_TURNED 0x02
#define PILOT_LOCKED 0x04
#define PILOT_SOFT_ROW 0x08 /* Down brought it a row lower */

typedef struct {
  uint8_t fall_timer;
  uint8_t lock_timer;    /* frames left on the ground; 0 in the air */
  uint8_t lock_resets;   /* restarts of the lock time this pair */
  uint8_t turn_failed;   /* frames left in which a second failed turn flips */
  uint8_t hard_rows;     /* rows of this frame's hard drop */
  uint8_t puzzle;        /* the pair waits at the top until it is dropped */
} Pilot;

/* A new pair has entered at `level`. */
void pilot_start(Pilot *pilot, const Pair *pair, uint8_t level, uint8_t puzzle);
/* One frame. `pressed` holds the buttons that went down, `repeated` adds the
   held directions' autorepeat, `held` what is down. Returns the PILOT_ bits;
   a hard drop leaves its rows in pilot->hard_rows. On PILOT_LOCKED the pair
   is where it locks; locking it into the well is the caller's. */
uint8_t pilot_frame(Pilot *pilot, const Well *well, Pair *pair, uint8_t level, uint8_t pressed,
                    uint8_t repeated, uint8_t held);

/* Whether the pair rests on something. */
uint8_t pilot_grounded(const Well *well, const Pair *pair);

#endif
