// The game as players meet it: the built program, headless, driven by input
// record files. A one-player game ends with initials in the battery save, the
// next start shows them on the high-score table, a damaged save starts fresh,
// and two copies linked over TCP play a match.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"
#include "saved_game.hpp"

namespace {

using test_support::InputScript;
using test_support::make_temp_dir;
using test_support::read_file;
using test_support::Picture;
using test_support::read_png;
using test_support::screen_text;
using namespace saved_game;

// A replay is exact at any speed, so the runs go as fast as they can; two
// linked copies keep to a pace both can hold, as players' machines do.
constexpr const char* kSpeed = "100000";
constexpr const char* kLinkedSpeed = "10";

void expect_sound_structure(const SavedGame& save, const std::string& what) {
  EXPECT_EQ(save.magic, "VELM") << what;
  EXPECT_EQ(save.version, kVersion) << what;
  EXPECT_EQ(save.length, static_cast<int>(kRecordBytes)) << what;
  EXPECT_TRUE(save.checksum_holds) << what;
  EXPECT_EQ(save.whole_copies, 2) << what << ": both copies whole";
}

/// What version 4 added, as a fresh save and an upgraded one start it.
void expect_version_4_fresh(const SavedGame& save, const std::string& what) {
  EXPECT_EQ(save.more_puzzles_cleared, 0u) << what;
  EXPECT_EQ(save.rivals_beaten, 0) << what;
  for (const unsigned seconds : save.rival_best_seconds) EXPECT_EQ(seconds, 0u) << what;
}

/// What version 3 added, as a fresh save and an upgraded one start it.
void expect_version_3_fresh(const SavedGame& save, const std::string& what) {
  EXPECT_EQ(save.endless_level, 1) << what;
  EXPECT_EQ(save.time_attack_level, 1) << what;
  EXPECT_EQ(save.last_initials, "AAA") << what;
}

/// What version 2 added, as a fresh save and an upgraded one start it.
void expect_version_2_fresh(const SavedGame& save, const std::string& what) {
  EXPECT_EQ(save.tune, 0) << what;
  EXPECT_EQ(save.no_contests, 0u) << what;
  EXPECT_EQ(save.puzzles_cleared, 0u) << what;
  ASSERT_EQ(save.time_attack.size(), static_cast<std::size_t>(kTableEntries)) << what;
  for (const auto& entry : save.time_attack) {
    EXPECT_EQ(entry.initials, "---") << what;
    EXPECT_EQ(entry.score, 0u) << what;
  }
}

void expect_fresh(const SavedGame& save, const std::string& what) {
  expect_sound_structure(save, what);
  ASSERT_EQ(save.table.size(), static_cast<std::size_t>(kTableEntries)) << what;
  for (const auto& entry : save.table) {
    EXPECT_EQ(entry.initials, "---") << what;
    EXPECT_EQ(entry.score, 0u) << what;
  }
  EXPECT_EQ(save.music, 1) << what;
  EXPECT_EQ(save.effects, 1) << what;
  EXPECT_EQ(save.games, 0u) << what;
  expect_version_2_fresh(save, what);
  expect_version_3_fresh(save, what);
  expect_version_4_fresh(save, what);
}

/// A headless replay of `record` in `dir` by `program`, with `extra` options.
test_support::ProcessResult replay(const std::string& program, const std::string& dir, const std::string& record,
                                   const std::vector<std::string>& extra, const char* speed = kSpeed) {
  std::vector<std::string> args = {"--headless", "--speed", speed, "--replay-input", record};
  args.insert(args.end(), extra.begin(), extra.end());
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(180);
  return test_support::run_process(program, args, options);
}

/// The shipped program.
test_support::ProcessResult run_game(const std::string& dir, const std::string& record,
                                     const std::vector<std::string>& extra = {}, const char* speed = kSpeed) {
  return replay(EMULATOR_PATH, dir, record, extra, speed);
}

/// Letters reached with Up presses from A in the initials alphabet.
int ups_to(char letter) { return letter - 'A'; }

/// From `at` seconds: the initials letter by letter (Up from A, then A), then
/// from the table back to the menu and up to POWER OFF.
InputScript& sign_and_power_off(InputScript& script, double at, const std::string& initials) {
  for (const char letter : initials) {
    script.repeat(at, "Up", ups_to(letter));
    at += ups_to(letter) * 0.15 + 1;
    script.press(at, "A");
    at += 1;
  }
  return script.press(at + 1, "B").press(at + 2, "Up").press(at + 3, "A");
}

/// Start, 1 PLAYER, ENDLESS from level 1, soft-drop every pair until the page is full,
/// sign "VEL", leave the table and power off.
InputScript solo_game_signed_vel() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "A").press(9, "A").press(10, "Down", 31);
  return sign_and_power_off(script, 46, "VEL");
}

// --- One player -----------------------------------------------------------------

struct GameRun : testing::Test {
  std::string dir = make_temp_dir();
  std::string save = dir + "/vellumar.sav";
};

