; Copies the rows of the map block handed over since the last copy into
; video memory, all of them in one vertical blank or none (video.h).
;
; The blank's clock decides: the copy starts only while enough lines are
; left to finish every waiting row before line 154 ends the blank; a
; blank that has not room for them all leaves the picture as it was, whole,
; and the rows wait for the next one. The copy runs first in the handler,
; so a prompt handler always has room for all sixteen rows.

        .module map_block
        .globl  _map_block, _map_block_address, _map_block_waiting, _map_block_count
        .globl  _map_block_busy

        LY = 0x44               ; offset from 0xFF00 for ldh
        LINE_VBLANK = 144
        LINE_END = 154
        ; Clock cycles, with room to spare: the checks before the first row,
        ; then each row (eight tiles and the step to the next).
        START_CYCLES = 200
        ROW_CYCLES = 240
        LINE_CYCLES = 456
        ROW_BYTES = 8
        MAP_WIDTH = 32

        .area   _CODE

; The first line at which n rows (0-16) may no longer start.
too_late_from:
        n = 0
        .rept   17
        .db     LINE_END - ((START_CYCLES + ROW_CYCLES * n + LINE_CYCLES - 1) / LINE_CYCLES)
        n = n + 1
        .endm

; From the VBlank handler, before the queue.
_map_block_flush::
        ld      a, (_map_block_busy)
        or      a
        ret     nz
        ld      a, (_map_block_count)
        or      a
        ret     z
        ld      c, a
        ld      b, #0
        ld      hl, #too_late_from
        add     hl, bc
        ldh     a, (LY)
        cp      #LINE_VBLANK
        ret     c
        cp      (hl)
        ret     nc
        ; Falls through to the copy.

; Every waiting row, top first; the rows are then no longer waiting. Also
; called with the LCD off.
_map_block_copy::
        ld      hl, #_map_block_address
        ld      e, (hl)
        inc     hl
        ld      d, (hl)
        ld      hl, #_map_block_waiting
        ld      c, (hl)
        inc     hl
        ld      b, (hl)
        xor     a
        ld      (hl-), a
        ld      (hl), a
        ld      (_map_block_count), a
        ld      hl, #_map_block
next_row:
        srl     b
        rr      c
        jr      nc, skip_row
        .rept   ROW_BYTES
        ld      a, (hl+)
        ld      (de), a
        inc     e
        .endm
        ld      a, e
        add     a, #(MAP_WIDTH - ROW_BYTES)
        jr      row_done
skip_row:
        ld      a, l
        add     a, #ROW_BYTES
        ld      l, a
        jr      nc, skip_source_done
        inc     h
skip_source_done:
        ld      a, e
        add     a, #MAP_WIDTH
row_done:
        ld      e, a
        jr      nc, row_address_done
        inc     d
row_address_done:
        ld      a, b
        or      c
        jr      nz, next_row
        ret
