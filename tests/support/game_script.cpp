/*
 * Turns named button presses on a time line of emulated seconds into a binary input record file.
 * press and repeat only append changes; write sorts them by time, converts seconds to cycles,
 * writes a text file that the input_records tool builds into the record file beside it. Joypad
 * bits are active-low: a held button clears its bit in 0x0F.
 */
#include "support/game_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include "support/process.hpp"

namespace test_support {
namespace {

struct Bits {
  unsigned action;
  unsigned direction;
};

const std::map<std::string, Bits, std::less<>> kButtons = {
    {"A", {1, 0}},    {"B", {2, 0}},    {"Select", {4, 0}}, {"Start", {8, 0}},
    {"Right", {0, 1}}, {"Left", {0, 2}}, {"Up", {0, 4}},     {"Down", {0, 8}},
};

// Names are joined with '+' and their bits OR together, so "A+Up" gives action 1, direction 4.
// Empty text gives no bits, and an empty or unknown name such as the one in "+A" throws
// invalid_argument.
Bits parse_buttons(std::string_view text) {
  Bits bits{0, 0};
  while (!text.empty()) {
    const auto plus = text.find('+');
    const auto name = text.substr(0, plus);
    const auto found = kButtons.find(name);
    if (found == kButtons.end()) throw std::invalid_argument("no button " + std::string(name));
    bits.action |= found->second.action;
    bits.direction |= found->second.direction;
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
  }
  return bits;
}

}  // namespace

InputScript& InputScript::press(double seconds, std::string_view buttons, double hold) {
  const Bits bits = parse_buttons(buttons);
  // Inverting the bits makes "A+Up" 0x0E and 0x0B. The release sets every bit again, so it also
  // releases buttons from any overlapping press.
  changes_.push_back({seconds, 0x0F & ~bits.action, 0x0F & ~bits.direction});
  changes_.push_back({seconds + hold, 0x0F, 0x0F});
  return *this;
}

InputScript& InputScript::repeat(double seconds, std::string_view buttons, int times, double every) {
  for (int i = 0; i < times; ++i) press(seconds + i * every, buttons);
  return *this;
}

std::string InputScript::write(const std::string& dir, const std::string& name) const {
  auto changes = changes_;
  // A stable sort keeps changes at equal times in the order they were added.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.seconds < b.seconds; });
  const std::string text_path = dir + "/" + name + ".txt";
  {
    std::ofstream text(text_path);
    // The file always starts with nothing held at cycle 0.
    text << "0 0x0f 0x0f\n";
    for (const auto& change : changes) {
      // Seconds become cycles by truncation, e.g. 0.5 s gives 2097152. The action and direction go
      // out as decimal numbers, 14 rather than 0x0e.
      text << static_cast<unsigned long long>(change.seconds * kCyclesPerSecond) << ' '
           << change.action << ' ' << change.direction << '\n';
    }
  }
  const std::string path = dir + "/" + name;
  const auto built = run_process(std::string(TOOLS_DIR) + "/input_records", {"build", text_path, path});
  EXPECT_EQ(built.exit_code, 0) << built.err;
  return path;
}

InputScript& power_off(InputScript& script, double title_seconds) {
  // Start at the title, Up a second later, A a second after that.
  return script.press(title_seconds, "Start").press(title_seconds + 1, "Up").press(title_seconds + 2, "A");
}

std::string dev_runner_path() {
  const std::string emulator = EMULATOR_PATH;
  return emulator.substr(0, emulator.rfind('/') + 1) + "emulator-dev";
}

}  // namespace test_support
