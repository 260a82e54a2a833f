#pragma once
// A condition the program does not survive. It travels up to the entry point,
// which prints the message on standard error and exits with status 101.

#include <stdexcept>
#include <string>

namespace logs {

struct Stop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void stop(const std::string& message) { throw Stop(message); }

}  // namespace logs
