// The game's sound driver and music, heard through the real synthesis. The
// built game image runs on the machine core; the test calls the driver's
// entry points the way the game does (their addresses come from the linker's
// symbol list) and listens to each of the four channels on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "../cartridge/game/sound/sound.h"
#include "audio/mutable_wave.hpp"
#include "cartridge/images.hpp"
#include "interrupts_timers/interrupts_timers.hpp"
#include "opcodes/opcodes_impl.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::TestAudio;
using test_support::TestSerial;
using test_support::TestState;

constexpr std::uint64_t kCyclesPerFrame = 70224;
constexpr std::uint64_t kCyclesPerSample =
    64;  // one stereo frame: the mixer is asked every 32 cycles, left then right
constexpr double kSamplesPerSecond = 65536.0;
constexpr double kCyclesPerSecond = 4194304.0;
constexpr int kFramesPerSecond = 60;
constexpr std::uint16_t kStackTop = 0xDFF0;
constexpr std::uint16_t kReturnTrap = 0xFFF0;  // a return address no code reaches otherwise
constexpr std::uint64_t kMostCyclesPerCall = 200000;
constexpr int kChannels = 4;
constexpr int kNoise = 3;

/// Function and variable addresses of the built game, from the linker's NoICE list.
/// Banked symbols carry their bank above the 16-bit address (0x64000 is bank 6's 0x4000).
const std::map<std::string, std::uint32_t>& game_symbols() {
  static const std::map<std::string, std::uint32_t> symbols = [] {
    std::map<std::string, std::uint32_t> found;
    std::ifstream in(std::filesystem::path(TOOLS_DIR).parent_path() / "cartridge" / "game.noi");
    std::string def, name, address;
    while (in >> def >> name >> address) {
      found[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    }
    return found;
  }();
  return symbols;
}

std::uint32_t address_of(const std::string& symbol) {
  const auto& symbols = game_symbols();
  const auto it = symbols.find(symbol);
  if (it == symbols.end()) throw std::runtime_error("no symbol " + symbol + " in game.noi");
  return it->second;
}

/// The game on the machine core with its sound driver called directly.
/// `heard[c]` collects channel c's right samples, one per stereo frame.
struct SoundRig {
  TestState gb{TestSerial{}, TestAudio{}};
  std::array<std::unique_ptr<audio::MutableWave>, kChannels> solo;
  std::array<std::vector<float>, kChannels> heard;
  std::uint64_t cycles_to_sample = kCyclesPerSample;
  std::uint64_t game_cycles = 0;

  SoundRig() {
    std::ranges::copy(cartridge::game(), gb.mem.rom->begin());
    gb.mem.boot_rom_mapped = false;
    gb.cpu.sp = kStackTop;
    listen_to_each_channel();
    call("_sound_init");
  }

  /// A button held on the joypad from `from` to `to` seconds: `joypad` is the
  /// register's two nibbles, actions high, a pressed button's bit clear.
  struct Press {
    double from, to;
    std::uint8_t joypad;
  };

  /// Runs the whole game from its entry point instead, with `presses` on the joypad.
  void run_game_from_start(double seconds, const std::vector<Press>& presses = {}) {
    gb.cpu.pc = 0x0100;
    gb.mem.joypad = 0xFF;
    game_cycles = 0;
    run_game_until(seconds, presses);
  }

  /// Goes on with the game started by run_game_from_start up to `seconds` from its start.
  void run_game_until(double seconds, const std::vector<Press>& presses = {}) {
    const auto end = std::uint64_t(seconds * kFramesPerSecond) * kCyclesPerFrame;
    for (std::uint64_t& cycles = game_cycles; cycles < end && !gb.stopped;) {
      const double now = double(cycles) / kCyclesPerSecond;
      gb.mem.joypad = 0xFF;
      for (const Press& press : presses) {
        if (now >= press.from && now < press.to) gb.mem.joypad = press.joypad;
      }
      const std::uint64_t k = gb.mem.halted ? 4 : opcodes::exec_opcode(gb);
      cycles += k;
      pass_cycles(k);
      interrupts_timers::update_timers(gb, k);
      interrupts_timers::update_display_interrupts(gb, k);
      interrupts_timers::check_interrupts(gb);
    }
  }

  void listen_to_each_channel() {
    auto* mixer = dynamic_cast<audio::MutableWave*>(gb.mem.channels.audio.wave.get());
    ASSERT_NE(mixer, nullptr);
    const auto tone = [] { return std::make_shared<audio::WaveSlot<audio::Wave>>(); };
    const auto noise = std::make_shared<audio::WaveSlot<audio::NoiseWave>>();
    solo[0] = std::make_unique<audio::MutableWave>(mixer->ch1, tone(), tone(), noise);
    solo[1] = std::make_unique<audio::MutableWave>(tone(), mixer->ch2, tone(), noise);
    solo[2] = std::make_unique<audio::MutableWave>(tone(), tone(), mixer->ch3, noise);
    solo[3] = std::make_unique<audio::MutableWave>(tone(), tone(), tone(), mixer->ch4);
  }

  void pass_cycles(std::uint64_t cycles) {
    while (cycles >= cycles_to_sample) {
      cycles -= cycles_to_sample;
      cycles_to_sample = kCyclesPerSample;
      for (int c = 0; c < kChannels; ++c) {
        solo[c]->next(false);
        heard[c].push_back(*solo[c]->next(true));
      }
    }
    cycles_to_sample -= cycles;
  }

  /// The game's calls only leave requests for the next tick. They take their
  /// time out of the frame's idle time, so a rig that makes them keeps in step
  /// with one that does not.
  void request(const std::string& function, std::uint8_t a = 0, std::uint8_t e = 0) {
    call(function, a, e, false);
  }

  /// Calls a C function of the game with its first two byte arguments in A and E.
  std::uint64_t call(const std::string& function, std::uint8_t a = 0, std::uint8_t e = 0,
                     bool time_passes = true) {
    gb.cpu.sp = static_cast<std::uint16_t>(gb.cpu.sp - 2);
    gb.mem.w(gb.cpu.sp, kReturnTrap & 0xFF);
    gb.mem.w(static_cast<std::uint16_t>(gb.cpu.sp + 1), kReturnTrap >> 8);
    gb.cpu.pc = static_cast<std::uint16_t>(address_of(function));
    gb.cpu.r[state::A] = a;
    gb.cpu.r[state::E] = e;
    std::uint64_t spent = 0;
    while (gb.cpu.pc != kReturnTrap) {
      if (spent > kMostCyclesPerCall) throw std::runtime_error(function + " does not return");
      const std::uint64_t cycles = opcodes::exec_opcode(gb);
      spent += cycles;
      if (time_passes) pass_cycles(cycles);
    }
    return spent;
  }

  /// What the VBlank handler does: one sound_tick per frame.
  void play_frames(int frames) {
    for (int i = 0; i < frames; ++i) {
      const std::uint64_t spent = call("_sound_tick");
      pass_cycles(kCyclesPerFrame - spent);
    }
  }

  void play_seconds(double seconds) { play_frames(static_cast<int>(seconds * kFramesPerSecond)); }
  std::size_t now() const { return heard[0].size(); }
};

std::size_t seconds_in_samples(double seconds) {
  return static_cast<std::size_t>(seconds * kSamplesPerSecond);
}

float loudness(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return static_cast<float>(std::sqrt(sum / double(std::max<std::size_t>(to - from, 1))));
}

bool silent(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  return std::all_of(samples.begin() + long(from), samples.begin() + long(to),
                     [](float s) { return s == 0.0f; });
}

/// Distance in semitones from the nearest equal-tempered note (A4 = 440 Hz).
double semitones_off_pitch(double hz) {
  const double semitones = 12.0 * std::log2(hz / 440.0);
  return std::abs(semitones - std::round(semitones));
}

/// The pitches of the notes a tone channel played, in whole hertz: runs of at
/// least four periods of one length between rising zero crossings.
std::set<int> pitches_heard(const std::vector<float>& samples) {
  std::vector<std::size_t> rising;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) rising.push_back(i);
  }
  std::set<int> pitches;
  std::size_t first = 0;
  for (std::size_t k = 1; k <= rising.size(); ++k) {
    const std::size_t periods = k - 1 - first;
    const double span = double(rising[k - 1] - rising[first]);
    if (k < rising.size() && periods >= 1) {
      const double mean = span / double(periods);
      if (std::abs(double(rising[k] - rising[k - 1]) - mean) <= 2.0 + 0.02 * mean) continue;
    } else if (k < rising.size()) {
      continue;
    }
    if (periods >= 4) pitches.insert(int(std::lround(double(periods) * kSamplesPerSecond / span)));
    first = k - 1;
  }
  return pitches;
}

