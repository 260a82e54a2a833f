// The game keeps to the handheld's programming rules, read from the
// emulator's own debug log over a whole attract-mode run: the title, the demo
// game and back to the title, through the developer runner.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"

namespace {

constexpr std::uint64_t kFrameCycles = 70224;
// The title waits twenty seconds, the demo plays ninety: 7000 frames with the
// LCD on end back on the title.
constexpr int kAttractFrames = 7000;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

TEST(HandheldRules, AttractModeWritesVideoMemoryOnlyInBlankingOrWithTheLcdOff) {
  test_support::ProcessOptions options;
  options.working_dir = test_support::make_temp_dir();
  options.timeout = std::chrono::seconds(120);
  const auto run = test_support::run_process(
      test_support::dev_runner_path(),
      {"--headless", "--speed", "100000", "--frames", std::to_string(kAttractFrames), "--verbosity", "debug"},
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::string frame_line = "[Debug] Frame ";
  const std::string vram_line = "[Debug] Write to VRAM outside of HBLANK/VBLANK: ";
  int frames = 0;
  int screen_changes = 0;  // the LCD off between two frames
  std::uint64_t last_frame_cycle = 0;
  std::vector<std::string> while_on;
  for (const auto& line : lines_of(run.out)) {
    if (starts_with(line, frame_line)) {
      const std::uint64_t cycle = std::stoull(line.substr(line.rfind(' ') + 1));
      if (frames > 0 && cycle - last_frame_cycle > 2 * kFrameCycles) ++screen_changes;
      last_frame_cycle = cycle;
      ++frames;
    } else if (starts_with(line, vram_line)) {
      // Before the first frame only the boot ROM's clearing of video memory
      // writes there, with the LCD off since power-on. After it none at all:
      // the game also waits, after switching the LCD off, until the display
      // reports that it has let go of video memory.
      if (frames == 0) {
        EXPECT_EQ(line.substr(line.size() - 3), "$00") << line;
      } else {
        while_on.push_back(line);
      }
    }
    EXPECT_EQ(line.find("unimplemented"), std::string::npos) << "an address this machine leaves out: " << line;
  }
  EXPECT_GE(frames, kAttractFrames);
  EXPECT_GE(screen_changes, 2) << "title, demo and title again";
  EXPECT_TRUE(while_on.empty()) << while_on.size() << " writes, the first: " << while_on.front();
}

}  // namespace
