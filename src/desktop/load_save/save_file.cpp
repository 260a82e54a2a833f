#include "desktop/load_save/save_file.hpp"

#include "desktop/load_save/file_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace desktop {
namespace {

constexpr int kTemporaryNameTries = 100;
constexpr std::size_t kTemporarySuffixLength = 6;
/// Between the target's name and the random suffix of its copy.
constexpr const char* kCopyMark = ".partial-";

std::string error_text(int error) { return std::strerror(error); }

SaveOutcome failed(int error) { return {error_text(error), std::nullopt}; }

/// What a save that is not a regular file is reported as.
std::string not_regular_text(mode_t mode) {
  return S_ISDIR(mode) ? error_text(EISDIR) : "Not a regular file";
}

/// Closes the descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  /// Closes now: after writing, close's own error counts.
  int close_now() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

/// The file the save really is: symbolic links followed to their end, which
/// may not exist yet. `info` is its lstat when it exists.
struct RealFile {
  std::string path;
  bool exists = false;
  struct stat info {};
  int error = 0;
};

RealFile resolve_links(std::string path) {
  RealFile real;
  real.error = follow_links(path);
  real.path = std::move(path);
  if (real.error) return real;
  if (::lstat(real.path.c_str(), &real.info) != 0) {
    if (errno != ENOENT) real.error = errno;
    return real;
  }
  real.exists = true;
  return real;
}

void fill_random(std::uint8_t* bytes, std::size_t count) {
  if (::getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count)) return;
  // Unpredictable enough for a name that O_EXCL guards anyway.
  auto mix = static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             static_cast<std::uint64_t>(::getpid()) << 32;
  for (std::size_t i = 0; i < count; ++i) {
    mix = mix * 6364136223846793005u + 1442695040888963407u;
    bytes[i] = static_cast<std::uint8_t>(mix >> 56);
  }
}

/// Whether the copy at `name` is still the file `fd` holds.
bool still_named(int fd, const std::string& name) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

/// Creates "TARGET.partial-XXXXXX" with a fresh random suffix and locks it.
/// O_EXCL makes the name ours alone: a link planted at it is never followed,
/// and two copies of the program saving in one folder never share a file.
/// The lock tells another save's clean-up that this copy is in use; a
/// clean-up that took the name between creation and lock makes us try
/// another. -1 with errno on failure.
int open_unique_temporary(const std::string& target, mode_t mode, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::uint8_t random[kTemporarySuffixLength];
    fill_random(random, sizeof random);
    name = target + kCopyMark;
    for (const std::uint8_t byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 || still_named(fd, name)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool is_copy_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

/// Removes a copy a killed save left: a plain file of ours with one name,
/// which no save holds locked.
void remove_if_abandoned(const std::string& path) {
  Descriptor copy(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (copy.fd < 0) return;
  struct stat info {};
  if (::fstat(copy.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_uid != ::geteuid()) {
    return;
  }
  if (::flock(copy.fd, LOCK_EX | LOCK_NB) != 0) return;
  if (still_named(copy.fd, path)) ::unlink(path.c_str());
}

/// After a save of `target`: the copies that earlier, killed saves of it left.
void remove_abandoned_copies(const std::string& target) {
  const std::string folder = directory_of(target);
  const std::size_t slash = target.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + kCopyMark;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_copy_name(entry->d_name, prefix)) remove_if_abandoned(folder + "/" + entry->d_name);
  }
  ::closedir(listing);
}

bool write_all_at(int fd, std::span<const std::uint8_t> data, off_t start) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                               start + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}


bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT; }

/// Why the whole-file road stopped, and whether writing in place may follow.
struct Failure {
  int error;
  bool may_write_in_place;
  const char* why;
};

/// Gives the copy the save's mode and owner; a rename must not change who may read it.
std::optional<Failure> match_attributes(int fd, const struct stat& save) {
  struct stat copy {};
  if (::fstat(fd, &copy) != 0) return Failure{errno, true, "cannot read the copy's owner"};
  if ((copy.st_uid != save.st_uid || copy.st_gid != save.st_gid) &&
      ::fchown(fd, save.st_uid, save.st_gid) != 0) {
    return Failure{errno, true, "cannot give the copy the save's owner"};
  }
  if (::fchmod(fd, save.st_mode & 07777) != 0) {
    return Failure{errno, true, "cannot give the copy the save's mode"};
  }
  return std::nullopt;
}