/// The song data as the driver reads it from the image: one byte string per
/// pattern, lists of patterns per channel (layouts as in sound_data.h).
struct SongReader {
  std::span<const std::uint8_t> image = cartridge::game();

  std::uint8_t at(std::uint32_t banked_address) const {
    const std::uint32_t bank = banked_address >> 16;
    const std::uint32_t address = banked_address & 0xFFFF;
    const std::uint32_t offset = address < 0x4000 ? address : bank * 0x4000 + address - 0x4000;
    if (offset >= image.size()) throw std::out_of_range("song data outside the image");
    return image[offset];
  }
  std::uint32_t pointer_at(std::uint32_t banked_address) const {
    const std::uint32_t pointer = at(banked_address) | at(banked_address + 1) << 8;
    return pointer == 0 ? 0 : (banked_address & 0xFF0000) | pointer;
  }

  /// Steps from the start of a pattern to its end.
  int pattern_steps(std::uint32_t pattern) const {
    constexpr std::uint8_t kEnd = 0xFF, kInstrument = 0x81;
    int steps = 0;
    for (std::uint32_t p = pattern; at(p) != kEnd; p += 2) {
      if (at(p) != kInstrument) steps += at(p + 1);
    }
    return steps;
  }

  /// Steps of each pattern of one channel's part, in playing order.
  std::vector<int> part_steps(const std::string& song, int channel) const {
    constexpr std::uint32_t kOrdersOffset = 2;  // after frames_per_step and loop_to
    std::vector<int> steps;
    std::uint32_t order = pointer_at(address_of(song) + kOrdersOffset + 2 * std::uint32_t(channel));
    for (std::uint32_t pattern; (pattern = pointer_at(order)) != 0; order += 2) {
      steps.push_back(pattern_steps(pattern));
    }
    return steps;
  }

