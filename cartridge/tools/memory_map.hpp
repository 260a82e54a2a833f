#pragma once
// Checks the linker's map of the game: every bank within its 16 KiB and the
// static data clear of the stack.

#include <string>
#include <string_view>
#include <vector>

namespace cartridge_pack {

struct AreaUse {
  int bank;        // 0-7 for ROM, -1 for work RAM
  unsigned used;   // bytes
  unsigned limit;  // bytes available
};

/// Use per ROM bank and of work RAM, from the text of a linker map.
std::vector<AreaUse> memory_use(std::string_view map_text, unsigned stack_bytes);

/// "bank 3 is 120 bytes over" lines, empty when everything fits.
std::vector<std::string> overflows(const std::vector<AreaUse>& use);

}  // namespace cartridge_pack