TEST_F(GameRun, SoloGameEndsWithInitialsInTheSaveAndTheTableShowsThemNextTime) {
  const auto record = solo_game_signed_vel().write(dir, "solo.rec");
  const auto played = run_game(dir, record);
  ASSERT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(played.err, "");
  const SavedGame after_game = read_save(save);
  expect_sound_structure(after_game, "after the game");
  ASSERT_EQ(after_game.table.size(), static_cast<std::size_t>(kTableEntries));
  EXPECT_EQ(after_game.table[0].initials, "VEL");
  EXPECT_GT(after_game.table[0].score, 0u);
  EXPECT_EQ(after_game.table[1].initials, "---");
  EXPECT_EQ(after_game.games, 1u);

  // Next start: title, menu, down twice to HIGH SCORES, and look.
  InputScript look;
  look.press(7, "Start").press(8, "Down").press(8.5, "Down").press(9.5, "A");
  const std::string screenshot = dir + "/table.png";
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(120);
  const auto shown = test_support::run_process(
      test_support::dev_runner_path(),
      {"--headless", "--speed", kSpeed, "--replay-input", look.write(dir, "look.rec"), "--frames", "900",
       "--screenshot", screenshot},
      options);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("Save file loaded from \"vellumar.sav\""), std::string::npos) << shown.out;
  const Picture picture = read_png(screenshot);
  ASSERT_EQ(picture.width, 160);
  EXPECT_EQ(screen_text(picture, 4, 1, 11), "HIGH SCORES");
  EXPECT_EQ(screen_text(picture, 3, 4, 6), "1. VEL");
  const std::string score = std::to_string(after_game.table[0].score);
  EXPECT_EQ(screen_text(picture, 17 - static_cast<int>(score.size()), 4, static_cast<int>(score.size())), score);
  EXPECT_EQ(screen_text(picture, 3, 6, 6), "2. ---");
}

Picture shoot(const std::string& dir, const std::string& name, const InputScript& script, int frames);

// The panel redraws the score only from its first changed digit on: after a
// game's worth of soft drops (carries into new places among them) it must
// read exactly as the score the game then saves, blanks in front included.
TEST_F(GameRun, ThePanelShowsTheScoreTheGameSaves) {
  const auto played = run_game(dir, solo_game_signed_vel().write(dir, "solo.rec"));
  ASSERT_EQ(played.exit_code, 0) << played.err;
  const SavedGame saved = read_save(save);
  ASSERT_EQ(saved.table[0].initials, "VEL");
  const std::string score = std::to_string(saved.table[0].score);
  ASSERT_LE(score.size(), 8u);
  // The same game from a fresh save, during its four seconds of GAME OVER
  // (from about frame 815; the initials come at about 1055).
  const std::string fresh = make_temp_dir();
  const Picture over = shoot(fresh, "over", solo_game_signed_vel(), 950);
  ASSERT_EQ(over.width, 160);
  bool game_over_shown = false;
  for (int row = 0; row < 18; ++row) game_over_shown |= screen_text(over, 1, row, 8).find("OVER") != std::string::npos;
  ASSERT_TRUE(game_over_shown) << "not the game over";
  EXPECT_EQ(screen_text(over, 11, 2, 8), std::string(8 - score.size(), ' ') + score);
}

/// The title a few seconds after start-up, with `dir`'s save, through the
/// developer runner (whose run also writes back what the start-up mended).

Picture title_after_start_up(const std::string& dir) { return shoot(dir, "title", InputScript(), 420); }

/// The line under the title's year, where a damaged save is reported.
std::string save_news(const Picture& title) { return screen_text(title, 3, 15, 15); }

/// Places in one copy of the save where a flipped byte breaks it.
struct Damage {
  const char* name;
  std::size_t at;  // in the copy
};
constexpr Damage kDamages[] = {
    {"the magic", 1},
    {"the version", 4},
    {"the record length", 5},
    {"the generation", kGenerationAt},
    {"a score", kRecordAt + 3},
    {"the games played", kRecordAt + 37},
    {"the last initials", kRecordAt + kLastInitialsAt + 2},
    {"the checksum's first sum", kChecksumAt},
    {"the checksum's second sum", kChecksumAt + 1},
};

std::string with_flipped_byte(std::string data, std::size_t copy, std::size_t at) {
  data[copy * kCopyStride + at] = static_cast<char>(data[copy * kCopyStride + at] ^ 0x10);
  return data;
}

// A good save to damage: one played game with VEL on top.
struct DamagedSave : GameRun {
  std::string good;
  void SetUp() override {
    ASSERT_EQ(run_game(dir, solo_game_signed_vel().write(dir, "solo.rec")).exit_code, 0);
    good = read_file(save);
    ASSERT_EQ(good.size(), kSaveBytes);
    const SavedGame played = read_save(save);
    expect_sound_structure(played, "the good save");
    ASSERT_EQ(played.table[0].initials, "VEL");
  }
  void write_save(const std::string& data) const {
    std::ofstream(save, std::ios::binary | std::ios::trunc) << data;
  }
};

TEST_F(DamagedSave, OneDamagedCopyIsRestoredFromTheOtherAndTheTitleSaysSo) {
  const SavedGame before = read_save(save);
  for (const auto& damage : kDamages) {
    for (const std::size_t copy : {0u, 1u}) {
      const std::string what = std::string(damage.name) + " of copy " + std::to_string(copy);
      write_save(with_flipped_byte(good, copy, damage.at));
      const Picture title = title_after_start_up(dir);
      ASSERT_EQ(title.width, 160) << what;
      EXPECT_EQ(save_news(title), " SAVE RESTORED ") << what;
      const SavedGame after = read_save(save);
      expect_sound_structure(after, what);
      ASSERT_EQ(after.table.size(), before.table.size()) << what;
      EXPECT_EQ(after.table[0].initials, "VEL") << what;
      EXPECT_EQ(after.table[0].score, before.table[0].score) << what;
      EXPECT_EQ(after.games, 1u) << what;
      EXPECT_EQ(after.last_initials, "VEL") << what;
    }
  }
  // Whole again, the save says nothing the next time.
  const Picture quiet = title_after_start_up(dir);
  EXPECT_EQ(save_news(quiet).find("SAVE"), std::string::npos) << save_news(quiet);
}

