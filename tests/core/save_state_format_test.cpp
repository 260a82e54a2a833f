// The machine state and its file: a state restored into another machine makes
// it the same machine, going on the same way; a state file that is not one of
// ours, is from another cartridge or version, cut short or damaged is refused
// by name and changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <random>
#include <vector>

#include "cartridge/images.hpp"
#include "desktop/input/gamepad_replay.hpp"
#include "desktop/input/record_format.hpp"
#include "desktop/load_save/file_paths.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "io/gameboy_impl.hpp"
#include "logs/logs.hpp"
#include "support/process.hpp"
#include "support/test_devices.hpp"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

/// Pulls every sample, as a real output does, and keeps them.
struct KeptSound {
  std::unique_ptr<io::Wave> wave;
  std::uint64_t pulled = 0;
  std::vector<float> samples;
  void attach_wave(std::unique_ptr<io::Wave> w) { wave = std::move(w); }
  void next() { samples.push_back(wave->next((pulled++ & 1) != 0).value_or(0.0f)); }
};

using Machine = io::Gameboy<test_support::TestSerial, KeptSound, desktop::StaticRom>;

struct MachineStateTest : testing::Test {
  std::string dir = test_support::make_temp_dir();

  std::unique_ptr<Machine> machine() {
    return std::make_unique<Machine>(nullptr_input(), test_support::TestSerial{}, KeptSound{},
                                     desktop::StaticRom(dir + "/vellumar.sav"), 1e9);
  }

  static std::unique_ptr<io::Input> nullptr_input() { return std::make_unique<NoButtons>(); }

  /// Runs exactly up to `cycles` (or the first instruction past it).
  static void run_to(Machine& m, io::u128 cycles) {
    while (m.cycles < cycles) {
      m.time_debt = -static_cast<double>(cycles - m.cycles) * m.cycle_nanos;
      m.run_until_next_sleep();
    }
  }

  struct NoButtons : io::Input {
    std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
    std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
    std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
    bool save_state() override { return false; }
  };

  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

// The boot ROM plays its two tones from about 3 s on: states are taken while
// channel 1 sounds, on both sides of a sample pair (32 cycles a sample).
TEST_F(MachineStateTest, ARestoredMachineGoesOnExactlyAsTheOriginal) {
  std::set<std::size_t> fillers;
  for (const io::u128 save_at : {13'300'000, 13'300'032, 13'300'064, 13'300'096}) {
    auto original = machine();
    run_to(*original, save_at);
    const std::vector<std::uint8_t> saved = original->encode_state();
    const std::size_t samples_at_save = original->state->mem.channels.audio.samples.size();

    auto copy = machine();
    ASSERT_EQ(copy->restore_state(saved), std::nullopt);
    EXPECT_EQ(copy->encode_state(), saved) << "the copy is another machine";
    const std::size_t filler = copy->state->mem.channels.audio.samples.size();
    EXPECT_EQ(filler, samples_at_save % 2) << "the sample pairs are out of step";
    fillers.insert(filler);

    const io::u128 end = original->cycles + display::kCyclesPerFrame * 30;
    run_to(*original, end);
    run_to(*copy, end);
    EXPECT_EQ(copy->encode_state(), original->encode_state());
    const auto& heard = original->state->mem.channels.audio.samples;
    const auto& replayed = copy->state->mem.channels.audio.samples;
    ASSERT_EQ(replayed.size() - filler, heard.size() - samples_at_save);
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<std::ptrdiff_t>(samples_at_save),
                           heard.end(), replayed.begin() + static_cast<std::ptrdiff_t>(filler)));
    EXPECT_TRUE(std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(samples_at_save),
                            heard.end(), [](float s) { return s != 0.0f; }));
  }
  EXPECT_EQ(fillers.size(), 2u) << "both sides of a pair were tried";
}

