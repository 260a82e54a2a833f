/*
 * Measures how far a linked game reaches into each 16 KiB ROM bank and into work RAM, from the
 * text of a linker map. areas() picks out the relocatable area lines. memory_use() keeps the
 * highest end address per bank, so a gap between two areas counts as used. overflows() turns each
 * AreaUse past its limit into a message.
 */
#include "memory_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace cartridge_pack {
namespace {

constexpr unsigned kBankBytes = 0x4000;
constexpr unsigned kRamStart = 0xC000;
constexpr unsigned kRamEnd = 0xE000;

struct Area {
  std::string name;
  unsigned address;
  unsigned size;
};

/// Lines like "_CODE_3   00034000    00000A59 =  2649. bytes (REL,CON)".
std::vector<Area> areas(std::string_view text) {
  std::vector<Area> found;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() != '_' || line.find("bytes (") == std::string::npos) continue;
    std::istringstream fields(line);
    Area area;
    std::string address;
    std::string size;
    fields >> area.name >> address >> size;
    // Areas marked ABS are left out of the count.
    if (line.find("ABS") != std::string::npos) continue;
    area.address = static_cast<unsigned>(std::stoul(address, nullptr, 16));
    area.size = static_cast<unsigned>(std::stoul(size, nullptr, 16));
    found.push_back(area);
  }
  return found;
}

}  // namespace

std::vector<AreaUse> memory_use(std::string_view map_text, unsigned stack_bytes) {
  std::map<int, unsigned> end_of;  // highest end address seen per bank
  for (const Area& area : areas(map_text)) {
    if (area.size == 0) continue;
    const unsigned local = area.address & 0xFFFF;
    // The bank is the address's upper half, so 0x00034000 is bank 3 at local 0x4000. Anything at
    // local 0xC000 or above is work RAM, filed under -1 whatever its upper half.
    const int bank = local >= kRamStart ? -1 : static_cast<int>(area.address >> 16);
    end_of[bank] = std::max(end_of[bank], local + area.size);
  }
  std::vector<AreaUse> use;
  for (const auto& [bank, end] : end_of) {
    if (bank < 0) {
      use.push_back({bank, end - kRamStart, kRamEnd - stack_bytes - kRamStart});
    } else if (bank == 0) {
      use.push_back({bank, end, kBankBytes});
    } else {
      // Switchable banks start at local 0x4000, so _CODE_3 ending at 0x4A59 uses 0xA59 = 2649
      // bytes.
      use.push_back({bank, end - kBankBytes, kBankBytes});
    }
  }
  return use;
}

std::vector<std::string> overflows(const std::vector<AreaUse>& use) {
  std::vector<std::string> lines;
  for (const AreaUse& area : use) {
    if (area.used <= area.limit) continue;
    const std::string what = area.bank < 0 ? std::string("work RAM") : fmt::format("bank {}", area.bank);
    lines.push_back(fmt::format("{} is {} bytes over", what, area.used - area.limit));
  }
  return lines;
}

}  // namespace cartridge_pack
