// Input record files of any shape, read the two ways the program reads them:
// the replay during a run and the decoder behind the record tool. Both must
// agree on every whole record; a file cut inside a record's two bytes is the
// one stop the replay may make.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/input/gamepad_replay.hpp"
#include "desktop/input/record_format.hpp"
#include "fuzz_support.hpp"
#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace {

/// Polls the replay the way the driver does, with a cycle count that only
/// grows, and checks each applied record against the decoder's.
void replay_all(const std::string& path, const desktop::DecodedRecords& decoded,
                std::size_t file_size) {
  std::size_t applied = 0;
  bool stopped = false;
  try {
    desktop::GamepadReplay replay(path);
    io::u128 cycles = 0;
    while (replay.next_cycle) {
      FUZZ_CHECK(applied < decoded.records.size() || decoded.trailing_bytes >= desktop::kStampBytes);
      // One poll short of the stamp changes nothing; the poll on it applies one record.
      if (*replay.next_cycle > cycles) {
        cycles = *replay.next_cycle - 1;
        FUZZ_CHECK(replay.update_events(cycles) == replay.next_cycle);
        cycles += 1;
      }
      replay.update_events(cycles);
      const auto& expected = decoded.records.at(applied);
      FUZZ_CHECK(replay.get_action_gamepad_reg() == expected.action);
      FUZZ_CHECK(replay.get_direction_gamepad_reg() == expected.direction);
      ++applied;
    }
  } catch (const logs::Stop&) {
    stopped = true;
  }
  // A stop only for a whole stamp without its two bytes (16 or 17 trailing bytes).
  const bool cut_record = decoded.trailing_bytes >= desktop::kStampBytes;
  FUZZ_CHECK(stopped == cut_record);
  FUZZ_CHECK(applied == decoded.records.size());
  FUZZ_CHECK(decoded.records.size() * desktop::kRecordBytes + decoded.trailing_bytes == file_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const desktop::DecodedRecords decoded = desktop::decode_records(bytes);
  FUZZ_CHECK(desktop::encode_records(decoded.records) ==
             std::vector<std::uint8_t>(data, data + (size - decoded.trailing_bytes)));
  const fuzz::MemoryFile file(bytes);
  replay_all(file.path(), decoded, size);
  return 0;
}
