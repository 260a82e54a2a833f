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

/* The playing note keeps its own copy of the table until the next trigger. */
static void load_waveform(uint8_t waveform) {
  if (waveform == loaded_waveform) return;
  loaded_waveform = waveform;
  for (uint8_t i = 0; i < WAVE_TABLE_BYTES; ++i) WAVE_TABLE[i] = waveforms[waveform][i];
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
  load_waveform(0);
  write_register(CHANNEL_REGISTER(CHANNEL_WAVE, NRX0), NR30_ON);
}

void channel_play(uint8_t channel, uint8_t instrument, uint8_t pitch) {
  const Instrument *sound = &instruments[instrument];
  uint16_t period;
  if (channel == CHANNEL_NOISE) {
    sound = &drums[pitch];
    period = sound->noise;
  } else {
    period = note_periods[channel == CHANNEL_WAVE ? pitch + WAVE_CHANNEL_OCTAVE : pitch];
  }
  if (channel == CHANNEL_SWEEP) write_if_changed(CHANNEL_REGISTER(channel, NRX0), sound->sweep);
  if (channel == CHANNEL_WAVE) load_waveform(sound->waveform);
  write_if_changed(CHANNEL_REGISTER(channel, NRX1), sound->timbre);
  write_if_changed(CHANNEL_REGISTER(channel, NRX2), sound->envelope);
  write_if_changed(CHANNEL_REGISTER(channel, NRX3), (uint8_t)period);
  write_register(CHANNEL_REGISTER(channel, NRX4),
                 NRX4_TRIGGER | sound->control | (uint8_t)(period >> 8));
}

/* Volume 0 also serves the wave channel: NR32 0 is its silent output level. */
void channel_silence(uint8_t channel) {
  write_if_changed(CHANNEL_REGISTER(channel, NRX2), 0);
}
