/*
 * Works out where a run keeps its battery save and its state file. Before anything is opened, it
 * checks that neither the state file nor the input record file is a file the run must keep intact;
 * any clash ends the program through logs::stop. files_kept is the shared base list, and
 * files_not_for_states extends it with the record file.
 */
#include "main/run_files.hpp"

#include <fmt/format.h>

#include "logs/stop.hpp"

namespace app {
namespace {

/// The files a run keeps apart from what it records: the images it started
/// from, the battery save and the replay.
std::vector<desktop::GuardedFile> files_kept(const Cli& cli, const RunnerOptions& runner) {
  std::vector<desktop::GuardedFile> files = runner.images;
  files.push_back({save_path(runner), "the battery save file"});
  if (cli.replay_input) files.push_back({*cli.replay_input, "the file being replayed"});
  return files;
}

}  // namespace

std::string save_path(const RunnerOptions& runner) { return runner.save_file.value_or(kSaveFile); }

std::string state_path(const Cli& cli, const RunnerOptions& runner) {
  // value_or takes its argument by value, so the default path beside the save is built even when
  // --state-file is given.
  return cli.state_file.value_or(desktop::default_state_path(save_path(runner)));
}

std::vector<desktop::GuardedFile> files_not_for_states(const Cli& cli,
                                                       const RunnerOptions& runner) {
  std::vector<desktop::GuardedFile> files = files_kept(cli, runner);
  if (cli.record_input) files.push_back({*cli.record_input, "the input record file"});
  return files;
}

void refuse_shared_files(const Cli& cli, const RunnerOptions& runner) {
  const std::string state = state_path(cli, runner);
  for (const desktop::GuardedFile& file : files_not_for_states(cli, runner)) {
    if (desktop::same_file(state, file.path)) {
      logs::stop(fmt::format("Couldn't use the state file \"{}\": it is {} ({})", state,
                             file.what, file.path));
    }
  }
  // The record file is checked against files_kept rather than files_not_for_states, which holds
  // the record file itself and would always match.
  if (!cli.record_input) return;
  for (const desktop::GuardedFile& file : files_kept(cli, runner)) {
    if (desktop::same_file(*cli.record_input, file.path)) {
      logs::stop("Couldn't create gamepad record file: it is " + file.what + " (" +
                 *cli.record_input + ")");
    }
  }
}

}  // namespace app