  /// Once through every pattern of the song.
  double seconds(const std::string& song) const {
    const std::vector<int> steps = part_steps(song, 0);
    const int frames_per_step = at(address_of(song));
    return double(std::accumulate(steps.begin(), steps.end(), 0) * frames_per_step) / kFramesPerSecond;
  }
};

constexpr float kAudible = 0.002f;

struct SongCase {
  const char* symbol;
  std::uint8_t song;
  bool loops;
};

const SongCase kSongs[] = {
    {"_song_title", SONG_TITLE, true},
    {"_song_game", SONG_GAME, true},
    {"_song_versus", SONG_VERSUS, true},
    {"_song_gameover", SONG_GAMEOVER, false},
    {"_song_lantern", SONG_LANTERN, true},
    {"_song_cipher", SONG_CIPHER, true},
};

constexpr double kAfterTheEnd = 3.0;  // seconds: into the second time round, or silence

struct Range {
  double lowest_hz;
  double highest_hz;
};
// Lead and harmony squares, the wave-channel bass; outside these a note is an octave slip.
constexpr std::array<Range, 3> kToneRanges{{{150.0, 2100.0}, {100.0, 2100.0}, {50.0, 400.0}}};

TEST(GameSound, EverySongSoundsOnAllFourChannelsInTune) {
  const SongReader reader;
  for (const auto& c : kSongs) {
    SoundRig rig;
    rig.request("_music_play", c.song);
    rig.play_seconds(reader.seconds(c.symbol) + kAfterTheEnd);
    const std::size_t end = rig.now();
    for (int channel = 0; channel < kChannels; ++channel) {
      EXPECT_GT(loudness(rig.heard[channel], 0, end), kAudible) << c.symbol << " channel " << channel + 1;
      if (channel == kNoise) continue;
      const auto pitches = pitches_heard(rig.heard[channel]);
      EXPECT_GE(pitches.size(), 4u) << c.symbol << " channel " << channel + 1 << " barely moves";
      for (const int hz : pitches) {
        EXPECT_LT(semitones_off_pitch(hz), 0.25)
            << c.symbol << " channel " << channel + 1 << ": " << hz << " Hz";
        EXPECT_GE(hz, kToneRanges[channel].lowest_hz) << c.symbol << " channel " << channel + 1;
        EXPECT_LE(hz, kToneRanges[channel].highest_hz) << c.symbol << " channel " << channel + 1;
      }
    }
    const std::size_t last_seconds = end - seconds_in_samples(kAfterTheEnd);
    for (int channel = 0; channel < kChannels; ++channel) {
      const bool quiet = silent(rig.heard[channel], last_seconds, end);
      EXPECT_EQ(quiet, !c.loops) << c.symbol << " channel " << channel + 1 << " at the end";
    }
  }
}