TEST_F(DamagedSave, BothCopiesDamagedStartFreshAndTheTitleSaysTheSaveIsLost) {
  InputScript quit;
  const auto quit_record = test_support::power_off(quit, 7).write(dir, "quit.rec");
  const struct {
    const char* name;
    std::size_t at_a, at_b;
  } cases[] = {
      {"a score in both", kRecordAt + 3, kRecordAt + 3},
      {"the magic of one, the checksum of the other", 0, kChecksumAt},
      {"the version of one, the generation of the other", 4, kGenerationAt},
  };
  for (const auto& c : cases) {
    write_save(with_flipped_byte(with_flipped_byte(good, 0, c.at_a), 1, c.at_b));
    const Picture title = title_after_start_up(dir);
    ASSERT_EQ(title.width, 160) << c.name;
    EXPECT_EQ(save_news(title), "   SAVE LOST   ") << c.name;
    expect_fresh(read_save(save), c.name);
  }
  // Another game's RAM, or a later version, is no save of ours either.
  std::string foreign = good;
  foreign[0] = foreign[kCopyStride] = 'X';
  write_save(foreign);
  const auto result = run_game(dir, quit_record);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expect_fresh(read_save(save), "another game's magic");
  // A blank RAM is a new cartridge, not a lost save.
  write_save(std::string(kSaveBytes, '\0'));
  EXPECT_EQ(save_news(title_after_start_up(dir)).find("SAVE"), std::string::npos);
  expect_fresh(read_save(save), "blank");
}

/// A version-1 record: the table, music and effects switches, games played,
/// link wins and losses.
std::string version_1_record(const std::vector<Entry>& table, int music, int effects, unsigned games,
                             unsigned wins, unsigned losses) {
  std::string record;
  const auto put = [&](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) record += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  for (const auto& entry : table) {
    record += entry.initials;
    put(entry.score, 4);
  }
  put(static_cast<unsigned>(music), 1);
  put(static_cast<unsigned>(effects), 1);
  put(games, 2);
  put(wins, 2);
  put(losses, 2);
  return record;
}

TEST_F(GameRun, AVersion1SaveIsUpgradedKeepingItsTableOptionsAndStatistics) {
  const std::vector<Entry> table = {
      {"VEL", 98765}, {"ABC", 4321}, {"X.Y", 300}, {"---", 0}, {"---", 0}};
  const std::string record = version_1_record(table, 0, 0, 7, 3, 258);
  ASSERT_EQ(record.size(), kRecordV1Bytes);
  InputScript quit;
  const auto quit_record = test_support::power_off(quit, 7).write(dir, "quit.rec");

  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(1, record);
  const auto result = run_game(dir, quit_record);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const SavedGame upgraded = read_save(save);
  expect_sound_structure(upgraded, "upgraded");
  ASSERT_EQ(upgraded.table.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(upgraded.table[i].initials, table[i].initials) << "place " << i;
    EXPECT_EQ(upgraded.table[i].score, table[i].score) << "place " << i;
  }
  EXPECT_EQ(upgraded.music, 0) << "the options as they were, not a fresh save's";
  EXPECT_EQ(upgraded.effects, 0);
  EXPECT_EQ(upgraded.games, 7u);
  EXPECT_EQ(upgraded.link_wins, 3u);
  EXPECT_EQ(upgraded.link_losses, 258u);
  expect_version_2_fresh(upgraded, "upgraded");
  expect_version_3_fresh(upgraded, "upgraded");
  expect_version_4_fresh(upgraded, "upgraded");

  // A version-1 save that fails its checksum is no save to keep.
  std::string damaged = sealed_save(1, record);
  damaged[kRecordAt + kRecordV1Bytes] ^= 1;
  std::ofstream(save, std::ios::binary | std::ios::trunc) << damaged;
  ASSERT_EQ(run_game(dir, quit_record).exit_code, 0);
  expect_fresh(read_save(save), "a damaged version 1");
}

TEST_F(GameRun, AVersion2SaveIsUpgradedKeepingEverythingItHeld) {
  const std::vector<Entry> table = {{"VEL", 98765}, {"ABC", 4321}, {"---", 0}, {"---", 0}, {"---", 0}};
  const std::vector<Entry> timed = {{"TAV", 5555}, {"---", 0}, {"---", 0}, {"---", 0}, {"---", 0}};
  std::string record = version_1_record(table, 1, 0, 9, 4, 2);
  record += static_cast<char>(2);                    // the CIPHER tune
  record += std::string("\x03\x00", 2);              // no contests
  record += std::string("\x05\x00\x00\x00", 4);      // puzzles 1 and 3 cleared
  for (const auto& entry : timed) {
    record += entry.initials;
    for (int i = 0; i < 4; ++i) record += static_cast<char>(entry.score >> (8 * i) & 0xFF);
  }
  ASSERT_EQ(record.size(), kRecordV2Bytes);
  InputScript quit;
  const auto quit_record = test_support::power_off(quit, 7).write(dir, "quit.rec");
  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(2, record);
  const auto result = run_game(dir, quit_record);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const SavedGame upgraded = read_save(save);
  expect_sound_structure(upgraded, "upgraded");
  EXPECT_EQ(upgraded.table[0].initials, "VEL");
  EXPECT_EQ(upgraded.table[1].score, 4321u);
  EXPECT_EQ(upgraded.music, 1);
  EXPECT_EQ(upgraded.effects, 0);
  EXPECT_EQ(upgraded.games, 9u);
  EXPECT_EQ(upgraded.link_wins, 4u);
  EXPECT_EQ(upgraded.tune, 2);
  EXPECT_EQ(upgraded.no_contests, 3u);
  EXPECT_EQ(upgraded.puzzles_cleared, 5u);
  EXPECT_EQ(upgraded.time_attack[0].initials, "TAV");
  EXPECT_EQ(upgraded.time_attack[0].score, 5555u);
  expect_version_3_fresh(upgraded, "upgraded");
  expect_version_4_fresh(upgraded, "upgraded");
  // And it is no damaged save: the title says nothing.
  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(2, record);
  EXPECT_EQ(save_news(title_after_start_up(dir)).find("SAVE"), std::string::npos);
}

