; Vellumar boot ROM, 256 bytes, run from 0x0000 at power-on.
;
; Clears video memory, draws the VELLUMAR logo and the quill emblem, scrolls
; them down into the middle of the screen, plays two tones and hands over to
; the cartridge at 0x0100 by unmapping itself with the write to FF50, which
; must be the last instruction, in bytes 0x00FC-0x00FF.
;
; Timing of the scroll: each step waits for 18 passes of "poll LY until it
; reads 144". A pass that finds LY at 144 ends at once, so about ten passes
; fit into line 144 and the rest wait for the next frame's line 144; with the
; code between the waits every step lasts two frames. The 152 steps from 0x58
; down to 0xC0 take about five seconds: the logo slides down for about three,
; the tones sound as it settles, and it rests for about two.

        .module boot
        .area   BOOT (ABS)

        ; I/O registers, as offsets from 0xFF00 for ldh
        NR11    = 0x11
        NR12    = 0x12
        NR13    = 0x13
        NR14    = 0x14
        NR50    = 0x24
        NR51    = 0x25
        NR52    = 0x26
        LCDC    = 0x40
        SCY     = 0x42
        SCX     = 0x43
        LY      = 0x44
        BGP     = 0x47
        BOOT    = 0x50

        LINE_VBLANK = 144
        WAIT_PASSES = 18
        SCROLL_START = 0x58
        SCROLL_LAST = 4         ; the resting place: lower values are not shown
        SCROLL_END = 0xC0       ; the counter wraps through 0xFF and stops here

        .org    0x0000
start:
        ld      sp, #0xfffe

        xor     a               ; clear 9FFF down to 8000
        ld      hl, #0x9fff
clear_vram:
        ld      (hl-), a
        bit     7, h
        jr      nz, clear_vram

        ; A logo byte is one 8-pixel row: it goes to both bit planes (darkest
        ; colour) of two pattern rows (double height), so four writes each.
        ld      de, #logo
        ld      hl, #0x8010
logo_tiles:
        ld      a, (de)
        ld      (hl+), a
        ld      (hl+), a
        ld      (hl+), a
        ld      (hl+), a
        inc     de
        ld      a, e
        cp      #<emblem
        jr      nz, logo_tiles

        ; An emblem byte is one pattern row in both bit planes.
emblem_tiles:
        ld      a, (de)
        ld      (hl+), a
        ld      (hl+), a
        inc     de
        ld      a, e
        cp      #<emblem_end
        jr      nz, emblem_tiles

        ld      a, #0x01        ; second row of tile 9: one pixel at the right edge
        ld      hl, #0x8092
        ld      (hl+), a
        ld      (hl), a

        ; Tiles 1-9 above 10-18, the emblem in column 14 of rows 7 and 8.
        ld      hl, #0x9905
map_top:
        ld      (hl+), a
        inc     a
        cp      #10
        jr      nz, map_top
        ld      (hl), #0x14
        ld      l, #0x25
map_bottom:
        ld      (hl+), a
        inc     a
        cp      #19
        jr      nz, map_bottom
        ld      a, #0x13
        ld      (0x98ee), a

        ; SCX 0xFC centres the 72-pixel logo; SCY 0x91 keeps it off screen
        ; until the first scroll step.
        ld      a, #0xfc
        ldh     (BGP), a
        ldh     (SCX), a
        ld      a, #0x91
        ldh     (SCY), a
        ldh     (LCDC), a
        ld      a, #0x80
        ldh     (NR52), a
        ldh     (NR11), a
        ld      a, #0xf3
        ldh     (NR12), a
        ldh     (NR51), a
        ld      a, #0x77
        ldh     (NR50), a

        ld      d, #SCROLL_START
scroll:
        ld      a, d
        cp      #SCROLL_LAST
        jr      c, tones
        cp      #SCROLL_END
        jr      nc, tones
        ldh     (SCY), a
tones:
        ld      e, #0x83        ; first tone as the logo nears its place
        cp      #SCROLL_LAST + 2
        jr      z, trigger
        ld      e, #0xc1        ; second, higher tone as it settles
        cp      #SCROLL_LAST
        jr      nz, wait
trigger:
        ld      a, e
        ldh     (NR13), a
        ld      a, #0x87
        ldh     (NR14), a
wait:
        ld      b, #WAIT_PASSES
wait_pass:
        ldh     a, (LY)
        cp      #LINE_VBLANK
        jr      nz, wait_pass
        dec     b
        jr      nz, wait_pass
        dec     d
        ld      a, d
        cp      #SCROLL_END
        jr      nz, scroll
        jr      hand_over
code_end:

        .ifgt   code_end - start - 0x00a3
        .error  1               ; the code has run into the logo data at 0x00A3
        .endif

        .org    0x00a3
logo:
        .include "logo.inc"
emblem:
        .include "emblem.inc"
emblem_end:

        .ifne   emblem - logo - 72
        .error  1               ; the logo must be 72 bytes
        .endif
        .ifne   emblem_end - emblem - 16
        .error  1               ; the emblem must be 16 bytes
        .endif

        .org    0x00fc
hand_over:
        ld      a, #0x01
        ldh     (BOOT), a