// A state whose checksum holds but whose fields would index outside the
// machine's buffers (a file made by hand) is refused field by field.
TEST_F(MachineStateTest, FieldsOutOfRangeAreRefusedAndChangeNothing) {
  auto source = machine();
  run_to(*source, 5'000'000);
  auto target = machine();
  run_to(*target, 1'000'000);
  const std::vector<std::uint8_t> before = target->encode_state();
  const std::vector<std::uint8_t> good = source->encode_state();

  // Offsets follow the field list: driver counters (16 + 8 + 8 + 1 + 1),
  // CPU (8 + 2 + 2 + 8), timer counters and stop (8 + 8 + 1), then memory.
  const std::size_t memory = 34 + 20 + 17;
  const std::size_t rom_bank = memory + 0x1000 + 0x1000 + 0x8000 + 128 + 127;
  const struct {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* reason;
  } cases[] = {
      {"sound clock", 16, 32, "the sound clock is out of range"},
      {"flag", 32, 2, "a flag is out of range"},
      {"ROM bank 0", rom_bank, 0, "the ROM bank is out of range"},
      {"ROM bank 0x80", rom_bank, 0x80, "the ROM bank is out of range"},
      {"RAM bank", rom_bank + 1, 4, "the RAM bank is out of range"},
      {"timer clock", rom_bank + 11, 4, "the timer clock is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(target->restore_state(bad), c.reason);
    EXPECT_EQ(target->encode_state(), before);
  }
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_EQ(target->restore_state(cut), "the machine's fields end early");
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(target->restore_state(longer), "1 bytes follow the last field of the machine");
  EXPECT_EQ(target->encode_state(), before);
}

// Every sound value a state carries scales a sample or indexes a table: one
// made by hand with a NaN volume or a level of 255 would reach the speaker.
TEST_F(MachineStateTest, SoundValuesOutOfRangeAreRefusedByName) {
  auto source = machine();
  run_to(*source, 13'300'000);  // the boot ROM's first tone sounds on channel 1
  const std::vector<std::uint8_t> good = source->encode_state();
  state::StateWriter sound;
  state::visit_sound(sound, source->state->mem.channels.set);
  // The sound channels end the state. Channel 1's fields (15 bytes: period 2,
  // length, duty, volume, envelope direction and pace, sweep pace, direction
  // and shift, left and right volume, three flags), then its note: presence,
  // count 8, table 32, volume 4, envelope step 4, divider 2, length, paces,
  // sweep, sides.
  const std::size_t ch1 = good.size() - sound.bytes.size();
  const std::size_t note = ch1 + 16;
  ASSERT_EQ(good[ch1 + 15], 1) << "channel 1 is not playing";
  auto float_bytes = [](float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                     static_cast<std::uint8_t>(bits >> 16),
                                     static_cast<std::uint8_t>(bits >> 24)};
  };
  const struct {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"period 2048", ch1, {0x00, 0x08}, "a channel's period is out of range"},
      {"length 64", ch1 + 2, {64}, "a channel's length is out of range"},
      {"volume 16", ch1 + 4, {16}, "a channel's volume is out of range"},
      {"envelope pace 8", ch1 + 6, {8}, "a channel's envelope pace is out of range"},
      {"sweep shift 8", ch1 + 9, {8}, "a channel's sweep shift is out of range"},
      {"left volume 8", ch1 + 10, {8}, "a channel's left volume is out of range"},
      {"right volume 255", ch1 + 11, {255}, "a channel's right volume is out of range"},
      {"note level 16", note + 8, {16}, "a note's wave level is out of range"},
      {"note level 255", note + 39, {255}, "a note's wave level is out of range"},
      {"note volume NaN", note + 40, float_bytes(std::numeric_limits<float>::quiet_NaN()),
       "a note's volume is out of range"},
      {"note volume inf", note + 40, float_bytes(std::numeric_limits<float>::infinity()),
       "a note's volume is out of range"},
      {"note volume 15.5", note + 40, float_bytes(15.5f), "a note's volume is out of range"},
      {"note volume -1", note + 40, float_bytes(-1.0f), "a note's volume is out of range"},
      {"envelope step 0.5", note + 44, float_bytes(0.5f), "a note's envelope step is out of range"},
      {"envelope step NaN", note + 44, float_bytes(std::numeric_limits<float>::quiet_NaN()),
       "a note's envelope step is out of range"},
      {"note length 64", note + 50, {64}, "a note's length is out of range"},
      {"note sweep pace 8", note + 52, {8}, "a note's sweep pace is out of range"},
      {"note left volume 9", note + 55, {9}, "a note's left volume is out of range"},
      {"note right volume 255", note + 56, {255}, "a note's right volume is out of range"},
  };
  auto target = machine();
  const std::vector<std::uint8_t> before = target->encode_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(target->restore_state(bad), c.reason);
    EXPECT_EQ(target->encode_state(), before);
  }
  // The edges themselves are values a register write makes.
  std::vector<std::uint8_t> edges = good;
  const std::vector<std::uint8_t> fifteen = float_bytes(15.0f);
  std::copy(fifteen.begin(), fifteen.end(), edges.begin() + static_cast<std::ptrdiff_t>(note + 40));
  edges[note + 55] = 8;
  edges[ch1 + 10] = 7;
  EXPECT_EQ(target->restore_state(edges), std::nullopt);

  // Through the state file, the refusal names the file and the value.
  std::vector<std::uint8_t> crafted = good;
  const std::vector<std::uint8_t> nan = float_bytes(std::numeric_limits<float>::quiet_NaN());
  std::copy(nan.begin(), nan.end(), crafted.begin() + static_cast<std::ptrdiff_t>(note + 40));
  ASSERT_EQ(source->load_save.save_state(crafted), std::nullopt);
  EXPECT_EQ(source->load_state(), "Couldn't load the state from \"" + source->load_save.state_path +
                                      "\": it is damaged (a note's volume is out of range)");
}