/// A version-3 save as that version kept it: both copies, each with its
/// generation, the copy `newer` one generation ahead and holding `newer_record`.
std::string version_3_save(const std::string& newer_record, const std::string& older_record, std::size_t newer) {
  std::string data(kSaveBytes, '\0');
  for (std::size_t copy = 0; copy < 2; ++copy) {
    const std::string& record = copy == newer ? newer_record : older_record;
    std::string body = "VELM";
    body += static_cast<char>(3);
    body += static_cast<char>(record.size());
    body += record;
    body += static_cast<char>(copy == newer ? 41 : 40);
    const auto [first, second] = fletcher16(body, body.size());
    body += static_cast<char>(first);
    body += static_cast<char>(second);
    data.replace(copy * kCopyStride, body.size(), body);
  }
  return data;
}

TEST_F(GameRun, AVersion3SaveIsUpgradedKeepingEverythingItHeldFromItsNewerCopy) {
  const std::vector<Entry> table = {{"VEL", 98765}, {"---", 0}, {"---", 0}, {"---", 0}, {"---", 0}};
  std::string record = version_1_record(table, 1, 1, 12, 5, 6);
  record += static_cast<char>(1);                    // the LANTERN tune
  record += std::string("\x02\x00", 2);              // no contests
  record += std::string("\x01\x00\x00\x80", 4);      // puzzles 1 and 32 cleared
  for (int place = 0; place < kTableEntries; ++place) record += std::string("---\0\0\0\0", 7);
  record += std::string("\x07\x0c", 2);              // start levels 7 and 12
  record += "QED";
  ASSERT_EQ(record.size(), kRecordV3Bytes);
  InputScript quit;
  const auto quit_record = test_support::power_off(quit, 7).write(dir, "quit.rec");
  // The older copy says 11 games: the newer one's 12 must be kept.
  std::string older = record;
  older[37] = 11;
  for (const std::size_t newer : {0u, 1u}) {
    std::ofstream(save, std::ios::binary | std::ios::trunc) << version_3_save(record, older, newer);
    const auto result = run_game(dir, quit_record);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string what = "newer copy " + std::to_string(newer);
    const SavedGame upgraded = read_save(save);
    expect_sound_structure(upgraded, what);
    EXPECT_EQ(upgraded.table[0].initials, "VEL") << what;
    EXPECT_EQ(upgraded.games, 12u) << what;
    EXPECT_EQ(upgraded.tune, 1) << what;
    EXPECT_EQ(upgraded.no_contests, 2u) << what;
    EXPECT_EQ(upgraded.puzzles_cleared, 0x80000001u) << what;
    EXPECT_EQ(upgraded.endless_level, 7) << what;
    EXPECT_EQ(upgraded.time_attack_level, 12) << what;
    EXPECT_EQ(upgraded.last_initials, "QED") << what;
    expect_version_4_fresh(upgraded, what);
    EXPECT_EQ(save_news(title_after_start_up(dir)).find("SAVE"), std::string::npos) << what;
  }
}

TEST_F(GameRun, OptionsAreKeptInTheSave) {
  // Menu, down to OPTIONS, step the music back from the first tune to OFF,
  // back (which saves), POWER OFF.
  InputScript script;
  script.press(7, "Start").repeat(8, "Down", 3, 0.5).press(10, "A").press(11, "Left").press(12, "B");
  script.press(13, "Down").press(14, "A");
  const auto result = run_game(dir, script.write(dir, "options.rec"));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const SavedGame saved = read_save(save);
  expect_sound_structure(saved, "after the options");
  EXPECT_EQ(saved.music, 0);
  EXPECT_EQ(saved.effects, 1);
  EXPECT_EQ(saved.games, 0u);
}

