// VS CPU as a player meets it: the built developer runner, headless, driven
// by input records. A scripted player who spreads its pairs beats the first
// rival of the ladder, which opens the second and keeps the time, also
// after a restart; the last rival beats a player who only drops pairs
// straight down. (bench/vs_cpu_rates.py plays the same scripts many times
// over for the win rates.)
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "saved_game.hpp"
#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"

namespace {

using namespace saved_game;
using test_support::InputScript;
using test_support::Picture;

constexpr double kFrameSeconds = 70224.0 / test_support::kCyclesPerSecond;
constexpr int kMatchStart = 700;  // the first frame of play, about
constexpr int kRivals = 6;

double at(int frame) { return frame * kFrameSeconds; }

/// Title, 1 PLAYER, down to VS CPU, and A on the ladder (the rival to beat
/// next is the one pointed at).
InputScript to_ladder_match() {
  InputScript script;
  script.press(at(420), "Start").press(at(480), "A");
  script.press(at(510), "Down").press(at(520), "Down").press(at(530), "Down").press(at(545), "A");
  return script.press(at(620), "A");
}

/// Each pair turned with B none to twice, slid to a column of a walk that
/// keeps off the entry column, then soft-dropped: a pair every second or so.
/// Nothing it presses starts another match once this one is over.
InputScript spreading_player() {
  InputScript script = to_ladder_match();
  const int walk[] = {0, 7, 1, 6, 2, 5, 4};
  int frame = kMatchStart;
  for (int pair = 0; pair < 300; ++pair) {
    for (int turn = 0; turn < pair % 3; ++turn, frame += 3) script.press(at(frame), "B", at(1));
    const int shift = walk[pair % 7] - 3;
    for (int step = 0; step < (shift > 0 ? shift : -shift); ++step, frame += 3) {
      script.press(at(frame), shift > 0 ? "Right" : "Left", at(1));
    }
    script.press(at(frame), "Down", at(40));
    frame += 60;
  }
  return script;
}

InputScript straight_down_player(int frames) {
  return to_ladder_match().press(at(kMatchStart), "Down", at(frames));
}

struct VsCpu : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string save = dir + "/vellumar.sav";

  Picture play(const std::string& name, const InputScript& script, int frames) {
    const std::string png = dir + "/" + name + ".png";
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(240);
    const auto result = test_support::run_process(
        test_support::dev_runner_path(),
        {"--headless", "--speed", "100000", "--replay-input", script.write(dir, name + ".rec"), "--frames",
         std::to_string(frames), "--screenshot", png, "--save", save},
        options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return test_support::read_png(png);
  }

  /// The save with `beaten` rivals beaten: a first start's, sealed again.
  void open_rivals(int beaten) {
    play("first", InputScript(), 400);
    std::string data = test_support::read_file(save);
    ASSERT_EQ(data.size(), kSaveBytes);
    for (std::size_t copy = 0; copy < 2; ++copy) {
      const std::size_t at = copy * kCopyStride;
      data[at + kRecordAt + kRivalsBeatenAt] = static_cast<char>(beaten);
      const auto [first, second] = fletcher16(data, kChecksumAt, at);
      data[at + kChecksumAt] = static_cast<char>(first);
      data[at + kChecksumAt + 1] = static_cast<char>(second);
    }
    std::ofstream(save, std::ios::binary | std::ios::trunc) << data;
  }
};

std::string line(const Picture& picture, int row) { return test_support::screen_text(picture, 1, row, 18); }


TEST_F(VsCpu, TheFirstRivalLosesToASpreadingPlayerAndTheLadderKeepsItsProgressAfterARestart) {
  play("match", spreading_player(), 12000);
  const SavedGame saved = read_save(save);
  EXPECT_TRUE(saved.checksum_holds);
  EXPECT_EQ(saved.rivals_beaten, 1);
  ASSERT_EQ(saved.rival_best_seconds.size(), 8u);
  EXPECT_GT(saved.rival_best_seconds[0], 10u) << "a best of three takes more than ten seconds";
  EXPECT_LT(saved.rival_best_seconds[0], 200u);
  for (int rival = 1; rival < 8; ++rival) EXPECT_EQ(saved.rival_best_seconds[rival], 0u) << rival;

  // Started again: the ladder shows DOZY beaten with its time, PIP open,
  // the rest hidden, and points at PIP.
  InputScript to_ladder;
  to_ladder.press(at(420), "Start").press(at(480), "A");
  to_ladder.press(at(510), "Down").press(at(520), "Down").press(at(530), "Down").press(at(545), "A");
  const Picture ladder = play("ladder", to_ladder, 640);
  EXPECT_NE(line(ladder, 3).find("DOZY"), std::string::npos) << line(ladder, 3);
  EXPECT_NE(line(ladder, 3).find("BEATEN"), std::string::npos) << line(ladder, 3);
  EXPECT_NE(line(ladder, 4).find("BEST "), std::string::npos) << line(ladder, 4);
  EXPECT_NE(line(ladder, 5).find("PIP"), std::string::npos) << line(ladder, 5);
  EXPECT_EQ(line(ladder, 5).find("BEATEN"), std::string::npos) << line(ladder, 5);
  for (int row = 7; row < 3 + 2 * kRivals; row += 2) {
    EXPECT_NE(line(ladder, row).find("??????"), std::string::npos) << "row " << row;
  }
}

TEST_F(VsCpu, TheLastRivalBeatsAPlayerWhoOnlyDropsPairsStraightDown) {
  open_rivals(kRivals - 1);
  const Picture after = play("match", straight_down_player(6000), kMatchStart + 6000);
  EXPECT_NE(line(after, 2).find("LOST "), std::string::npos) << line(after, 2);
  EXPECT_NE(line(after, 2).find("-2 TO VESPER"), std::string::npos) << line(after, 2);
  const SavedGame saved = read_save(save);
  EXPECT_EQ(saved.rivals_beaten, kRivals - 1) << "a lost match opens nothing";
  EXPECT_EQ(saved.rival_best_seconds[kRivals - 1], 0u);
}

}  // namespace
