// Save states through the built programs, headless: a state written when a run
// stops and loaded by the next run continues the game exactly (picture and
// every sound sample), with and without a replay going on; a state that does
// not fit is refused by name and nothing is touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"

namespace {

using test_support::InputScript;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using testing::HasSubstr;

constexpr int kStopStatus = 101;
// The state is taken at frame kSaveFrame and both runs end at kEndFrame. With
// no input the boot ROM's tones and the title are on; the script below starts
// a game before the state and plays on across it.
constexpr int kSaveFrame = 250;
constexpr int kEndFrame = 350;
constexpr int kPlaySaveFrame = 640;
constexpr int kPlayEndFrame = 760;
/// Samples in a frame, rounded down: 70224 cycles, one sample each 32.
constexpr std::size_t kSamplesPerFrame = 70224 / 32;

void write(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::vector<float> samples_of(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

/// A game of a few moves that spans the state of the play round trip.
InputScript moves_across_the_state() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(9, "A");
  script.repeat(9.6, "Left", 3, 0.4).repeat(10.1, "A", 4, 0.55).press(10.6, "Up");
  script.repeat(11.2, "Right", 4, 0.3).press(11.9, "Up").repeat(12.2, "B", 2, 0.2);
  return script;
}

struct SaveStateEndToEnd : testing::Test {
  std::string dir = test_support::make_temp_dir();

  ProcessResult dev(std::vector<std::string> args) {
    args.insert(args.begin(), {"--headless", "--speed", "1000000", "--verbosity", "infos,errors"});
    ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(60);
    return test_support::run_process(test_support::dev_runner_path(), args, options);
  }

  /// Runs to `save` and writes the state there, runs to `end` in one go, and
  /// loads the state and runs to `end` again; the two ends must be the same.
  /// Each run starts without a battery save, as the game reads it at start.
  void expect_same_end(int save, int end, const std::vector<std::string>& input) {
    const auto with = [&](const std::string& name, std::vector<std::string> args) {
      args.insert(args.end(), {"--save", name + ".sav", "--state-file", "round.state",
                               "--screenshot", name + ".png", "--samples", name + ".raw"});
      args.insert(args.end(), input.begin(), input.end());
      return dev(args);
    };
    const ProcessResult first = with("first", {"--frames", std::to_string(save), "--stop-dump-state"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("[Infos] State saved to \"round.state\""));
    const ProcessResult whole = with("whole", {"--frames", std::to_string(end)});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const ProcessResult loaded = with("loaded", {"--load-state", "--frames", std::to_string(end)});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_THAT(loaded.out, HasSubstr("[Infos] State loaded from \"round.state\""));

    const std::string picture = test_support::read_file(dir + "/whole.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_FALSE(picture == test_support::read_file(dir + "/first.png")) << "nothing moved";
    EXPECT_TRUE(picture == test_support::read_file(dir + "/loaded.png"))
        << "the loaded run ends on another picture";

    // The loaded run's sound starts where the first run's stopped. When that
    // was between a left and a right sample, one filler sample comes first.
    const std::size_t before = samples_of(dir + "/first.raw").size();
    const std::vector<float> whole_sound = samples_of(dir + "/whole.raw");
    const std::vector<float> loaded_sound = samples_of(dir + "/loaded.raw");
    const std::size_t filler = before % 2;
    ASSERT_GT(whole_sound.size(), before);
    ASSERT_GT(loaded_sound.size(), filler);
    // Each run stops at the end of the slice that finished the last frame.
    const std::size_t common = std::min(whole_sound.size() - before, loaded_sound.size() - filler);
    ASSERT_GT(common, kSamplesPerFrame * static_cast<std::size_t>(end - save - 1));
    const std::vector<float> expected(whole_sound.begin() + static_cast<std::ptrdiff_t>(before),
                                      whole_sound.begin() + static_cast<std::ptrdiff_t>(before + common));
    const std::vector<float> got(loaded_sound.begin() + static_cast<std::ptrdiff_t>(filler),
                                 loaded_sound.begin() + static_cast<std::ptrdiff_t>(filler + common));
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](float s) { return s != 0.0f; }))
        << "silence proves nothing";
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), got.begin());
    EXPECT_TRUE(mismatch.first == expected.end())
        << "the sound differs from sample " << (mismatch.first - expected.begin()) << " of "
        << common;
  }
};

TEST_F(SaveStateEndToEnd, ALoadedStateEndsOnTheSamePictureAndSound) {
  expect_same_end(kSaveFrame, kEndFrame, {});
}

TEST_F(SaveStateEndToEnd, AStateSavedDuringAReplayContinuesTheReplay) {
  const std::string replay = moves_across_the_state().write(dir, "moves.rec");
  expect_same_end(kPlaySaveFrame, kPlayEndFrame, {"--replay-input", replay});
}