TEST_F(GameRun, TheTitleLeftAloneShowsTheDemoUntilAButtonIsPressed) {
  const auto shoot = [&](const std::string& name, const std::string& record, const char* frames) {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(120);
    const std::string png = dir + "/" + name;
    const auto result = test_support::run_process(
        test_support::dev_runner_path(),
        {"--headless", "--speed", kSpeed, "--replay-input", record, "--frames", frames, "--screenshot", png},
        options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return read_png(png);
  };
  InputScript nothing;
  const Picture demo = shoot("demo.png", nothing.write(dir, "nothing.rec"), "2400");  // 40 s
  ASSERT_EQ(demo.width, 160);
  EXPECT_EQ(screen_text(demo, 13, 15, 4), "DEMO") << "the side panel of the demo game";
  InputScript press;
  press.press(38, "B");
  const Picture back = shoot("title.png", press.write(dir, "press.rec"), "2520");  // 42 s
  ASSERT_EQ(back.width, 160);
  EXPECT_EQ(screen_text(back, 4, 9, 13), "A PAGE OF INK") << "back on the title";
}

// --- The menu's screens, shot through the developer runner -------------------

constexpr std::uint32_t kLightest = 0xE0F8D0u;

/// The picture after `frames` frames of the game with `script` as the joypad.
Picture shoot(const std::string& dir, const std::string& name, const InputScript& script, int frames) {
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(120);
  const std::string png = dir + "/" + name + ".png";
  const auto result = test_support::run_process(
      test_support::dev_runner_path(),
      {"--headless", "--speed", kSpeed, "--replay-input", script.write(dir, name + ".rec"), "--frames",
       std::to_string(frames), "--screenshot", png},
      options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return read_png(png);
}

std::uint32_t pixel(const Picture& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
}

/// Pixel rows of one 8 x 8 cell, top to bottom.
std::vector<std::uint32_t> cell_pixels(const Picture& picture, int column, int row) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) pixels.push_back(pixel(picture, column * 8 + x, row * 8 + y));
  }
  return pixels;
}

TEST_F(GameRun, MenuHintSitsInsideThePanelAndLeavesItsBorderWhole) {
  InputScript script;
  script.press(7, "Start");
  const Picture menu = shoot(dir, "menu", script, 600);
  ASSERT_EQ(menu.width, 160);
  EXPECT_EQ(screen_text(menu, 4, 6, 8), "1 PLAYER");
  EXPECT_EQ(screen_text(menu, 2, 16, 16), "A:CHOOSE  B:BACK");
  // The panel's left border runs down column 1 from row 6 to row 16 unbroken
  // (pixels y 128-135 are row 16).
  const auto border = cell_pixels(menu, 1, 6);
  EXPECT_NE(border, cell_pixels(menu, 2, 6)) << "column 1 shows a border at all";
  for (int row = 7; row <= 16; ++row) EXPECT_EQ(cell_pixels(menu, 1, row), border) << "row " << row;
}

// Up drops the pair to the floor within the frame, two points a row; Down
// held from the same frame brings it there a row every two frames, one point
// a row. The first pair of a level-1 game, pressed at frame 630 (row 2).
// The runner's frame count leaves out the frames with the LCD off between
// screens (about 25 by then), so its frame 615 falls about ten frames after
// the press: the soft drop is still on its way there.
TEST_F(GameRun, HardDropPutsThePairOnTheFloorAtOnceForTwiceTheSoftDropsPoints) {
  constexpr double kFrame = 70224.0 / 4194304.0;
  constexpr int kPress = 630;
  constexpr int kFloorColumn = 4, kFloorRow = 16;  // the entry column's bottom cell on screen
  InputScript start;
  start.press(7, "Start").press(8, "A").press(8.5, "A").press(9, "A");
  InputScript hard = start;
  hard.press(kPress * kFrame, "Up");
  InputScript soft = start;
  soft.press(kPress * kFrame, "Down", 30 * kFrame);  // long enough for one pair only
  const Picture hard_now = shoot(dir, "hard", hard, kPress - 15);
  const Picture soft_now = shoot(dir, "soft", soft, kPress - 15);
  const Picture soft_landed = shoot(dir, "soft_landed", soft, kPress + 70);
  ASSERT_EQ(hard_now.width, 160);
  const auto empty_cell = cell_pixels(soft_now, kFloorColumn, kFloorRow);
  EXPECT_NE(cell_pixels(hard_now, kFloorColumn, kFloorRow), empty_cell) << "the hard-dropped pair on the floor";
  EXPECT_NE(cell_pixels(soft_landed, kFloorColumn, kFloorRow), empty_cell) << "the soft-dropped pair on the floor";
  const std::string hard_score = screen_text(hard_now, 11, 2, 8);
  const std::string soft_score = screen_text(soft_landed, 11, 2, 8);
  ASSERT_NE(soft_score.find_first_not_of(' '), std::string::npos) << "no score after the soft drop";
  const int soft_points = std::stoi(soft_score);
  EXPECT_GT(soft_points, 0);
  EXPECT_EQ(std::stoi(hard_score), 2 * soft_points) << "hard drop '" << hard_score << "', soft '" << soft_score << "'";
}

// A fresh save: the table is empty and nothing in it was just entered, so
// nothing blinks, the first visit after power-on included.
TEST_F(GameRun, HighScoresFirstVisitShowsTheTableStillWithItsStatisticsApart) {
  InputScript script;
  script.press(7, "Start").press(8, "Down").press(8.5, "Down").press(9.5, "A");
  // The blink would show and hide the row every 16 frames: shots 8 frames
  // apart land in different halves of it, and 16 apart in the same half of
  // the next turn; all three must be alike.
  const Picture first = shoot(dir, "scores_a", script, 900);
  const Picture second = shoot(dir, "scores_b", script, 908);
  const Picture third = shoot(dir, "scores_c", script, 924);
  ASSERT_EQ(first.width, 160);
  EXPECT_EQ(screen_text(first, 4, 1, 11), "HIGH SCORES");
  EXPECT_EQ(screen_text(first, 3, 4, 6), "1. ---");
  EXPECT_EQ(screen_text(second, 3, 4, 6), "1. ---");
  EXPECT_TRUE(first.pixels == second.pixels) << "the screen changed within 8 frames";
  EXPECT_TRUE(first.pixels == third.pixels) << "the screen changed within 24 frames";

  EXPECT_EQ(screen_text(first, 2, 14, 15), "GAMES PLAYED  0");
  EXPECT_EQ(screen_text(first, 2, 16, 13), "W/L/NC  0/0/0");
  for (int x = 16; x < 144; ++x) {
    for (int y = 15 * 8; y < 16 * 8; ++y) {
      ASSERT_EQ(pixel(first, x, y), kLightest) << "the row between the statistics is blank at " << x << ", " << y;
    }
  }
}

