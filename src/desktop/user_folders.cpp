/*
 * Resolves one user folder: the variable's value when it is an absolute path, else the given path
 * under a non-empty $HOME, else an empty path.
 */
#include "desktop/user_folders.hpp"

#include <cstdlib>

namespace desktop {

std::filesystem::path user_folder(const char* variable, const std::filesystem::path& under_home) {
  if (const char* set = std::getenv(variable); set && set[0] == '/') return set;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return std::filesystem::path(home) / under_home;
  }
  return {};
}

}  // namespace desktop