// A bar left short in one part makes the parts drift apart at every repeat.
TEST(GameSound, AllFourPartsOfASongKeepTheSameBars) {
  const SongReader reader;
  for (const char* song :
       {"_song_title", "_song_game", "_song_versus", "_song_gameover", "_song_lantern", "_song_cipher"}) {
    const std::vector<int> lead = reader.part_steps(song, 0);
    ASSERT_FALSE(lead.empty()) << song;
    for (int channel = 1; channel < kChannels; ++channel) {
      EXPECT_EQ(reader.part_steps(song, channel), lead) << song << " channel " << channel + 1;
    }
  }
}

bool same(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
  return std::equal(a.begin() + long(from), a.begin() + long(to), b.begin() + long(from));
}

int rising_crossings(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  int count = 0;
  for (std::size_t i = from + 1; i < to; ++i) count += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
  return count;
}

/// Same loudness and pitch, frame by frame. Notes may start a few samples
/// apart: the driver takes longer over a frame in which an effect plays.
bool sounds_alike(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                  std::size_t to) {
  const std::size_t frame = seconds_in_samples(1.0 / kFramesPerSecond);
  for (std::size_t start = from; start + frame <= to; start += frame) {
    const float loud_a = loudness(a, start, start + frame), loud_b = loudness(b, start, start + frame);
    if (std::abs(loud_a - loud_b) > std::max(0.25f * std::max(loud_a, loud_b), kAudible)) return false;
    const int rising_a = rising_crossings(a, start, start + frame),
              rising_b = rising_crossings(b, start, start + frame);
    if (std::abs(rising_a - rising_b) > 2 + std::max(rising_a, rising_b) / 5) return false;
  }
  return true;
}

// SONG_GAME is the tune chosen last: what it plays sounds like that song, frame by frame.
TEST(GameSound, TheGameSongIsTheChosenTune) {
  const std::uint8_t tunes[] = {SONG_GAME, SONG_LANTERN, SONG_CIPHER};
  for (std::uint8_t tune = 0; tune < GAME_TUNE_COUNT; ++tune) {
    SoundRig chosen, named;
    chosen.request("_music_choose_game_tune", tune);
    chosen.request("_music_play", SONG_GAME);
    named.request("_music_play", tunes[tune]);
    for (SoundRig* r : {&chosen, &named}) r->play_frames(5 * kFramesPerSecond);  // past every count-in
    for (int channel = 0; channel < kChannels; ++channel) {
      EXPECT_GT(loudness(named.heard[channel], 0, named.now()), kAudible) << int(tune);
      EXPECT_TRUE(sounds_alike(chosen.heard[channel], named.heard[channel], 0, named.now()))
          << "tune " << int(tune) << " channel " << channel + 1;
    }
  }
}

constexpr int kGameThemeUnderway = 300;  // frames: past the count-in, every channel busy

struct EffectCase {
  const char* name;
  std::uint8_t effect;
};

const EffectCase kEffects[] = {
    {"move", SFX_MOVE},   {"rotate", SFX_ROTATE}, {"land", SFX_LAND}, {"dissolve", SFX_DISSOLVE},
    {"chain", SFX_CHAIN}, {"blots", SFX_BLOTS},   {"menu", SFX_MENU}, {"confirm", SFX_CONFIRM},
    {"chain 2", SFX_CHAIN_2}, {"chain 3", SFX_CHAIN_3}, {"chain 4", SFX_CHAIN_4}, {"chain 5", SFX_CHAIN_5},
    {"level up", SFX_LEVEL_UP},
};