TEST_F(GameRun, TurningTheHighScoresShowsTheWholeOtherTableAndBack) {
  const std::vector<Entry> endless = {{"VEL", 98765}, {"ABC", 4321}, {"DEF", 321}, {"GHI", 21}, {"JKL", 1}};
  const std::vector<Entry> timed = {{"TAV", 55555}, {"MNO", 4444}, {"PQR", 333}, {"STU", 22}, {"WXY", 2}};
  std::string record = version_1_record(endless, 1, 1, 9, 0, 0);
  record += std::string(1 + 2 + 4, '\0');
  for (const auto& entry : timed) {
    record += entry.initials;
    for (int i = 0; i < 4; ++i) record += static_cast<char>(entry.score >> (8 * i) & 0xFF);
  }
  ASSERT_EQ(record.size(), kRecordV2Bytes);
  // Menu, HIGH SCORES (the endless table), Right at frame 840, Left at 900.
  InputScript script;
  script.press(7, "Start").press(8, "Down").press(8.5, "Down").press(9.5, "A").press(14, "Right").press(15, "Left");
  const auto expect_table = [](const Picture& picture, const char* title, const std::vector<Entry>& table) {
    EXPECT_EQ(screen_text(picture, 4, 1, 11), title);
    for (std::size_t place = 0; place < table.size(); ++place) {
      const int row = 4 + 2 * static_cast<int>(place);
      EXPECT_EQ(screen_text(picture, 6, row, 3), table[place].initials) << title << ", place " << place + 1;
      const std::string score = std::to_string(table[place].score);
      const int width = static_cast<int>(score.size());
      EXPECT_EQ(screen_text(picture, 17 - width, row, width), score) << title << ", place " << place + 1;
    }
  };
  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(2, record);
  expect_table(shoot(dir, "timed", script, 870), "TIME ATTACK", timed);
  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(2, record);
  expect_table(shoot(dir, "endless", script, 930), "HIGH SCORES", endless);
}

TEST_F(GameRun, StartLevelIsChosenBeforeAOnePlayerGameAndKeptForTheNext) {
  // 1 PLAYER, ENDLESS, then right 3 (level 4), up 4 (9, 14, 19, stopped at 20), left (19).
  InputScript to_19;
  to_19.press(7, "Start").press(8, "A").press(8.5, "A").repeat(9, "Right", 3, 0.3).repeat(10, "Up", 4, 0.3).press(11.5, "Left");
  const Picture at_19 = shoot(dir, "level19", to_19, 780);
  ASSERT_EQ(at_19.width, 160);
  EXPECT_EQ(screen_text(at_19, 4, 2, 11), "START LEVEL");
  EXPECT_EQ(screen_text(at_19, 9, 7, 2), "19");
  EXPECT_EQ(screen_text(at_19, 3, 16, 15), "A:START  B:BACK");

  // Down five times stops at level 1; B goes back to the 1 PLAYER list, and
  // the next visit shows the level left there.
  InputScript down_and_back = to_19;
  down_and_back.repeat(12, "Down", 5, 0.3).press(14, "Right").press(15, "B").press(16.5, "A");
  const Picture back = shoot(dir, "level2", down_and_back, 1080);
  EXPECT_EQ(screen_text(back, 4, 2, 11), "START LEVEL");
  EXPECT_EQ(screen_text(back, 9, 7, 2), " 2");

  // A starts the game.
  InputScript start = down_and_back;
  start.press(18, "A");
  const Picture game = shoot(dir, "game", start, 1260);
  EXPECT_EQ(screen_text(game, 12, 1, 5), "SCORE");
}

TEST_F(GameRun, MusicChoiceIsKeptInTheSaveAndShownBeforeTheNextGame) {
  // OPTIONS: A steps the music from the first tune to LANTERN; back (which
  // saves), POWER OFF.
  InputScript options;
  options.press(7, "Start").repeat(8, "Down", 3, 0.5).press(10, "A").press(11, "A").press(12, "B");
  options.press(13, "Down").press(14, "A");
  ASSERT_EQ(run_game(dir, options.write(dir, "options.rec")).exit_code, 0);
  const SavedGame chosen = read_save(save);
  expect_sound_structure(chosen, "after the options");
  EXPECT_EQ(chosen.music, 1);
  EXPECT_EQ(chosen.tune, 1);

  // The next start shows it beside the start level of a one-player game.
  InputScript to_level;
  to_level.press(7, "Start").press(8, "A").press(8.5, "A");
  const Picture level = shoot(dir, "level_music", to_level, 660);
  ASSERT_EQ(level.width, 160);
  EXPECT_EQ(screen_text(level, 4, 2, 11), "START LEVEL");
  EXPECT_EQ(screen_text(level, 3, 14, 13), "SELECT: MUSIC");
  EXPECT_EQ(screen_text(level, 10, 15, 7), "LANTERN");

  // Select there steps on to CIPHER, and going back to the menu keeps it.
  InputScript step = to_level;
  step.press(10, "Select").press(11, "B").press(11.5, "B").press(12, "Up").press(13, "A");
  ASSERT_EQ(run_game(dir, step.write(dir, "step.rec")).exit_code, 0);
  const SavedGame stepped = read_save(save);
  EXPECT_EQ(stepped.music, 1);
  EXPECT_EQ(stepped.tune, 2);
}

