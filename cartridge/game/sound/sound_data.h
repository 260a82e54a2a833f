#ifndef VELLUMAR_SOUND_DATA_H
#define VELLUMAR_SOUND_DATA_H
/* The shape of the sound data in bank 6: note periods, instruments, drums,
   waveforms, songs and effects. The driver in bank 0 reads it with bank 6
   selected.

   A track is a list of patterns played in order. A pattern is a byte string:
     pitch, length           a note: pitch 0x00-0x7F (music_notation.h), length 1-255
     TRACK_REST, length      silence
     TRACK_INSTRUMENT, id    the instrument for the notes that follow
     TRACK_END               end of the pattern
   Music lengths count steps (a sixteenth note, `frames_per_step` frames each);
   effect lengths count frames. On the noise channel the pitch picks a drum. */

#include <stdint.h>

#define SOUND_BANK 6

typedef const uint8_t *Pattern;

#define TRACK_REST 0x80
#define TRACK_INSTRUMENT 0x81
#define TRACK_END 0xFF

#define SONG_COUNT 6
#define EFFECT_COUNT 13 /* at most 16: a request carries the number in 4 bits */
#define NO_LOOP 0xFF

/* How one sound is made: what goes into the channel's registers besides the
   pitch. A drum also brings its own noise clock. */
typedef struct {
  uint8_t sweep;    /* NR10, first channel only */
  uint8_t waveform; /* wave channel only: which of `waveforms` it plays */
  uint8_t timbre;   /* NRx1: duty in bits 6-7, length in bits 0-5 */
  uint8_t envelope; /* NRx2: start volume, direction, pace; NR32 output level */
  uint8_t control;  /* NRx4 bits besides trigger and period: length enable */
  uint8_t noise;    /* NR43 clock, drums only */
} Instrument;

typedef struct {
  uint8_t frames_per_step;
  uint8_t loop_to; /* order index every track goes back to at its end, or NO_LOOP */
  const Pattern *orders[4]; /* per channel, patterns in playing order, ending with 0 */
} Song;

typedef struct {
  uint8_t channel;
  Pattern pattern; /* lengths in frames */
} Effect;

/* Square-channel periods of the notes C2-B8: p sounds at 131072 / (2048 - p) Hz.
   The wave channel sounds an octave lower for the same period. */
#define NOTE_PERIOD_COUNT 84
#define WAVE_CHANNEL_OCTAVE 12
extern const uint8_t note_period_low[NOTE_PERIOD_COUNT];
extern const uint8_t note_period_high[NOTE_PERIOD_COUNT];

#define WAVEFORM_COUNT 2
extern const uint8_t waveforms[WAVEFORM_COUNT][16];
extern const Instrument instruments[];
extern const Instrument drums[];
extern const Song *const songs[SONG_COUNT];
extern const Effect effects[EFFECT_COUNT];

#endif