TEST_F(SaveStateEndToEnd, AHeadlessRunSavesTheSoundAPlayerWouldHear) {
  // The title music is playing at frame 600. With nothing to play it to, the
  // notes must still move on, or the state restarts them when loaded.
  const auto save_at_600 = [&](const std::string& name, std::vector<std::string> sound) {
    std::vector<std::string> args = {"--frames", "600", "--stop-dump-state", "--save",
                                     name + ".sav", "--state-file", name + ".state"};
    args.insert(args.end(), sound.begin(), sound.end());
    const ProcessResult run = dev(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  };
  save_at_600("silent", {});
  save_at_600("heard", {"--samples", "heard.raw"});
  const std::string heard = test_support::read_file(dir + "/heard.state");
  ASSERT_GT(heard.size(), 32u);
  EXPECT_TRUE(test_support::read_file(dir + "/silent.state") == heard)
      << "a state saved without sound differs from one saved with it";
}

TEST_F(SaveStateEndToEnd, PowerOffKeepsTheLastStateAndAStoppedStateIsRefused) {
  // A state worth keeping, then a session that ends with POWER OFF.
  ASSERT_EQ(dev({"--frames", "300", "--stop-dump-state"}).exit_code, 0);
  const std::string good = test_support::read_file(dir + "/vellumar.state");
  ASSERT_GT(good.size(), 32u);
  InputScript quit;
  const std::string replay = test_support::power_off(quit, 7).write(dir, "quit.rec");
  const ProcessResult powered_off = dev({"--load-state", "--replay-input", replay, "--stop-dump-state"});
  ASSERT_EQ(powered_off.exit_code, 0) << powered_off.err;
  EXPECT_THAT(powered_off.out,
              HasSubstr("[Infos] The machine has stopped: the state in \"vellumar.state\" is kept as it was"));
  EXPECT_TRUE(test_support::read_file(dir + "/vellumar.state") == good) << "POWER OFF was dumped over the state";
  // The next session resumes from it and plays.
  const ProcessResult resumed = dev({"--load-state", "--frames", "60"});
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_THAT(resumed.out, HasSubstr("[Infos] State loaded from \"vellumar.state\""));
}

// Turns the LCD on and loops, so frames complete: a cartridge that is not the game.
std::string other_rom() {
  std::string rom(32 * 1024, '\0');
  const std::string code = "\x3E\x91\xE0\x40\x18\xFE";  // LD A,0x91; LDH (0x40),A; JR -2
  rom.replace(0x100, code.size(), code);
  return rom;
}

TEST_F(SaveStateEndToEnd, StatesThatDoNotFitAreRefusedByNameAndLeftAlone) {
  ASSERT_EQ(dev({"--frames", "60", "--stop-dump-state"}).exit_code, 0);
  const std::string good = test_support::read_file(dir + "/vellumar.state");
  ASSERT_GT(good.size(), 32u);
  // A developer's cartridge keeps its state beside it, as its save.
  write(dir + "/other.gb", other_rom());
  const ProcessResult other =
      dev({"--rom", "other.gb", "--skip-bootrom", "--frames", "2", "--stop-dump-state"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_THAT(other.out, HasSubstr("[Infos] State saved to \"other.state\""));

  std::string later = good;
  later[8] = 99;
  std::string damaged = good;
  damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x01);
  const struct {
    const char* name;
    std::string contents;
    std::string refusal;
  } cases[] = {
      {"another cartridge", test_support::read_file(dir + "/other.state"),
       "it was saved from another cartridge"},
      {"another version", later,
       "it was saved by another version of Vellumar (state format 99; this one reads format 1)"},
      {"truncated", good.substr(0, good.size() / 2), "it is truncated"},
      {"damaged", damaged, "it is damaged (its checksum does not match)"},
      {"a battery save", std::string(32768, '\0'), "it is not a Vellumar state file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(dir + "/case.state", c.contents);
    const ProcessResult result = dev({"--load-state", "--state-file", "case.state", "--frames", "5"});
    EXPECT_EQ(result.exit_code, kStopStatus);
    EXPECT_THAT(result.err,
                HasSubstr("Couldn't load the state from \"case.state\": " + c.refusal));
    EXPECT_TRUE(test_support::read_file(dir + "/case.state") == c.contents) << "the file changed";
  }
}

// A state or record file that is also the battery save, the replay or the
// recording would destroy it at the first save: refused at start, by name,
// however the same file is spelled or linked, and nothing is touched.
TEST_F(SaveStateEndToEnd, AFileThatIsAlsoTheSaveOrARecordIsRefusedAtStart) {
  InputScript off;
  test_support::power_off(off, 7);
  off.write(dir, "p.rec");
  write(dir + "/vellumar.sav", std::string(32768, 'S'));
  write(dir + "/r.rec", "an earlier recording");
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("../vellumar.sav", (dir + "/sub/save-link").c_str()), 0);
  ASSERT_EQ(::link((dir + "/p.rec").c_str(), (dir + "/p-copy.rec").c_str()), 0);
  ASSERT_EQ(::symlink("new.sav", (dir + "/to-new-save").c_str()), 0);
  const std::map<std::string, std::string> before = {
      {"vellumar.sav", test_support::read_file(dir + "/vellumar.sav")},
      {"p.rec", test_support::read_file(dir + "/p.rec")},
      {"r.rec", test_support::read_file(dir + "/r.rec")}};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {"state is the save", {"--stop-dump-state", "--state-file", "vellumar.sav"},
       "Couldn't use the state file \"vellumar.sav\": it is the battery save file (vellumar.sav)"},
      {"state is the save, spelled otherwise", {"--state-file", "sub/../vellumar.sav"},
       "Couldn't use the state file \"sub/../vellumar.sav\": it is the battery save file"},
      {"state links to the save", {"--state-file", "sub/save-link"},
       "Couldn't use the state file \"sub/save-link\": it is the battery save file"},
      {"state is the replay", {"--stop-dump-state", "--state-file", "p.rec"},
       "Couldn't use the state file \"p.rec\": it is the file being replayed (p.rec)"},
      {"state is a hard link to the replay", {"--state-file", "p-copy.rec"},
       "Couldn't use the state file \"p-copy.rec\": it is the file being replayed (p.rec)"},
      {"state is the recording", {"--record-input", "r.rec", "--state-file", "./r.rec"},
       "Couldn't use the state file \"./r.rec\": it is the input record file (r.rec)"},
      {"the default state is the recording", {"--save", "r.sav", "--record-input", "r.state"},
       "Couldn't use the state file \"r.state\": it is the input record file (r.state)"},
      {"record is the save", {"--record-input", "vellumar.sav"},
       "Couldn't create gamepad record file: it is the battery save file (vellumar.sav)"},
      {"state links to a save still to be made", {"--save", "new.sav", "--state-file", "to-new-save"},
       "Couldn't use the state file \"to-new-save\": it is the battery save file (new.sav)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--replay-input", "p.rec"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = dev(args);
    EXPECT_EQ(result.exit_code, kStopStatus) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.refusal));
    EXPECT_EQ(result.out.find("Starting"), std::string::npos) << "refused before the run";
    for (const auto& [name, contents] : before) {
      EXPECT_TRUE(test_support::read_file(dir + "/" + name) == contents) << name << " changed";
    }
  }
  // The shipped program refuses the same way.
  ProcessOptions options;
  options.working_dir = dir;
  const ProcessResult shipped = test_support::run_emulator(
      {"--headless", "--replay-input", "p.rec", "--stop-dump-state", "--state-file", "vellumar.sav"},
      options);
  EXPECT_EQ(shipped.exit_code, kStopStatus);
  EXPECT_THAT(shipped.err, HasSubstr("Couldn't use the state file \"vellumar.sav\""));
  EXPECT_TRUE(test_support::read_file(dir + "/vellumar.sav") == before.at("vellumar.sav"));
}

