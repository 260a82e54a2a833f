; Start-up code and cartridge header of the Vellumar game.
;
; 0x0000-0x00FF holds the interrupt vectors, 0x0100-0x014F the header; the C
; code follows from 0x0150 (_CODE and the areas after it), banked code and
; data live in _CODE_1 to _CODE_7. Work RAM: the sprite table at C000, the
; video queue at C100, static data from C200, the stack below E000.
; The header checksums at 0x014D-0x014F are filled in after linking.

        .module crt0
        .globl  _main
        .globl  _vblank_isr, _stat_isr, _timer_isr, _serial_isr
        .globl  s__INITIALIZER, l__INITIALIZER, s__INITIALIZED

        STACK_TOP = 0xe000      ; the stack grows down from the top of work RAM

        .area   _HEADER (ABS)

        ; Unused ROM reads 0xFF, which is RST 38: land on an opcode without an
        ; instruction so a run-away program stops with an error, not in a loop.
        .org    0x0038
        .db     0xdd

        ; Interrupt vectors: VBlank, LCD status, timer (the link's pacing),
        ; serial, joypad (unused).
        .org    0x0040
        jp      _vblank_isr
        .org    0x0048
        jp      _stat_isr
        .org    0x0050
        jp      _timer_isr
        .org    0x0058
        jp      _serial_isr
        .org    0x0060
        reti

        .org    0x0100
        nop
        jp      start

        ; Our own 48 bytes where other cartridges put a logo: all zero.
        .org    0x0104
        .rept   48
        .db     0x00
        .endm

        .org    0x0134
        .ascii  "VELLUMAR"      ; title, zero-padded to 0x0142
        .rept   7
        .db     0x00
        .endm
        .db     0x00            ; 0x0143 colour flag: monochrome only
        .db     0x00, 0x00      ; 0x0144 licensee
        .db     0x00            ; 0x0146 no Super Game Boy functions
        .db     0x01            ; 0x0147 cartridge type: MBC1
        .db     0x02            ; 0x0148 ROM size: 128 KiB
        .db     0x00            ; 0x0149 RAM size: none declared
        .db     0x01            ; 0x014A destination: outside Japan
        .db     0x00            ; 0x014B old licensee
        .db     0x00            ; 0x014C version
        .db     0x00            ; 0x014D header checksum, filled in after linking
        .db     0x00, 0x00      ; 0x014E global checksum, filled in after linking

        .area   _CODE
start:
        di
        ld      sp, #STACK_TOP

        ; C expects static data without an initial value to start at zero.
        ld      hl, #0xc000
        ld      bc, #0x2000
clear_wram:
        xor     a
        ld      (hl+), a
        dec     bc
        ld      a, b
        or      c
        jr      nz, clear_wram

        ld      de, #s__INITIALIZED
        ld      hl, #s__INITIALIZER
        ld      bc, #l__INITIALIZER
copy_initial_values:
        ld      a, b
        or      c
        jr      z, initialised
        ld      a, (hl+)
        ld      (de), a
        inc     de
        dec     bc
        jr      copy_initial_values
initialised:
        call    gsinit
        call    _main
        .db     0x10            ; STOP, one byte: the run ends here
halted:
        jr      halted

        ; Order of the areas that follow _CODE in ROM and of those in RAM.
        .area   _HOME
        .area   _GSINIT
gsinit:
        .area   _GSFINAL
        ret
        .area   _INITIALIZER
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

        ; The switchable banks, declared here so each exists for the linker
        ; even before any code is placed in it.
        .area   _CODE_1
        .area   _CODE_2
        .area   _CODE_3
        .area   _CODE_4
        .area   _CODE_5
        .area   _CODE_6
        .area   _CODE_7
