; Copies queued map changes into video memory during the vertical blank.
;
; The queue is the page C100-C1FF; its indices wrap by themselves. An entry
; is the address (low, high), a header and its data: header bit 7 clear, a
; count of bytes that follow; bit 7 set, a count of times the one byte that
; follows is written. About 64 bytes go in per frame so the copy ends inside
; the blank; an entry is never split, the rest waits for the next frame.

        .module vram_flush
        .globl  _vram_queue_head, _vram_queue_tail

        QUEUE_PAGE = 0xc1
        BUDGET = 64

        .area   _CODE
_vram_queue_flush::
        ld      a, (_vram_queue_head)
        ld      l, a
        ld      h, #QUEUE_PAGE
        ld      b, #BUDGET
next_entry:
        ld      a, (_vram_queue_tail)
        cp      l
        jr      z, finished
        ld      a, b
        or      a
        jr      z, finished
        ld      e, (hl)
        inc     l
        ld      d, (hl)
        inc     l
        ld      a, (hl)
        inc     l
        bit     7, a
        jr      nz, fill
        ld      c, a
        call    charge
copy_byte:
        ld      a, (hl)
        inc     l
        ld      (de), a
        inc     de
        dec     c
        jr      nz, copy_byte
        jr      next_entry
fill:
        and     #0x7f
        ld      c, a
        call    charge
        ld      a, (hl)
        inc     l
fill_byte:
        ld      (de), a
        inc     de
        dec     c
        jr      nz, fill_byte
        jr      next_entry
finished:
        ld      a, l
        ld      (_vram_queue_head), a
        ret

; B = B - C, stopping at 0.
charge:
        ld      a, b
        sub     c
        jr      nc, charged
        xor     a
charged:
        ld      b, a
        ret
