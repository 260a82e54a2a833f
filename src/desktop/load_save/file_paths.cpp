/*
 * Path helpers for replacing files. They derive state and slot names by swapping endings, resolve
 * symbolic links by hand one hop at a time, decide whether two names are one file, and fsync a
 * folder after a rename.
 */
#include "desktop/load_save/file_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <climits>
#include <string_view>

#include <fmt/format.h>

namespace desktop {

namespace {
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
}

std::string directory_of(const std::string& path) {
  // Examples: "a/b.sav" gives "a", "/x" gives "/", and "x" gives ".".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string default_state_path(const std::string& save_path) {
  constexpr std::string_view kSaveEnding = ".sav";
  std::string_view stem = save_path;
  const std::size_t name_start = save_path.rfind('/') == std::string::npos ? 0 : save_path.rfind('/') + 1;
  // The ending is stripped only when the name is longer than ".sav": "game.sav" gives
  // "game.state", but a bare ".sav" gives ".sav.state".
  if (stem.size() > name_start + kSaveEnding.size() && stem.ends_with(kSaveEnding)) {
    stem.remove_suffix(kSaveEnding.size());
  }
  return std::string(stem) + ".state";
}

std::string slot_state_path(const std::string& first_slot, int slot) {
  if (slot <= 1) return first_slot;
  constexpr std::string_view kStateEnding = ".state";
  const std::string number = fmt::format(".{}", slot);
  std::string_view stem = first_slot;
  const std::size_t slash = first_slot.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // A name that is nothing but ".state" keeps it whole, like a hidden file.
  if (stem.size() > name_start + kStateEnding.size() && stem.ends_with(kStateEnding)) {
    stem.remove_suffix(kStateEnding.size());
    // Example: "a/run.state" with slot 3 gives "a/run.3.state".
    return fmt::format("{}{}{}", stem, number, kStateEnding);
  }
  return first_slot + number;
}

int follow_links(std::string& path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    // A missing name ends the walk without an error, and the path now names the file a dangling
    // link points to.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (length == 0) return ENOENT;
    // A target that fills the whole buffer may have been cut short.
    if (static_cast<std::size_t>(length) == target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(length));
    // A relative target is taken from the link's own folder.
    path = target.front() == '/' ? target : directory_of(path) + "/" + target;
  }
  return ELOOP;
}

namespace {

/// Where a name that does not exist yet would be made.
std::filesystem::path place_of(std::string path) {
  // The error from follow_links is ignored; whatever name the walk reached is used.
  follow_links(path);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::filesystem::path(path).lexically_normal();
  // weakly_canonical resolves the part of the path that exists and normalises the rest. Each
  // failure falls back to a lexical form.
  std::filesystem::path place = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : place;
}

}  // namespace

bool same_file(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  const bool first_exists = ::stat(first.c_str(), &a) == 0;
  const bool second_exists = ::stat(second.c_str(), &b) == 0;
  if (first_exists && second_exists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // If one name exists and the other does not, they can never be one file.
  if (first_exists != second_exists) return false;
  return place_of(first) == place_of(second);
}

void sync_directory_of(const std::string& file) {
  // A failure leaves a whole file either way; only the rename's durability is at stake.
  const int dir = ::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace desktop