// --- PUZZLE and TIME ATTACK ------------------------------------------------------

/// The developer runner, for its frame count and screenshot.
test_support::ProcessResult run_fast(const std::string& dir, const std::string& record,
                                     const std::vector<std::string>& extra = {}) {
  return replay(test_support::dev_runner_path(), dir, record, extra);
}

Picture shoot_fast(const std::string& dir, const std::string& name, const InputScript& script, int frames) {
  const std::string png = dir + "/" + name + ".png";
  const auto result = run_fast(dir, script.write(dir, name + ".rec"),
                               {"--frames", std::to_string(frames), "--screenshot", png});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return read_png(png);
}

/// Title, menu, 1 PLAYER, down to PUZZLE: the choice of pages by 10 s.
InputScript to_puzzles() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "Down").press(9, "Down").press(9.5, "A");
  return script;
}

bool blank_cell(const Picture& picture, int column, int row) {
  for (const auto shade : cell_pixels(picture, column, row)) {
    if (shade != kLightest) return false;
  }
  return true;
}

TEST_F(GameRun, APuzzlePageClearedWithItsPairsStaysClearedAfterARestart) {
  // Page 1: two suns on the floor and one pair of suns. Slid two columns
  // right and dropped, the pair makes no group and the page is lost: A
  // tries again. Turned flat (A) and slid to the wall, it clears the page.
  InputScript script = to_puzzles();
  script.press(10.5, "A").repeat(11.5, "Right", 2, 0.3).press(12.5, "Up").press(14, "A");
  script.press(16, "A").repeat(16.5, "Left", 3, 0.3).press(17.8, "Up");
  // A leaves CLEARED early; B goes to the menu, then POWER OFF.
  script.press(19.5, "A").press(21.5, "B").press(22.5, "Up").press(23, "A");
  const auto played = run_fast(dir, script.write(dir, "puzzle.rec"));
  ASSERT_EQ(played.exit_code, 0) << played.err;
  const SavedGame saved = read_save(save);
  expect_sound_structure(saved, "after the puzzle");
  EXPECT_EQ(saved.puzzles_cleared, 1u) << "page 1 and no other";
  EXPECT_EQ(saved.games, 0u) << "a puzzle is not an endless game";

  // The next start: page 1 shows its leaf, and a fourth page is open.
  const Picture pages = shoot_fast(dir, "pages", to_puzzles(), 700);
  ASSERT_EQ(pages.width, 160);
  EXPECT_EQ(screen_text(pages, 3, 1, 14), "PUZZLE    1/48");
  EXPECT_EQ(screen_text(pages, 3, 4, 2), " 1");
  EXPECT_FALSE(blank_cell(pages, 5, 4)) << "the leaf beside page 1";
  EXPECT_TRUE(blank_cell(pages, 9, 4)) << "no leaf beside page 2";
  EXPECT_EQ(screen_text(pages, 15, 4, 2), " 4");
  EXPECT_EQ(screen_text(pages, 3, 6, 2), "--") << "page 5 is still closed";
}

// A save from before the later pages, all 32 of its pages cleared: the marks
// stay with pages 1 to 32, which opens up to page 35, and stepping down past
// the first sheet's last row turns to the second.
TEST_F(GameRun, AnOlderSavesClearedPagesKeepTheirPlacesOnTheSecondSheet) {
  std::string record = version_1_record({{"VEL", 100}, {"---", 0}, {"---", 0}, {"---", 0}, {"---", 0}}, 1, 1, 0, 0, 0);
  record += static_cast<char>(0);                // the first tune
  record += std::string("\x00\x00", 2);          // no contests
  record += std::string("\xFF\xFF\xFF\xFF", 4);  // puzzles 1 to 32 cleared
  for (int i = 0; i < kTableEntries; ++i) record += std::string("---\0\0\0\0", 7);
  ASSERT_EQ(record.size(), kRecordV2Bytes);
  std::ofstream(save, std::ios::binary | std::ios::trunc) << sealed_save(2, record);
  InputScript script = to_puzzles();
  script.repeat(10.5, "Down", 6, 0.3);
  const Picture pages = shoot_fast(dir, "second-sheet", script, 820);
  ASSERT_EQ(pages.width, 160);
  EXPECT_EQ(screen_text(pages, 3, 1, 14), "PUZZLE   32/48");
  EXPECT_EQ(screen_text(pages, 3, 4, 2), "25");
  EXPECT_FALSE(blank_cell(pages, 5, 4)) << "the leaf beside page 25";
  EXPECT_EQ(screen_text(pages, 3, 6, 2), "29");
  EXPECT_EQ(screen_text(pages, 7, 8, 2), "34");
  EXPECT_TRUE(blank_cell(pages, 9, 8)) << "no leaf beside page 34";
  EXPECT_EQ(screen_text(pages, 11, 8, 2), "35");
  EXPECT_EQ(screen_text(pages, 15, 8, 2), "--") << "page 36 is still closed";
  EXPECT_EQ(screen_text(pages, 15, 14, 2), "--") << "page 48 is still closed";
}

