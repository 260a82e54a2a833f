/*
 * Holds the out-of-line parts of StateReader: flags, 128-bit values and floats, the float range
 * checks, the closing check and the byte cursor. Composite reads switch apply on while they read
 * their parts, so the value is assembled in either mode, and store it only when the caller's mode
 * applies and nothing was refused.
 */
#include "state/state_archive.hpp"

#include <fmt/format.h>

namespace state {

void StateReader::field(bool& value) {
  std::uint8_t read = 0;
  // Range 0 to 1, so a flag byte of 2 or more refuses the state instead of silently reading as
  // true.
  bounded<std::uint8_t>(read, 0, 1, "a flag");
  if (!refusal && apply) value = read != 0;
}

void StateReader::field(io::u128& value) {
  std::uint64_t low = 0, high = 0;
  const bool applying = apply;
  apply = true;
  field(low);
  field(high);
  apply = applying;
  if (!refusal && apply) value = static_cast<io::u128>(high) << 64 | low;
}

void StateReader::field(float& value) {
  std::uint32_t raw = 0;
  const bool applying = apply;
  apply = true;
  field(raw);
  apply = applying;
  if (!refusal && apply) value = std::bit_cast<float>(raw);
}

float StateReader::read_float() {
  float read = 0.0f;
  const bool applying = apply;
  apply = true;
  field(read);
  apply = applying;
  return read;
}

void StateReader::bounded(float& value, float low, float high, std::string_view name) {
  const float read = read_float();
  if (refusal) return;
  if (!(read >= low && read <= high)) return refuse(name);
  if (apply) value = read;
}

void StateReader::either(float& value, float first, float second, std::string_view name) {
  const float read = read_float();
  if (refusal) return;
  if (read != first && read != second) return refuse(name);
  if (apply) value = read;
}

std::optional<std::string> StateReader::finish() const {
  if (refusal) return refusal;
  if (at != bytes.size()) {
    return fmt::format("{} bytes follow the last field of the machine", bytes.size() - at);
  }
  return std::nullopt;
}

std::span<const std::uint8_t> StateReader::take(std::size_t count) {
  if (refusal) return {};
  // Compared as a remainder, so a huge count cannot overflow at + count; at never passes
  // bytes.size().
  if (bytes.size() - at < count) {
    refusal = "the machine's fields end early";
    return {};
  }
  const auto taken = bytes.subspan(at, count);
  at += count;
  return taken;
}

void StateReader::refuse(std::string_view name) {
  // Only the first refusal is kept, so the message names the earliest bad field.
  if (!refusal) refusal = fmt::format("{} is out of range", name);
}

}  // namespace state
