#pragma once
// A joypad replay held in memory, with the rules of a record file: at most
// one record per poll, once the count has reached its stamp; each poll
// returns the stamp still to come.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "io/interfaces.hpp"

namespace test_support {

struct MemoryReplay final : io::Input {
  struct Record {
    io::u128 cycle;
    std::uint8_t action;
    std::uint8_t direction;
  };
  std::vector<Record> records;
  std::size_t next = 0;
  std::uint8_t action = 0x0F;
  std::uint8_t direction = 0x0F;
  /// The count at every poll, in order.
  std::vector<io::u128> polled_at;

  explicit MemoryReplay(std::vector<Record> recorded) : records(std::move(recorded)) {}

  /// True once every record has been taken.
  bool done() const { return next == records.size(); }

  std::optional<io::u128> update_events(io::u128 cycles) override {
    polled_at.push_back(cycles);
    if (!done() && cycles >= records[next].cycle) {
      action = records[next].action;
      direction = records[next].direction;
      ++next;
    }
    if (done()) return std::nullopt;
    return records[next].cycle;
  }
  std::uint8_t get_action_gamepad_reg() override { return action; }
  std::uint8_t get_direction_gamepad_reg() override { return direction; }
  bool save_state() override { return false; }
};

}  // namespace test_support
