#pragma once
// Runs the built program (or a tool) as a child process, the way users meet it.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_code = -1;   // -1 when killed by a signal or timed out
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string working_dir;                       // empty: inherit
  std::map<std::string, std::string> env;        // added to the environment
  std::string stdin_data;                        // written to the child's standard input
  std::chrono::milliseconds timeout{60000};
  /// Called with the child's process id once it runs (it leads its own group).
  std::function<void(int)> started;
};

/// Runs `program` with `args`, capturing both output streams.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

/// Runs the built emulator.
ProcessResult run_emulator(const std::vector<std::string>& args, const ProcessOptions& options = {});

/// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

/// Whole contents of a file (empty when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace test_support