// Against the same music without the effect: one channel changes while the
// effect plays, the others never do, and the music has that channel back soon.
TEST(GameSound, EffectTakesOneChannelAndGivesItBackToTheMusic) {
  SoundRig reference;
  reference.request("_music_play", SONG_GAME);
  reference.play_frames(kGameThemeUnderway + 4 * kFramesPerSecond);
  for (const auto& c : kEffects) {
    SoundRig rig;
    rig.request("_music_play", SONG_GAME);
    rig.play_frames(kGameThemeUnderway);
    const std::size_t start = rig.now();
    rig.request("_sfx_play", c.effect);
    rig.play_frames(4 * kFramesPerSecond);
    const std::size_t end = std::min(rig.now(), reference.now());
    int taken = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
      taken +=
          !sounds_alike(rig.heard[channel], reference.heard[channel], start, start + seconds_in_samples(0.5));
      EXPECT_TRUE(same(rig.heard[channel], reference.heard[channel], end - seconds_in_samples(1.0), end))
          << c.name << ": channel " << channel + 1 << " is not the music's again";
    }
    EXPECT_EQ(taken, 1) << c.name;
  }
}

// In the title theme the chant holds A4 from frame 756 to 864 (bar 4 of the
// tune); a rotation's short sweep on the same channel ends long before that.
TEST(GameSound, MusicResumesItsHeldNoteWhenAnEffectEnds) {
  constexpr int kHeldNoteUnderway = 760, kEffectOver = 10, kHeardFor = 20;
  SoundRig reference, rig;
  for (SoundRig* r : {&reference, &rig}) {
    r->request("_music_play", SONG_TITLE);
    r->play_frames(kHeldNoteUnderway);
  }
  rig.request("_sfx_play", SFX_ROTATE);
  for (SoundRig* r : {&reference, &rig}) r->play_frames(kEffectOver);
  const std::size_t from = rig.now();
  for (SoundRig* r : {&reference, &rig}) r->play_frames(kHeardFor);
  const auto window = [from](const SoundRig& r) {
    return std::vector<float>(r.heard[0].begin() + long(from), r.heard[0].end());
  };
  const std::set<int> held = pitches_heard(window(reference));
  ASSERT_EQ(held, std::set<int>{440});
  EXPECT_EQ(pitches_heard(window(rig)), held);
}

/// The notes one effect plays on its channel, heard alone after start-up.
std::set<int> effect_pitches(std::uint8_t effect, int channel) {
  SoundRig rig;
  rig.request("_sfx_play", effect);
  rig.play_seconds(1.0);
  return pitches_heard(rig.heard[channel]);
}

// The chain pop-up rings one bell per step; each must be heard above the last.
TEST(GameSound, ChainBellsRiseStepByStepAndTheLevelUpJingleIsItsOwn) {
  const struct {
    int step;
    std::uint8_t effect;
  } steps[] = {{2, SFX_CHAIN_2}, {3, SFX_CHAIN_3}, {4, SFX_CHAIN_4}, {5, SFX_CHAIN_5}};
  std::set<int> below;
  for (const auto& s : steps) {
    EXPECT_EQ(SFX_CHAIN_STEP(s.step), s.effect) << "step " << s.step;
    const std::set<int> heard = effect_pitches(s.effect, 0);
    ASSERT_GE(heard.size(), 3u) << "step " << s.step << " is a short arpeggio";
    for (const int hz : heard) EXPECT_LT(semitones_off_pitch(hz), 0.25) << "step " << s.step << ": " << hz << " Hz";
    if (!below.empty()) {
      EXPECT_GT(*heard.begin(), *below.begin()) << "step " << s.step << " starts higher";
      EXPECT_GT(*heard.rbegin(), *below.rbegin()) << "step " << s.step << " ends higher";
    }
    below = heard;
  }
  EXPECT_EQ(SFX_CHAIN_STEP(9), SFX_CHAIN_5) << "long chains keep the top bell";

  const std::set<int> jingle = effect_pitches(SFX_LEVEL_UP, 1);
  EXPECT_GE(jingle.size(), 3u);
  EXPECT_TRUE(effect_pitches(SFX_LEVEL_UP, 0).empty()) << "the jingle leaves the chain bell's channel free";
  for (const auto& s : steps) EXPECT_NE(jingle, effect_pitches(s.effect, 0)) << "step " << s.step;
}

