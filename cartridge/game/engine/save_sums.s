; The save's Fletcher-16 sums (save.c), a byte at a time in a tight loop:
; in C the loop took most of a frame, and a save is written mid-screen.
;
; uint16_t save_sums_on(uint16_t sums, const volatile uint8_t *bytes, uint8_t length)
; sums in DE (first sum low, second high), bytes in BC, length on the stack
; (taken off by the callee); the new sums in BC.
;
; Each sum is kept modulo 255 by adding the carry out of the byte back in
; (256 is one more than 255), so 255 stands for 0 along the way; at the end
; it is written as 0, as the format has it.

        .module save_sums
        .area   _CODE

_save_sums_on::
        ldhl    sp, #2
        ld      a, (hl)
        ld      h, b
        ld      l, c
        ld      c, e            ; first sum
        ld      b, d            ; second sum
        ld      e, a            ; bytes left
        or      a
        jr      z, sums_done
next_byte:
        ld      a, (hl+)
        add     a, c
        adc     a, #0
        ld      c, a
        add     a, b
        adc     a, #0
        ld      b, a
        dec     e
        jr      nz, next_byte
sums_done:
        ld      a, c
        inc     a
        jr      nz, first_done
        ld      c, a
first_done:
        ld      a, b
        inc     a
        jr      nz, second_done
        ld      b, a
second_done:
        pop     hl
        inc     sp
        jp      (hl)
