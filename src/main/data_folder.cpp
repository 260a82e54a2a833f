/*
 * Finds the data folder and moves the process's working folder into it, making the folder when
 * missing. On any failure the run keeps the folder it started in, logs the reason, and returns a
 * short line for the window.
 */
#include "main/data_folder.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "desktop/user_folders.hpp"
#include "logs/logs.hpp"

namespace app {

std::filesystem::path data_folder() {
  const std::filesystem::path data = desktop::user_folder("XDG_DATA_HOME", ".local/share");
  // An empty base stays empty, so callers can tell that no folder was found instead of getting a
  // relative "vellumar".
  return data.empty() ? data : data / "vellumar";
}

std::optional<std::string> enter_data_folder() {
  const std::filesystem::path folder = data_folder();
  std::error_code error;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (!error) std::filesystem::current_path(folder, error);
    if (!error) {
      logs::log(logs::LogLevel::Infos, "Keeping the game's files in \"{}\"", folder.string());
      return std::nullopt;
    }
  }
  const std::string why =
      folder.empty() ? "neither XDG_DATA_HOME nor HOME is set" : error.message();
  std::error_code unknown;
  logs::elog(logs::LogLevel::Error,
             "Couldn't keep the game's files in \"{}\" ({}); they stay in \"{}\"",
             folder.string(), why, std::filesystem::current_path(unknown).string());
  return fmt::format("Files kept where started: {}", why);
}

}  // namespace app