TEST(GameSound, MusicOffSilencesEveryChannelAndOnBringsItBack) {
  SoundRig rig;
  rig.request("_music_play", SONG_GAME);
  rig.play_frames(kGameThemeUnderway);
  rig.request("_sound_set_options", 0, 1);
  rig.play_frames(1);
  const std::size_t off = rig.now();
  rig.play_seconds(2.0);
  const std::size_t on = rig.now();
  rig.request("_sound_set_options", 1, 1);
  rig.play_seconds(2.0);
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_TRUE(silent(rig.heard[channel], off, on)) << "channel " << channel + 1;
    EXPECT_GT(loudness(rig.heard[channel], on, rig.now()), kAudible) << "channel " << channel + 1;
  }
}

// The pause holds the game's music silent; going on, or quitting to a screen
// with a song of its own, brings music back.
TEST(GameSound, PausedMusicIsSilentUntilThePauseEndsOrAnotherSongStarts) {
  const struct {
    const char* way_out;
    std::uint8_t a;
  } cases[] = {{"_music_pause", 0}, {"_music_play", SONG_TITLE}};
  for (const auto& c : cases) {
    SoundRig rig;
    rig.request("_music_play", SONG_GAME);
    rig.play_frames(kGameThemeUnderway);
    rig.request("_music_pause", 1);
    rig.play_frames(1);
    const std::size_t paused = rig.now();
    rig.play_seconds(2.0);
    const std::size_t resumed = rig.now();
    rig.request(c.way_out, c.a);
    rig.play_seconds(2.0);
    for (int channel = 0; channel < kChannels; ++channel) {
      EXPECT_TRUE(silent(rig.heard[channel], paused, resumed)) << "channel " << channel + 1;
      EXPECT_GT(loudness(rig.heard[channel], resumed, rig.now()), kAudible)
          << c.way_out << ", channel " << channel + 1;
    }
  }
}

TEST(GameSound, EffectsSoundOverMutedMusicAndThenFallSilent) {
  SoundRig rig;
  rig.request("_music_play", SONG_GAME);
  rig.request("_sound_set_options", 0, 1);
  rig.play_frames(kGameThemeUnderway);
  const std::size_t start = rig.now();
  rig.request("_sfx_play", SFX_CHAIN);
  rig.play_seconds(0.5);
  const std::size_t during = rig.now();
  rig.play_seconds(1.5);
  float loudest = 0.0f;
  for (int channel = 0; channel < kChannels; ++channel) {
    loudest = std::max(loudest, loudness(rig.heard[channel], start, during));
    EXPECT_TRUE(silent(rig.heard[channel], rig.now() - seconds_in_samples(0.5), rig.now()))
        << "channel " << channel + 1;
  }
  EXPECT_GT(loudest, kAudible);
}

TEST(GameSound, EffectsOffLeaveTheMusicAlone) {
  SoundRig reference, rig;
  for (SoundRig* r : {&reference, &rig}) {
    r->request("_music_play", SONG_GAME);
    r->request("_sound_set_options", 1, 0);
    r->play_frames(kGameThemeUnderway);
  }
  for (const auto& c : kEffects) rig.request("_sfx_play", c.effect);
  rig.play_seconds(1.0);
  reference.play_seconds(1.0);
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_EQ(rig.heard[channel], reference.heard[channel]) << "channel " << channel + 1;
  }
}

// The real game: pausing a one-player game holds its music silent until the
// game goes on. Nothing lands in between: the first pair takes its time. The
// game's song has every channel busy five seconds after it starts.
TEST(GameSound, PausingAGameHoldsItsMusicSilentUntilItGoesOn) {
  constexpr std::uint8_t kStart = 0x7F, kA = 0xEF;
  constexpr double kPause = 16.5, kGoOn = 19.5;
  SoundRig rig;
  rig.run_game_from_start(23.0, {{7.0, 7.1, kStart},  // title to menu
                                 {8.0, 8.1, kA},      // 1 PLAYER: its modes
                                 {8.5, 8.6, kA},      // ENDLESS: the start level
                                 {9.0, 9.1, kA},      // the game at level 1
                                 {kPause, kPause + 0.1, kStart},
                                 {kGoOn, kGoOn + 0.1, kStart}});
  ASSERT_FALSE(rig.gb.stopped);
  const auto at = [](double seconds) { return seconds_in_samples(seconds); };
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_GT(loudness(rig.heard[channel], at(15.0), at(kPause)), kAudible) << "playing, channel " << channel + 1;
    EXPECT_TRUE(silent(rig.heard[channel], at(kPause + 0.2), at(kGoOn))) << "paused, channel " << channel + 1;
    EXPECT_GT(loudness(rig.heard[channel], at(kGoOn + 0.2), rig.now()), kAudible)
        << "going on, channel " << channel + 1;
  }
}

