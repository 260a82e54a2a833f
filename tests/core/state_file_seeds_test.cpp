// The state-file fuzz target's seeds, run as the fuzzer runs them: every one
// is refused by name and changes nothing, or is taken whole and then sounds
// within range.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../fuzz/state_file_check.hpp"
#include "logs/logs.hpp"

namespace {

TEST(StateFileSeeds, EachIsRefusedOrTakenWholeAndSoundsWithinRange) {
  logs::reset_log_level_for_tests();
  logs::set_log_level("none");
  const auto folder = std::filesystem::path(SOURCE_DIR) / "fuzz" / "corpus" / "state_file";
  std::map<std::string, bool> taken;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    SCOPED_TRACE(entry.path().filename().string());
    taken[entry.path().filename().string()] = fuzz::check_state_file(bytes);
  }
  ASSERT_GE(taken.size(), 8u);
  EXPECT_TRUE(taken.at("sounding")) << "the unchanged state is refused";
  for (const char* refused : {"empty", "not_a_state", "header_only", "other_version", "bomb"}) {
    EXPECT_FALSE(taken.at(refused)) << refused;
  }
  logs::reset_log_level_for_tests();
}

}  // namespace
