#include "desktop/input/gamepad_recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

FileDescriptor create_record_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    logs::stop(fmt::format("Couldn't create gamepad record file: {}", error_text(errno)));
  }
  return FileDescriptor(fd);
}

bool write_piece(int fd, std::span<const std::uint8_t> bytes, logs::RepeatedError& failures) {
  const int error = write_all(fd, bytes);
  if (error == 0) return true;
  failures.report(fmt::format("Failed to write to record file: {}", error_text(error)));
  return false;
}

// A partial record would shift every later record out of step, so the file is
// cut back to its last whole record. Files that can't be cut (pipes, devices)
// stay as they are.
void cut_back(int fd, off_t whole_records_end) {
  if (::ftruncate(fd, whole_records_end) != 0) return;
  ::lseek(fd, whole_records_end, SEEK_SET);
}

}  // namespace

GamepadRecorder::GamepadRecorder(std::unique_ptr<io::Input> inner_source, const std::string& path)
    : inner(std::move(inner_source)), file(create_record_file(path)) {}

void GamepadRecorder::write_record(io::u128 cycles, std::uint8_t action, std::uint8_t direction) {
  // One write a record, so a full disk reports each lost record once.
  std::array<std::uint8_t, kRecordBytes> record{};
  const StampBytes stamp = encode_stamp(cycles);
  std::copy(stamp.begin(), stamp.end(), record.begin());
  record[kStampBytes] = action;
  record[kStampBytes + 1] = direction;
  if (write_piece(file.fd, record, write_failures)) {
    whole_records_end += static_cast<off_t>(kRecordBytes);
    return;
  }
  cut_back(file.fd, whole_records_end);
}

std::optional<io::u128> GamepadRecorder::update_events(io::u128 cycles) {
  const std::optional<io::u128> next_event = inner->update_events(cycles);
  const std::uint8_t action = inner->get_action_gamepad_reg();
  const std::uint8_t direction = inner->get_direction_gamepad_reg();
  if (action != last_action || direction != last_direction) {
    logs::log(logs::LogLevel::Debug, "input update on cycle {} ! 0x{:02x} 0x{:02x}", cycles,
              action, direction);
    write_record(cycles, action, direction);
  }
  last_action = action;
  last_direction = direction;
  return next_event;
}

}  // namespace desktop