/// Writes a temporary copy beside `target` and renames it over; `save` is
/// the existing file's lstat, or null for a first save.
std::optional<Failure> replace_whole(const std::string& target, const struct stat* save,
                                     std::span<const std::uint8_t> data) {
  std::string temporary;
  // A first save gets the mode a plain create would give; a copy starts
  // private and takes the save's mode below.
  Descriptor copy(open_unique_temporary(target, save ? 0600 : 0666, temporary));
  if (copy.fd < 0) return Failure{errno, true, "no temporary file beside it"};
  // Holds the copy's lock past the close below, until it has its new name.
  const Descriptor lock(::fcntl(copy.fd, F_DUPFD_CLOEXEC, 0));
  std::optional<Failure> failure;
  if (save) failure = match_attributes(copy.fd, *save);
  if (!failure && (!write_all_at(copy.fd, data, 0) || ::fsync(copy.fd) != 0 ||
                   copy.close_now() != 0)) {
    failure = Failure{errno, out_of_room(errno), "no room for a second copy"};
  }
  if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) {
    failure = Failure{errno, true, "cannot rename over it"};
  }
  if (failure) {
    ::unlink(temporary.c_str());
    return failure;
  }
  sync_directory_of(target);
  remove_abandoned_copies(target);
  return std::nullopt;
}

/// Makes sure the whole save fits before the old one is overwritten: 0, or
/// the error writing would have met halfway.
int reserve_room(int fd, std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < size) {
    return EFBIG;
  }
  if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return 0;
  // A file system without fallocate is written unreserved.
  return out_of_room(errno) ? errno : 0;
}

SaveOutcome write_in_place(Descriptor& save, std::span<const std::uint8_t> data,
                           std::string reason) {
  if (const int error = reserve_room(save.fd, data.size())) return failed(error);
  if (!write_all_at(save.fd, data, 0) ||
      ::ftruncate(save.fd, static_cast<off_t>(data.size())) != 0 || ::fsync(save.fd) != 0 ||
      save.close_now() != 0) {
    return failed(errno);
  }
  return {std::nullopt, std::move(reason)};
}

}  // namespace

SaveOutcome write_save_file(const std::string& path, std::span<const std::uint8_t> data,
                            Replacement replacement) {
  const bool whole_only = replacement == Replacement::WholeOnly;
  const RealFile real = resolve_links(path);
  if (real.error) return failed(real.error);
  if (!real.exists) {
    const auto failure = replace_whole(real.path, nullptr, data);
    return failure ? failed(failure->error) : SaveOutcome{};
  }
  // A FIFO or a device is never opened: opening one for writing may block.
  if (!S_ISREG(real.info.st_mode)) return {not_regular_text(real.info.st_mode), std::nullopt};
  // Opened first so that a save the user may not write fails here, untouched.
  Descriptor save(
      ::open(real.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (save.fd < 0) return failed(errno);
  struct stat info {};
  if (::fstat(save.fd, &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return {not_regular_text(info.st_mode), std::nullopt};
  if (info.st_nlink > 1) {
    if (whole_only) {
      return {"it has other hard links, which a whole new file would leave holding the old one",
              std::nullopt};
    }
    return write_in_place(save, data, "it has other hard links");
  }
  const auto failure = replace_whole(real.path, &info, data);
  if (!failure) return {};
  const std::string why = std::string(failure->why) + ": " + error_text(failure->error);
  if (whole_only) return {why, std::nullopt};
  if (!failure->may_write_in_place) return failed(failure->error);
  return write_in_place(save, data, why);
}

OpenedSave open_save_for_reading(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {-1, error_text(errno)};
  if (!S_ISREG(info.st_mode)) return {-1, not_regular_text(info.st_mode)};
  // Non-blocking in case a FIFO took the file's place since the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {-1, error_text(errno)};
  std::optional<std::string> error;
  if (::fstat(fd, &info) != 0) {
    error = error_text(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = not_regular_text(info.st_mode);
  }
  if (error) {
    ::close(fd);
    return {-1, error};
  }
  return {fd, std::nullopt};
}

}  // namespace desktop
