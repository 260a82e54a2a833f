#pragma once
// The two ends of a machine state's bytes. One list of fields (machine_fields.hpp)
// is walked with either end: StateWriter appends each field little-endian,
// StateReader takes them back in the same order. A reader first walks in
// checking mode, which changes nothing and stops at the first field out of its
// range, so a refused state leaves the machine exactly as it was; only then
// does a second walk apply the fields.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/types.hpp"

namespace state {

struct StateWriter {
  std::vector<std::uint8_t> bytes;

  /// Whether read values are being stored (never: this end only writes).
  bool applying() const { return false; }

  template <std::unsigned_integral T>
  void field(const T& value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  void field(const bool& value) { bytes.push_back(value ? 1 : 0); }
  void field(const io::u128& value) {
    field(static_cast<std::uint64_t>(value));
    field(static_cast<std::uint64_t>(value >> 64));
  }
  void field(const float& value) { field(std::bit_cast<std::uint32_t>(value)); }
  template <std::size_t N>
  void field(const std::array<std::uint8_t, N>& block) {
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  /// A field whose value the machine relies on staying within [low, high].
  template <std::unsigned_integral T>
  void bounded(const T& value, T, T, std::string_view) {
    field(value);
  }
  /// A float the machine relies on being a number within [low, high].
  void bounded(const float& value, float, float, std::string_view) { field(value); }
  /// A float that is one of two values.
  void either(const float& value, float, float, std::string_view) { field(value); }
  /// Bytes below `limit` each.
  template <std::size_t N>
  void levels(const std::array<std::uint8_t, N>& block, std::uint8_t, std::string_view) {
    field(block);
  }
  /// A record that may be absent: a presence byte, then its fields.
  template <class T, class Visit>
  void optional(std::optional<T>& record, Visit visit) {
    field(record.has_value());
    if (record) visit(*record);
  }
};

struct StateReader {
  std::span<const std::uint8_t> bytes;
  /// False: check every field and change nothing.
  bool apply = false;
  std::size_t at = 0;
  /// Why the bytes were refused: the first field that did not fit.
  std::optional<std::string> refusal;

  explicit StateReader(std::span<const std::uint8_t> data, bool store = false)
      : bytes(data), apply(store) {}

  bool applying() const { return apply && !refusal; }

  template <std::unsigned_integral T>
  void field(T& value) {
    const auto raw = take(sizeof(T));
    if (raw.empty()) return;
    T read = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) read = static_cast<T>(read | T(raw[i]) << (8 * i));
    if (apply) value = read;
  }
  void field(bool& value);
  void field(io::u128& value);
  void field(float& value);
  template <std::size_t N>
  void field(std::array<std::uint8_t, N>& block) {
    const auto raw = take(N);
    if (!raw.empty() && apply) std::copy(raw.begin(), raw.end(), block.begin());
  }
  template <std::unsigned_integral T>
  void bounded(T& value, T low, T high, std::string_view name) {
    T read = 0;
    const bool applying = apply;
    apply = true;
    field(read);
    apply = applying;
    if (refusal) return;
    if (read < low || read > high) return refuse(name);
    if (apply) value = read;
  }
  /// NaN is never within range.
  void bounded(float& value, float low, float high, std::string_view name);
  void either(float& value, float first, float second, std::string_view name);
  template <std::size_t N>
  void levels(std::array<std::uint8_t, N>& block, std::uint8_t limit, std::string_view name) {
    const auto raw = take(N);
    if (raw.empty()) return;
    for (std::uint8_t level : raw) {
      if (level >= limit) return refuse(name);
    }
    if (apply) std::copy(raw.begin(), raw.end(), block.begin());
  }
  template <class T, class Visit>
  void optional(std::optional<T>& record, Visit visit) {
    bool present = false;
    const bool applying = apply;
    apply = true;
    field(present);
    apply = applying;
    if (refusal) return;
    if (!apply) {
      T scratch{};
      if (present) visit(scratch);
      return;
    }
    if (!present) {
      record.reset();
      return;
    }
    visit(record.emplace());
  }

  /// After the walk: the refusal, or bytes left over that no field took.
  std::optional<std::string> finish() const;

  /// The next `count` bytes, or nothing (and a refusal) past the end.
  std::span<const std::uint8_t> take(std::size_t count);
  void refuse(std::string_view name);

 private:
  /// The next float, read in either mode so it can be checked before it is stored.
  float read_float();
};

}  // namespace state
