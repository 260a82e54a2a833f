#pragma once
// The files a run reads and writes besides the cartridge: the battery save,
// the state file, the record files and, for the developer runner, the image
// files. A record or a state written over one of the others would destroy
// it, so no file may serve two of these purposes.

#include <string>
#include <vector>

#include "desktop/load_save/file_paths.hpp"
#include "main/cli.hpp"
#include "main/run.hpp"

namespace app {

std::string save_path(const RunnerOptions& runner);

/// --state-file, else the file beside the save.
std::string state_path(const Cli& cli, const RunnerOptions& runner);

/// Every file a state must never be written over.
std::vector<desktop::GuardedFile> files_not_for_states(const Cli& cli,
                                                       const RunnerOptions& runner);

/// Before anything is opened: stops the program when the state or record
/// file is also the save, the replay, the recording or an image.
void refuse_shared_files(const Cli& cli, const RunnerOptions& runner);

}  // namespace app
