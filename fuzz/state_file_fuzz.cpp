// State files of any shape: refused by name, or taken whole and run within
// range (state_file_check.hpp).

#include <cstddef>
#include <cstdint>
#include <span>

#include "logs/logs.hpp"
#include "state_file_check.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs::set_log_level("none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_state_file(std::span(data, size));
  return 0;
}
