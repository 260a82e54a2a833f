#pragma once
// The game's battery save as the tests read and write it: the layout, a
// reader that takes the newer whole copy, and a sealer for older versions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace saved_game {

constexpr std::size_t kSaveBytes = 32768;

// The save: two copies, at 0 and at 256, each "VELM", version 4, record
// length, the record, a generation count and a Fletcher-16 over the copy
// before it. The record begins with the 43 bytes of a version-1 record, the
// 85 of a version 2, which kept one copy at 0 without the generation, and
// the 90 of a version 3, kept as now.
constexpr int kVersion = 4;
constexpr std::size_t kCopyStride = 256;
constexpr std::size_t kRecordAt = 6;  // in a copy, and in the older versions' one
constexpr std::size_t kRecordBytes = 111;
constexpr std::size_t kRecordV3Bytes = 90;
constexpr std::size_t kGenerationAt = kRecordAt + kRecordBytes;
constexpr std::size_t kChecksumAt = kGenerationAt + 1;
constexpr std::size_t kRecordV1Bytes = 43;
constexpr std::size_t kRecordV2Bytes = 85;
constexpr int kTableEntries = 5;
constexpr std::size_t kEntryBytes = 7;
constexpr std::size_t kTimeAttackAt = 50;  // in the record
constexpr std::size_t kStartLevelsAt = 85;
constexpr std::size_t kLastInitialsAt = 87;
constexpr std::size_t kMorePuzzlesAt = 90;
constexpr std::size_t kRivalsBeatenAt = 94;
constexpr std::size_t kRivalBestAt = 95;  // eight little-endian seconds
constexpr int kRivalSlots = 8;

struct Entry {
  std::string initials;
  std::uint32_t score;
};

struct SavedGame {
  std::string magic;
  int version = 0;
  int length = 0;
  int generation = 0;
  bool checksum_holds = false;
  int whole_copies = 0;
  std::vector<Entry> table;
  int music = 0, effects = 0;
  unsigned games = 0, link_wins = 0, link_losses = 0;
  // Version 2.
  int tune = 0;
  unsigned no_contests = 0;
  unsigned puzzles_cleared = 0;  // one bit a puzzle
  std::vector<Entry> time_attack;
  // Version 3.
  int endless_level = 0, time_attack_level = 0;
  std::string last_initials;
  // Version 4.
  unsigned more_puzzles_cleared = 0;  // puzzles 32 to 63, one bit each
  int rivals_beaten = 0;
  std::vector<unsigned> rival_best_seconds;
};

inline unsigned byte_at(const std::string& data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

inline unsigned little_endian(const std::string& data, std::size_t at, int bytes) {
  unsigned value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | byte_at(data, at + static_cast<std::size_t>(i));
  return value;
}

/// Fletcher-16 over `length` bytes from `from`: first sum, then second sum.
inline std::pair<unsigned, unsigned> fletcher16(const std::string& data, std::size_t length, std::size_t from = 0) {
  unsigned first = 0, second = 0;
  for (std::size_t i = from; i < from + length; ++i) {
    first = (first + byte_at(data, i)) % 255;
    second = (second + first) % 255;
  }
  return {first, second};
}

inline std::vector<Entry> read_table(const std::string& data, std::size_t at) {
  std::vector<Entry> table;
  for (int i = 0; i < kTableEntries; ++i, at += kEntryBytes) {
    table.push_back({data.substr(at, 3), little_endian(data, at + 3, 4)});
  }
  return table;
}

inline bool copy_whole(const std::string& data, std::size_t copy) {
  const std::size_t at = copy * kCopyStride;
  const std::size_t checksum_at = at + kChecksumAt;
  const auto [first, second] = fletcher16(data, kChecksumAt, at);
  return data.substr(at, 4) == "VELM" && byte_at(data, at + 4) == kVersion &&
         byte_at(data, at + 5) == kRecordBytes && byte_at(data, checksum_at) == first &&
         byte_at(data, checksum_at + 1) == second;
}

/// The newer whole copy (the first when neither is whole, to show what is there).
inline SavedGame read_save(const std::string& path) {
  const std::string data = test_support::read_file(path);
  SavedGame save;
  if (data.size() != kSaveBytes) return save;
  const bool whole[2] = {copy_whole(data, 0), copy_whole(data, 1)};
  save.whole_copies = whole[0] + whole[1];
  std::size_t copy = whole[0] ? 0 : whole[1] ? 1 : 0;
  if (whole[0] && whole[1]) {
    const auto ahead =
        static_cast<std::int8_t>(byte_at(data, kCopyStride + kGenerationAt) - byte_at(data, kGenerationAt));
    copy = ahead > 0 ? 1 : 0;
  }
  const std::size_t at = copy * kCopyStride;
  save.magic = data.substr(at, 4);
  save.version = static_cast<int>(byte_at(data, at + 4));
  save.length = static_cast<int>(byte_at(data, at + 5));
  save.generation = static_cast<int>(byte_at(data, at + kGenerationAt));
  save.checksum_holds = whole[copy];
  const std::size_t record = at + kRecordAt;
  save.table = read_table(data, record);
  const std::size_t after_table = record + kTableEntries * kEntryBytes;
  save.music = static_cast<int>(byte_at(data, after_table));
  save.effects = static_cast<int>(byte_at(data, after_table + 1));
  save.games = little_endian(data, after_table + 2, 2);
  save.link_wins = little_endian(data, after_table + 4, 2);
  save.link_losses = little_endian(data, after_table + 6, 2);
  save.tune = static_cast<int>(byte_at(data, after_table + 8));
  save.no_contests = little_endian(data, after_table + 9, 2);
  save.puzzles_cleared = little_endian(data, after_table + 11, 4);
  save.time_attack = read_table(data, record + kTimeAttackAt);
  save.endless_level = static_cast<int>(byte_at(data, record + kStartLevelsAt));
  save.time_attack_level = static_cast<int>(byte_at(data, record + kStartLevelsAt + 1));
  save.last_initials = data.substr(record + kLastInitialsAt, 3);
  save.more_puzzles_cleared = little_endian(data, record + kMorePuzzlesAt, 4);
  save.rivals_beaten = static_cast<int>(byte_at(data, record + kRivalsBeatenAt));
  for (int rival = 0; rival < kRivalSlots; ++rival) {
    save.rival_best_seconds.push_back(little_endian(data, record + kRivalBestAt + 2 * static_cast<std::size_t>(rival), 2));
  }
  return save;
}

/// A 32 KiB save file holding `record` as the given version, checksum and all.
inline std::string sealed_save(int version, const std::string& record) {
  std::string data = "VELM";
  data += static_cast<char>(version);
  data += static_cast<char>(record.size());
  data += record;
  const auto [first, second] = fletcher16(data, data.size());
  data += static_cast<char>(first);
  data += static_cast<char>(second);
  data.resize(kSaveBytes, '\0');
  return data;
}

}  // namespace saved_game
