#include "channels.h"

#include "sound_data.h"
#include "sound_registers.h"

static uint8_t written[SOUND_REGISTER_COUNT]; /* what the driver last wrote, per register */
static uint8_t loaded_waveform;

static void write_register(uint8_t index, uint8_t value) {
  written[index] = value;
  SOUND_REGISTERS[index] = value;
}

static void write_if_changed(uint8_t index, uint8_t value) {
  if (written[index] == value) return;
  write_register(index, value);
}

/* The wave channel is off meanwhile: the handheld lets the table be written
   only then. */
static void load_waveform(uint8_t waveform) {
  if (waveform == loaded_waveform) return;
  loaded_waveform = waveform;
  for (uint8_t i = 0; i < WAVE_TABLE_BYTES; ++i) WAVE_TABLE[i] = waveforms[waveform][i];
}

/* Off and on again before each note: a trigger while the channel plays can
   spoil the table on the handheld, and a new table needs it off anyway. */
static void wave_channel_restart(uint8_t waveform) {
  write_register(CHANNEL_REGISTER(CHANNEL_WAVE, NRX0), 0);
  load_waveform(waveform);
  write_register(CHANNEL_REGISTER(CHANNEL_WAVE, NRX0), NR30_ON);
}

void channels_init(void) {
  NR52 = NR52_SOUND_ON;
  NR50 = NR50_BOTH_SIDES_FULL;
  NR51 = NR51_ALL_CHANNELS_BOTH_SIDES;
  write_register(CHANNEL_REGISTER(CHANNEL_SWEEP, NRX0), 0);
  for (uint8_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    for (uint8_t offset = NRX1; offset <= NRX4; ++offset) {
      write_register(CHANNEL_REGISTER(channel, offset), 0);
    }
  }
  loaded_waveform = 0xFF;
  wave_channel_restart(0);
}

void channel_play(uint8_t channel, uint8_t instrument, uint8_t pitch) {
  const Instrument *sound;
  uint8_t period_low;
  uint8_t period_high = 0;
  if (channel == CHANNEL_NOISE) {
    sound = &drums[pitch];
    period_low = sound->noise;
  } else {
    sound = &instruments[instrument];
    if (channel == CHANNEL_WAVE) {
      wave_channel_restart(sound->waveform);
      pitch += WAVE_CHANNEL_OCTAVE;
    }
    period_low = note_period_low[pitch];
    period_high = note_period_high[pitch];
  }
  const uint8_t base = CHANNEL_REGISTER(channel, 0);
  if (channel == CHANNEL_SWEEP) write_if_changed(base + NRX0, sound->sweep);
  /* A length that has run out stays out until written again. */
  if (sound->control & NRX4_LENGTH_ENABLE) {
    write_register(base + NRX1, sound->timbre);
  } else {
    write_if_changed(base + NRX1, sound->timbre);
  }
  write_if_changed(base + NRX2, sound->envelope);
  write_if_changed(base + NRX3, period_low);
  write_register(base + NRX4, NRX4_TRIGGER | sound->control | period_high);
}

/* Volume 0 also serves the wave channel: NR32 0 is its silent output level. */
void channel_silence(uint8_t channel) {
  write_if_changed(CHANNEL_REGISTER(channel, NRX2), 0);
}