// The real game with a page laid out for a chain of three: the first pair,
// hard-dropped out of the way, sets it off. Each round past the first shows
// its pop-up over the well ("2 CHAIN", then "3 CHAIN") while it flashes.
TEST(GameSound, AChainShowsItsStepOverTheWellAsItGoes) {
  constexpr std::uint8_t kStart = 0x7F, kA = 0xEF, kRight = 0xFE, kUp = 0xFB;
  constexpr int kWellColumns = 8;
  constexpr std::uint16_t kSprites = 0xC000;
  constexpr int kPopupSprite = 2, kChainSprite = 4;  // the step, then C H A I N after a blank
  constexpr std::uint8_t kPopupDigits = 112, kPopupChain = 122;
  SoundRig rig;
  rig.run_game_from_start(10.0, {{7.0, 7.1, kStart}, {8.0, 8.1, kA}, {8.5, 8.6, kA}, {9.0, 9.1, kA}});
  // Column, row, kind: four of kind 1 ready to go, kind 2 next once they
  // have, then kind 3 (the well is the session's first field).
  const std::uint8_t layout[][3] = {{0, 15, 2}, {0, 14, 2}, {0, 13, 3}, {1, 15, 2}, {1, 14, 1}, {1, 13, 2},
                                    {1, 12, 3}, {2, 15, 3}, {2, 14, 1}, {2, 13, 1}, {2, 12, 1}, {2, 11, 3}};
  const auto well = static_cast<std::uint16_t>(address_of("_session"));
  for (const auto& cell : layout) {
    rig.gb.mem.w(static_cast<std::uint16_t>(well + cell[1] * kWellColumns + cell[0]), cell[2]);
  }
  std::vector<SoundRig::Press> drop;
  for (int i = 0; i < 3; ++i) drop.push_back({10.1 + 0.1 * i, 10.15 + 0.1 * i, kRight});
  drop.push_back({10.5, 10.55, kUp});
  std::vector<int> steps_shown;
  for (int frame = 1; frame <= 5 * kFramesPerSecond; ++frame) {
    rig.run_game_until(10.0 + double(frame) / kFramesPerSecond, drop);
    const auto sprite = [&](int index, int field) {
      return rig.gb.mem.r(static_cast<std::uint16_t>(kSprites + 4 * index + field));
    };
    if (sprite(kPopupSprite, 0) == 0) continue;  // hidden
    const int step = sprite(kPopupSprite, 2) - kPopupDigits;
    if (steps_shown.empty() || steps_shown.back() != step) steps_shown.push_back(step);
    for (int letter = 0; letter < 5; ++letter) {
      EXPECT_EQ(sprite(kChainSprite + letter, 2), kPopupChain + letter) << "letter " << letter << " of CHAIN";
    }
  }
  EXPECT_EQ(steps_shown, (std::vector<int>{2, 3}));
}

/// The music's steps per second over the next `frames` frames, run by `advance`
/// a frame at a time: each step moves the lead part's track on (its wait
/// counts down, or its next event is read).
template <typename Advance>
double steps_per_second(SoundRig& rig, int frames, Advance advance) {
  const auto position = static_cast<std::uint16_t>(address_of("_track_position"));
  const auto wait = static_cast<std::uint16_t>(address_of("_track_wait"));
  const auto lead = [&] {
    return rig.gb.mem.r(position) | rig.gb.mem.r(static_cast<std::uint16_t>(position + 1)) << 8 |
           rig.gb.mem.r(wait) << 16;
  };
  int steps = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const int before = lead();
    advance();
    steps += lead() != before;
  }
  return double(steps) * kFramesPerSecond / frames;
}

