; The font, generated from font.txt, in ROM bank 2.
        .module font
        .globl  _font_glyphs
        .area   _CODE_2
_font_glyphs:
        .include "font.inc"