// The shipped program, from the game's POWER OFF: the state goes to the
// documented file beside the save, and the next start begins from it.
TEST_F(SaveStateEndToEnd, TheProgramDumpsBesideTheSaveAndRefusesAStoppedMachine) {
  InputScript off;
  test_support::power_off(off, 7);
  const std::string replay = off.write(dir, "off.rec");
  ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(60);
  const ProcessResult missing = test_support::run_emulator({"--headless", "--load-state"}, options);
  EXPECT_EQ(missing.exit_code, kStopStatus);
  EXPECT_THAT(missing.err, HasSubstr("Couldn't load the state from \"vellumar.state\": No such "
                                     "file or directory"));

  // POWER OFF stops the machine. With no state to keep, it is dumped; a
  // state of it could only end again at once, so loading it is refused.
  const ProcessResult powered_off = test_support::run_emulator(
      {"--headless", "--speed", "1000000", "--replay-input", replay, "--stop-dump-state"}, options);
  ASSERT_EQ(powered_off.exit_code, 0) << powered_off.err;
  EXPECT_THAT(powered_off.out, HasSubstr("[Infos] State saved to \"vellumar.state\""));
  const ProcessResult loaded = test_support::run_emulator({"--headless", "--load-state"}, options);
  EXPECT_EQ(loaded.exit_code, kStopStatus);
  EXPECT_THAT(loaded.err, HasSubstr("Couldn't load the state from \"vellumar.state\": it is of a "
                                    "machine that had stopped (POWER OFF)"));
}

}  // namespace
