; Copies queued map changes into video memory during the vertical blank.
;
; The queue is the page C100-C1FF; its indices wrap by themselves. An entry
; is the address (low, high), a header and its data: header bit 7 clear, a
; count of bytes that follow; bit 7 set, a count of times the one byte that
; follows is written. Counts are 1 to 64.
;
; The blank's own clock, LY, decides how much goes in: an entry starts only
; while the blank has lines enough left to finish it before line 152, which
; leaves the sprite copy and the registers the last two lines. An entry is
; never split; the rest waits for the next frame. A handler that comes late,
; with the picture already under way, copies nothing.

        .module vram_flush
        .globl  _vram_queue_head, _vram_queue_tail

        QUEUE_PAGE = 0xc1
        LY = 0x44               ; offset from 0xFF00 for ldh
        LINE_VBLANK = 144
        LINE_DONE_BY = 152
        ; What an entry costs in clock cycles, with room to spare: the checks
        ; and header, then each byte (a copied byte is the dearer).
        ENTRY_CYCLES = 200
        BYTE_CYCLES = 44
        LINE_CYCLES = 456

        .area   _CODE

; The first line at which an entry of n bytes may no longer start, for n 0-64:
; LINE_DONE_BY less the lines it takes, rounded up.
too_late_from:
        n = 0
        .rept   65
        .db     LINE_DONE_BY - ((ENTRY_CYCLES + BYTE_CYCLES * n + LINE_CYCLES - 1) / LINE_CYCLES)
        n = n + 1
        .endm

_vram_queue_flush::
        ld      a, (_vram_queue_head)
        ld      l, a
        ld      h, #QUEUE_PAGE
next_entry:
        ld      a, (_vram_queue_tail)
        cp      l
        jr      z, finished
        ; Peek at the count in the header, two bytes on.
        push    hl
        inc     l
        inc     l
        ld      a, (hl)
        and     #0x7f
        ld      c, a
        ld      b, #0
        ld      hl, #too_late_from
        add     hl, bc
        ldh     a, (LY)
        cp      #LINE_VBLANK
        jr      c, out_of_time
        cp      (hl)
        jr      nc, out_of_time
        pop     hl
        ld      e, (hl)
        inc     l
        ld      d, (hl)
        inc     l
        ld      a, (hl)
        inc     l
        bit     7, a
        jr      nz, fill
copy_byte:
        ld      a, (hl)
        inc     l
        ld      (de), a
        inc     de
        dec     c
        jr      nz, copy_byte
        jr      next_entry
fill:
        ld      a, (hl)
        inc     l
fill_byte:
        ld      (de), a
        inc     de
        dec     c
        jr      nz, fill_byte
        jr      next_entry
out_of_time:
        pop     hl
finished:
        ld      a, l
        ld      (_vram_queue_head), a
        ret
