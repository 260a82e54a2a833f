/*
 * Plays an input record file back. The constructor reads the first stamp; a poll at or past it
 * reads the record's two bytes into action and direction, then the next stamp. A record cut short
 * inside its two bytes, or any read error, stops the program. A file ending at or inside a stamp
 * ends the replay, and the last bytes stay in force.
 */
#include "desktop/input/gamepad_replay.hpp"

#include <fcntl.h>

#include <cerrno>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

BlockReader open_record_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    logs::stop(fmt::format("Couldn't open gamepad record file: {}", error_text(errno)));
  }
  return BlockReader(FileDescriptor(fd));
}

}  // namespace

GamepadReplay::GamepadReplay(const std::string& path) : file(open_record_file(path)) {
  read_next_stamp();
}

std::optional<io::u128> GamepadReplay::update_events(io::u128 cycles) {
  // Applies a single record even when several stamps are due, so the returned next_cycle may
  // already be at or below cycles.
  if (next_cycle && cycles >= *next_cycle) apply_next_record(cycles);
  return next_cycle;
}

// A record stamped exactly at cycles is left for update_events. Each record applied here logs its
// own stamp as its cycle.
void GamepadReplay::skip_to(io::u128 cycles) {
  while (next_cycle && *next_cycle < cycles) apply_next_record(*next_cycle);
}

void GamepadReplay::apply_next_record(io::u128 cycles) {
  std::uint8_t bytes[2];
  const ReadResult read = file.read_exact(bytes);
  if (read.outcome == ReadOutcome::EndOfFile) {
    logs::stop("Unexpected EOF after cycle but before input: the file ends inside a record");
  }
  if (read.outcome == ReadOutcome::Failed) {
    logs::stop(fmt::format("Unexpected EOF after cycle but before input: {}",
                           error_text(read.error)));
  }
  action = bytes[0];
  direction = bytes[1];
  logs::log(logs::LogLevel::Debug, "input update on cycle {} ! 0x{:02x} 0x{:02x}", cycles,
            action, direction);
  read_next_stamp();
}

// A file that ends inside or right at a stamp simply has no further record.
void GamepadReplay::read_next_stamp() {
  StampBytes stamp;
  const ReadResult read = file.read_exact(stamp);
  if (read.outcome == ReadOutcome::Failed) logs::stop(error_text(read.error));
  // Cleared first, so that a short or empty read leaves the replay exhausted.
  next_cycle.reset();
  if (read.outcome == ReadOutcome::Complete) next_cycle = decode_stamp(stamp);
}

}  // namespace desktop
