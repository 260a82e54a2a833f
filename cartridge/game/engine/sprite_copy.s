; The sprite table's copy into object memory (OAM DMA).
;
; While the copy runs the processor may read nothing but high RAM, so the
; routine that starts it and waits it out is copied there at start-up and
; called from the VBlank handler. The copy takes 160 machine cycles; the wait
; is 40 passes of DEC A and a taken JR NZ, 4 machine cycles a pass on the
; handheld. It is the one wait counted in instructions: nothing else can be
; looked at while the copy runs.

        .module sprite_copy

        DMA = 0x46              ; offset from 0xFF00 for ldh
        HRAM_ROUTINE = 0xff80
        SPRITE_TABLE_PAGE = 0xc0
        WAIT_PASSES = 40

        .area   _CODE

routine:
        ldh     (DMA), a
        ld      a, #WAIT_PASSES
wait:
        dec     a
        jr      nz, wait
        ret
routine_end:

; Interrupts off: the VBlank handler calls the routine.
_sprite_copy_install::
        ld      hl, #routine
        ld      c, #<HRAM_ROUTINE
        ld      b, #(routine_end - routine)
install_byte:
        ld      a, (hl+)
        ldh     (c), a
        inc     c
        dec     b
        jr      nz, install_byte
        ret

_sprite_copy::
        ld      a, #SPRITE_TABLE_PAGE
        jp      HRAM_ROUTINE
