/* Interrupt handlers, reached from the vectors in crt0.s. The VBlank and
   STAT handlers enable interrupts on entry, so the short link and split
   handlers are never held up by the longer VBlank work. The link handler
   does not: a peer may send a byte after every instruction, and a handler
   interrupted by itself each time would run the stack through memory. The
   timer only ends the link's rest between two transfers (link.h). */

#include "../sound/sound.h"
#include "input.h"
#include "link.h"
#include "video.h"

static uint8_t in_vblank;

void vblank_isr(void) __interrupt {
  /* Should a frame's work ever run past the next VBlank, that one is dropped
     rather than run inside the first. */
  if (in_vblank) return;
  in_vblank = 1;
  video_vblank();
  input_poll();
  ++frame_count;
  sound_tick();
  in_vblank = 0;
}

void stat_isr(void) __interrupt { video_split(); }

void serial_isr(void) __critical __interrupt { link_exchange_done(); }

void timer_isr(void) __critical __interrupt { link_rest_over(); }
