#pragma once
// Joypad presses on a time line of emulated seconds, written as an input record
// file (through the input_records tool) for the game's end-to-end tests.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

constexpr double kCyclesPerSecond = 4194304.0;

class InputScript {
 public:
  /// Holds `buttons` ("A", "B", "Select", "Start", "Up", "Down", "Left",
  /// "Right", joined with '+') from `seconds` for `hold` seconds.
  InputScript& press(double seconds, std::string_view buttons, double hold = 0.05);
  /// `times` presses, one every `every` seconds.
  InputScript& repeat(double seconds, std::string_view buttons, int times, double every = 0.15);
  /// Writes `dir`/`name` and returns its path; fails the test when the tool does.
  std::string write(const std::string& dir, const std::string& name) const;

 private:
  struct Change {
    double seconds;
    unsigned action;
    unsigned direction;
  };
  std::vector<Change> changes_;
};

/// Title, menu, POWER OFF: the way every scripted run of the game ends.
InputScript& power_off(InputScript& script, double title_seconds);

/// The developer runner beside the emulator.
std::string dev_runner_path();

}  // namespace test_support