// A machine that had stopped (POWER OFF) would end the run as soon as it
// was loaded: refused by name, and the machine plays on as it was.
TEST_F(MachineStateTest, AStoppedMachineIsRefusedByName) {
  auto source = machine();
  run_to(*source, 2'000'000);
  std::vector<std::uint8_t> stopped = source->encode_state();
  // Driver counters (16 + 8 + 8 + 1 + 1), CPU (8 + 2 + 2 + 8), timer counters (8 + 8).
  const std::size_t stop_flag = 34 + 20 + 16;
  ASSERT_EQ(stopped[stop_flag], 0);
  stopped[stop_flag] = 1;
  ASSERT_EQ(source->load_save.save_state(stopped), std::nullopt);
  auto target = machine();
  run_to(*target, 1'000'000);
  const std::vector<std::uint8_t> before = target->encode_state();
  EXPECT_EQ(target->load_state(), "Couldn't load the state from \"" + source->load_save.state_path +
                                      "\": it is of a machine that had stopped (POWER OFF)");
  EXPECT_EQ(target->encode_state(), before);
  EXPECT_FALSE(target->state->stopped);
}

struct StateFileTest : testing::Test {
  std::vector<std::uint8_t> machine = std::vector<std::uint8_t>(150'000, 0x5A);
  desktop::CartridgeId game = desktop::cartridge_id(cartridge::game());
  std::vector<std::uint8_t> file = desktop::pack_state(machine, game);
};

TEST_F(StateFileTest, PackedStatesUnpackToTheSameMachine) {
  machine[1234] = 7;
  file = desktop::pack_state(machine, game);
  EXPECT_LT(file.size(), machine.size() / 10) << "a ring of these must stay small";
  const desktop::UnpackedState unpacked = desktop::unpack_state(file, game);
  ASSERT_TRUE(unpacked.machine) << unpacked.refusal;
  EXPECT_EQ(*unpacked.machine, machine);
}

TEST_F(StateFileTest, APackerUsedAgainAndAgainGivesEachStateTheBytesOfAFreshOne) {
  // Different sizes and contents in turn: nothing of one state may reach the next.
  desktop::StatePacker packer;
  std::minstd_rand random(3);
  for (const std::size_t size : {150'000u, 40u, 103'225u, 0u, 150'000u}) {
    std::vector<std::uint8_t> state(size);
    for (auto& byte : state) byte = static_cast<std::uint8_t>(random() % 4);
    EXPECT_EQ(packer.pack(state, game), desktop::pack_state(state, game)) << size;
    const desktop::UnpackedState unpacked = desktop::unpack_state(packer.pack(state, game), game);
    ASSERT_TRUE(unpacked.machine) << unpacked.refusal;
    EXPECT_EQ(*unpacked.machine, state);
  }
}

TEST_F(StateFileTest, FilesThatDoNotFitAreRefusedByName) {
  const auto with = [&](std::size_t at, std::uint8_t value) {
    auto changed = file;
    changed[at] = value;
    return changed;
  };
  const auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  };
  auto longer = file;
  longer.push_back(0);
  const std::vector<std::uint8_t> other_game(32 * 1024, 1);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    desktop::CartridgeId cartridge;
    std::string refusal;
  } cases[] = {
      {"empty", {}, game, "is empty"},
      {"not ours", std::vector<std::uint8_t>(100, 'x'), game, "is not a Vellumar state file"},
      {"a battery save", std::vector<std::uint8_t>(32768, 0), game, "is not a Vellumar state file"},
      {"another cartridge", file, desktop::cartridge_id(other_game), "was saved from another cartridge"},
      {"a later version", with(8, 2), game,
       "was saved by another version of Vellumar (state format 2; this one reads format 1)"},
      {"cut in the magic", cut(5), game, "is truncated (5 bytes, shorter than its header)"},
      {"cut in the header", cut(20), game, "is truncated (20 bytes, shorter than its header)"},
      {"cut in the machine", cut(file.size() - 1), game,
       "is truncated (" + std::to_string(file.size() - 1) + " of " + std::to_string(file.size()) +
           " bytes)"},
      {"a byte too many", longer, game, "is damaged (1 bytes follow its end)"},
      {"a changed byte", with(file.size() / 2, file[file.size() / 2] ^ 0x10), game,
       "is damaged (its checksum does not match)"},
      {"a changed header field", with(24, file[24] ^ 1), game,
       "is damaged (its checksum does not match)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const desktop::UnpackedState unpacked = desktop::unpack_state(c.bytes, c.cartridge);
    EXPECT_FALSE(unpacked.machine);
    EXPECT_EQ(unpacked.refusal, c.refusal);
  }
}

TEST(StateFilePath, TheDefaultLiesBesideTheSave) {
  const struct {
    const char* save;
    const char* state;
  } cases[] = {
      {"vellumar.sav", "vellumar.state"},
      {"saves/game.sav", "saves/game.state"},
      {"/abs/path/test.sav", "/abs/path/test.state"},
      {"battery", "battery.state"},
      {"folder.sav/battery", "folder.sav/battery.state"},
      {"saves/.sav", "saves/.sav.state"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::default_state_path(c.save), c.state) << c.save;
}

TEST(StatePathTest, SlotsTwoToNineSitBesideSlotOne) {
  const struct {
    const char* first;
    int slot;
    const char* path;
  } cases[] = {
      {"vellumar.state", 1, "vellumar.state"},
      {"vellumar.state", 2, "vellumar.2.state"},
      {"vellumar.state", 9, "vellumar.9.state"},
      {"/abs/saves.state/boss.state", 3, "/abs/saves.state/boss.3.state"},
      {"before-boss", 4, "before-boss.4"},
      {"run.sav", 2, "run.sav.2"},
      {"states.state/run", 5, "states.state/run.5"},
      {"saves/.state", 2, "saves/.state.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::slot_state_path(c.first, c.slot), c.path) << c.first << " " << c.slot;
  }
}

struct StaticRomStateTest : testing::Test {
  std::string dir = test_support::make_temp_dir();
  desktop::StaticRom storage{dir + "/vellumar.sav"};
  std::vector<std::uint8_t> machine = std::vector<std::uint8_t>(1000, 3);
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("infos");
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(StaticRomStateTest, SavesBesideTheSaveAndLoadsItBack) {
  EXPECT_EQ(storage.state_path, dir + "/vellumar.state");
  testing::internal::CaptureStdout();
  EXPECT_EQ(storage.save_state(machine), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Infos] State saved to \"" + storage.state_path + "\"\n");
  const desktop::UnpackedState loaded = storage.load_state();
  ASSERT_TRUE(loaded.machine) << loaded.refusal;
  EXPECT_EQ(*loaded.machine, machine);

  // A state of another cartridge (a developer's ROM) is refused with the path.
  const std::vector<std::uint8_t> other_game(32 * 1024, 1);
  desktop::StaticRom other(storage.save_path, cartridge::boot_rom(), other_game);
  EXPECT_EQ(other.load_state().refusal, "Couldn't load the state from \"" + storage.state_path +
                                            "\": it was saved from another cartridge");
}

TEST_F(StaticRomStateTest, MissingAndUnwritableFilesAreWorded) {
  EXPECT_EQ(storage.load_state().refusal,
            "Couldn't load the state from \"" + storage.state_path + "\": No such file or directory");
  storage.state_path = dir + "/missing/folder.state";
  EXPECT_THAT(storage.save_state(machine).value_or(""),
              StartsWith("Couldn't save the state to \"" + storage.state_path + "\": "));
}

// F5, the pad's North and the dump at the end all come here: a state file
// that became one of the run's other files while it ran (a link made to the
// save, the save written through a link) is refused, and that file stays.
TEST_F(StaticRomStateTest, AStateFileThatBecameAGuardedFileIsNeverWritten) {
  const std::string save = dir + "/vellumar.sav";
  const std::string replay = dir + "/moves.rec";
  storage.guarded = {{save, "the battery save file"}, {replay, "the file being replayed"}};
  std::ofstream(save, std::ios::binary) << "the save";
  std::ofstream(replay, std::ios::binary) << "the replay";
  const struct {
    const char* name;
    std::function<int()> link;
    std::string refusal;
  } cases[] = {
      {"hard link to the save", [&] { return ::link(save.c_str(), storage.state_path.c_str()); },
       "it is the battery save file (" + save + ")"},
      {"symbolic link to the replay",
       [&] { return ::symlink("moves.rec", storage.state_path.c_str()); },
       "it is the file being replayed (" + replay + ")"},
      {"the save by another name",
       [&] {
         storage.state_path = dir + "/./vellumar.sav";
         return 0;
       },
       "it is the battery save file (" + save + ")"},
  };
  const std::string default_state = storage.state_path;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage.state_path = default_state;
    ::unlink(default_state.c_str());
    ASSERT_EQ(c.link(), 0);
    EXPECT_EQ(storage.save_state(machine),
              "Couldn't save the state to \"" + storage.state_path + "\": " + c.refusal);
    EXPECT_EQ(test_support::read_file(save), "the save");
    EXPECT_EQ(test_support::read_file(replay), "the replay");
  }
}

// A replay continued from a state: every record stamped before the state's
// count is in force at once, the rest still to come.
TEST(ReplayFromAState, TakesTheRecordsBeforeTheStateAtOnce) {
  const std::string dir = test_support::make_temp_dir();
  const std::vector<desktop::InputRecord> records = {
      {0, 0x0F, 0x0F}, {100, 0x0E, 0x0F}, {200, 0x0F, 0x0B}, {300, 0x07, 0x0F}};
  const std::vector<std::uint8_t> bytes = desktop::encode_records(records);
  {
    std::ofstream file(dir + "/in.rec", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  desktop::GamepadReplay replay(dir + "/in.rec");
  replay.skip_to(300);
  EXPECT_EQ(replay.get_action_gamepad_reg(), 0x0F);
  EXPECT_EQ(replay.get_direction_gamepad_reg(), 0x0B);
  EXPECT_EQ(replay.next_cycle, io::u128{300}) << "a record at the state's own count is polled there";
  EXPECT_EQ(replay.update_events(300), std::nullopt);
  EXPECT_EQ(replay.get_action_gamepad_reg(), 0x07);
}

}  // namespace
