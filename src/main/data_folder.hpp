#pragma once
// Where a run started from the desktop menu keeps its files. A launcher
// starts programs in the home folder (or in /), where the save, the states
// and the screenshots have no business; the desktop entry starts the program
// with --from-desktop (an option the help does not list), and those runs work
// in $XDG_DATA_HOME/vellumar (~/.local/share/vellumar), made when missing. A
// run from a terminal keeps its working folder.

#include <filesystem>
#include <optional>
#include <string>

namespace app {

/// $XDG_DATA_HOME/vellumar, else ~/.local/share/vellumar; empty when neither
/// variable helps.
std::filesystem::path data_folder();

/// Into the data folder, made when missing, logged. A folder that cannot be
/// made or entered is logged as an error, the run stays where it was
/// started, and the line for the window is returned.
std::optional<std::string> enter_data_folder();

}  // namespace app