// Danger: the music hurries while asked to and keeps its own pace again
// after, and a new song (the game over's jingle) starts at its own pace.
TEST(GameSound, HurriedMusicStepsFasterUntilCalmedOrANewSongStarts) {
  constexpr int kWindow = 4 * kFramesPerSecond;
  SoundRig rig;
  const auto frame = [&] { rig.play_frames(1); };
  rig.request("_music_play", SONG_GAME);
  rig.play_frames(kGameThemeUnderway);
  const double calm = steps_per_second(rig, kWindow, frame);
  EXPECT_GT(calm, 0.0);
  rig.request("_music_hurry", 1);
  const double hurried = steps_per_second(rig, kWindow, frame);
  EXPECT_GT(hurried, calm * 1.2) << "calm " << calm << " steps a second";
  rig.request("_music_hurry", 0);
  EXPECT_NEAR(steps_per_second(rig, kWindow, frame), calm, 0.5);

  SoundRig jingle, hurried_before;
  jingle.request("_music_play", SONG_GAMEOVER);
  const double own_pace = steps_per_second(jingle, kFramesPerSecond, [&] { jingle.play_frames(1); });
  hurried_before.request("_music_play", SONG_GAME);
  hurried_before.play_frames(kGameThemeUnderway);
  hurried_before.request("_music_hurry", 1);
  hurried_before.play_frames(kFramesPerSecond);
  hurried_before.request("_music_play", SONG_GAMEOVER);
  EXPECT_EQ(steps_per_second(hurried_before, kFramesPerSecond, [&] { hurried_before.play_frames(1); }), own_pace);
}

// The real game: a stack built up to three rows below the top hurries the
// music once the next pair has landed and the page settled, and the music
// slows again once the stack is lower at the next landing.
TEST(GameSound, TheGamesMusicHurriesWhileTheStackIsNearTheTop) {
  constexpr std::uint8_t kStart = 0x7F, kA = 0xEF, kUp = 0xFB;
  constexpr int kWellColumns = 8, kWellRows = 16, kTallColumn = 0, kTallTop = 3;
  constexpr double kInGame = 10.0;
  SoundRig rig;
  rig.run_game_from_start(kInGame, {{7.0, 7.1, kStart}, {8.0, 8.1, kA}, {8.5, 8.6, kA}, {9.0, 9.1, kA}});
  ASSERT_FALSE(rig.gb.stopped);
  double now = kInGame;
  const auto play_on = [&](double seconds, std::vector<SoundRig::Press> presses = {}) {
    const int frames = static_cast<int>(seconds * kFramesPerSecond);
    return steps_per_second(rig, frames, [&] {
      now += 1.0 / kFramesPerSecond;
      rig.run_game_until(now, presses);
    });
  };
  const auto hard_drop = [&] { play_on(1.0, {{now + 0.1, now + 0.15, kUp}}); };
  const auto well = static_cast<std::uint16_t>(address_of("_session"));
  const auto put = [&](int row, std::uint8_t cell) {
    rig.gb.mem.w(static_cast<std::uint16_t>(well + row * kWellColumns + kTallColumn), cell);
  };
  const double calm = play_on(3.0);
  // Glyphs between blots, so nothing in the column dissolves.
  for (int row = kTallTop; row < kWellRows; ++row) put(row, row % 2 ? 1 : 6);
  EXPECT_NEAR(play_on(3.0), calm, 0.5) << "the page has not settled since";
  hard_drop();
  const double hurried = play_on(3.0);
  EXPECT_GT(hurried, calm * 1.2) << "calm " << calm << " steps a second";
  for (int row = kTallTop; row < kTallTop + 2; ++row) put(row, 0);
  hard_drop();
  EXPECT_NEAR(play_on(3.0), calm, 0.5) << "hurried " << hurried << " steps a second";
}

// The VBlank handler may interrupt the game in the middle of reading another bank.
TEST(GameSound, TickPutsBackTheBankTheGameHadSelected) {
  constexpr std::uint8_t kGamesBank = 3;
  SoundRig rig;
  rig.request("_music_play", SONG_TITLE);
  rig.gb.mem.w(static_cast<std::uint16_t>(address_of("_rom_bank_shadow")), kGamesBank);
  rig.gb.mem.w(0x2000, kGamesBank);
  for (int frame = 0; frame < 10; ++frame) {
    rig.play_frames(1);
    EXPECT_EQ(rig.gb.mem.rom_bank, kGamesBank);
  }
}

// The real game from its entry point: the title screen starts its music.
TEST(GameSound, TitleScreenPlaysMusicOnAllFourChannels) {
  SoundRig rig;
  rig.run_game_from_start(10.0);
  ASSERT_FALSE(rig.gb.stopped);
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_GT(loudness(rig.heard[channel], 0, rig.now()), kAudible) << "channel " << channel + 1;
  }
}

}  // namespace