/// Title, menu, 1 PLAYER, TIME ATTACK from level 1 (the game starts at about
/// frame 630); then every four seconds a pair slid to the next column of a
/// walk over the page and hard-dropped, which keeps the page open past two
/// minutes and scores; then "TAV" signed, the table left, POWER OFF.
InputScript time_attack_signed_tav() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "Down").press(9, "A").press(10, "A");
  const int walk[] = {0, 7, 1, 6, 2, 5, 4, 3};
  int pair = 0;
  for (double at = 11.5; at < 130; at += 4, ++pair) {
    const int shift = walk[pair % 8] - 3;
    script.repeat(at, shift > 0 ? "Right" : "Left", shift > 0 ? shift : -shift);
    script.press(at + 1.2, "Up");
  }
  return sign_and_power_off(script, 140, "TAV");
}

TEST_F(GameRun, TimeAttackEndsAtTwoMinutesAndSignsItsOwnTable) {
  const InputScript script = time_attack_signed_tav();
  // The clock shortly after the start says when the two minutes run out.
  // 1.5 s after that the game is over at 0:00 with TIME UP, a message that
  // stays 4 s: the end came within 2.5 s before that moment or after it.
  const Picture early = shoot_fast(dir, "early", script, 700);
  ASSERT_EQ(early.width, 160);
  const std::string clock = screen_text(early, 13, 15, 4);
  ASSERT_EQ(clock.substr(0, 3), "1:5") << clock;
  const int left = 60 + 50 + (clock[3] - '0');
  const Picture after = shoot_fast(dir, "after", script, 700 + left * 60 + 90);
  EXPECT_EQ(screen_text(after, 13, 15, 4), "0:00");
  EXPECT_EQ(screen_text(after, 3, 8, 4), "TIME");
  EXPECT_EQ(screen_text(after, 3, 9, 2), "UP");

  const auto played = run_fast(dir, script.write(dir, "time_attack.rec"));
  ASSERT_EQ(played.exit_code, 0) << played.err;
  const SavedGame saved = read_save(save);
  expect_sound_structure(saved, "after TIME ATTACK");
  ASSERT_EQ(saved.time_attack.size(), static_cast<std::size_t>(kTableEntries));
  EXPECT_EQ(saved.time_attack[0].initials, "TAV");
  EXPECT_GT(saved.time_attack[0].score, 0u);
  EXPECT_EQ(saved.time_attack[1].initials, "---");
  EXPECT_EQ(saved.table[0].initials, "---") << "the endless table is another";
  EXPECT_EQ(saved.games, 1u);

  // The tables from the menu: the endless one first, Right turns to TIME ATTACK.
  InputScript look;
  look.press(7, "Start").press(8, "Down").press(8.5, "Down").press(9.5, "A").press(11, "Right");
  const Picture table = shoot_fast(dir, "table", look, 780);
  EXPECT_EQ(screen_text(table, 4, 1, 11), "TIME ATTACK");
  EXPECT_EQ(screen_text(table, 3, 4, 6), "1. TAV");
  const std::string score = std::to_string(saved.time_attack[0].score);
  EXPECT_EQ(screen_text(table, 17 - static_cast<int>(score.size()), 4, static_cast<int>(score.size())), score);
}

// --- Two players over the link --------------------------------------------------

/// A port nobody listens on right now (the system picks it, we let it go).
unsigned free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

/// Whether something listens on `port`: the connecting copy tries only once.
bool listening(unsigned port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port) return true;
  }
  return false;
}

/// Start, 2 PLAYER LINK, A at the lobby's level 1, then soft drops in short
/// presses (so they count as soon as the match has begun, whenever that is),
/// then from the result screen back to the menu and POWER OFF.
InputScript linked_match() {
  InputScript script;
  script.press(7, "Start").press(8, "Down").press(9, "A").press(10, "A");
  for (double at = 12; at < 60; at += 1.6) script.press(at, "Down", 1.5);
  return script.press(80, "B").press(81, "Up").press(82, "Up").press(83, "A");
}

TEST(GameLink, TwoLinkedCopiesPlayAMatchAndBothKeepTheResult) {
  const std::string leader_dir = make_temp_dir();
  const std::string joiner_dir = make_temp_dir();
  const auto record = linked_match().write(leader_dir, "match.rec");
  const unsigned port = free_port();
  const auto run_side = [&](const std::string& dir, std::vector<std::string> link) {
    return std::async(std::launch::async, [=] { return run_game(dir, record, link, kLinkedSpeed); });
  };
  auto listener = run_side(leader_dir, {"--listen", std::to_string(port)});
  for (int i = 0; i < 100 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(listening(port));
  auto connector = run_side(joiner_dir, {"--connect", "127.0.0.1:" + std::to_string(port)});
  const auto joined = connector.get();
  const auto listened = listener.get();
  EXPECT_EQ(listened.exit_code, 0) << listened.err;
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  EXPECT_NE(listened.out.find("Connection on"), std::string::npos) << listened.out;

  unsigned wins = 0, losses = 0;
  for (const auto& dir : {leader_dir, joiner_dir}) {
    const SavedGame save = read_save(dir + "/vellumar.sav");
    expect_sound_structure(save, dir);
    EXPECT_EQ(save.link_wins + save.link_losses, 1u) << dir << ": one finished match";
    wins += save.link_wins;
    losses += save.link_losses;
  }
  EXPECT_EQ(wins, 1u) << "one side won";
  EXPECT_EQ(losses, 1u) << "and the other lost";
}

}  // namespace
