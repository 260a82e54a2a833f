#ifndef VELLUMAR_INSTRUMENTS_H
#define VELLUMAR_INSTRUMENTS_H
/* Names of the entries of `instruments` and `drums` (instruments_bank6.c). */

enum {
  /* first and second square channel */
  INSTRUMENT_CHANT,   /* soft, sustained lead */
  INSTRUMENT_REED,    /* nasal lead for the dances */
  INSTRUMENT_HARP,    /* plucked broken chords */
  INSTRUMENT_LUTE,    /* short off-beat strums */
  INSTRUMENT_CITOLE,  /* thin, quick arpeggios */
  INSTRUMENT_BELL,    /* long ringing tone */
  INSTRUMENT_ORGAN,   /* held chord tones */
  /* wave channel */
  INSTRUMENT_BASS,    /* full output level, round waveform */
  INSTRUMENT_DRONE,   /* half output level, reedy waveform */
  /* effects */
  INSTRUMENT_TICK,    /* very short blip */
  INSTRUMENT_FLICK,   /* blip that sweeps upward */
  INSTRUMENT_CHIME,   /* bright, quickly fading */
  INSTRUMENT_BUZZ     /* harsh, low warning */
};

enum {
  DRUM_KICK,
  DRUM_SNARE,
  DRUM_HAT,
  DRUM_OPEN_HAT,
  DRUM_TABOR,    /* soft hand drum */
  DRUM_CYMBAL,
  DRUM_THUD,     /* a glyph lands */
  DRUM_HISS_LOW, /* dissolve, rising in four steps */
  DRUM_HISS_MID,
  DRUM_HISS_HIGH,
  DRUM_HISS_TOP
};

#endif
