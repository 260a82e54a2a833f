#pragma once
// Writing the battery save so that no setup a user has loses it.
//
// The normal road replaces the file whole, so that a crash mid-save leaves
// the old save or the new one, never a mix:
//
//   RESOLVE  follow symbolic links to the real file; the links stay links
//   OPEN     open that file for writing: a save the user may not write is
//            an error here and stays as it was; only a regular file goes on
//   COPY     write a temporary file with a unique name beside it, with the
//            save's mode and owner, and fsync it
//   RENAME   rename it over the save and fsync the directory
//
// Where the second copy cannot be made (a read-only directory, no room on
// the disk for it, an owner we cannot give it, a file that cannot be
// renamed over) or must not be (the save has other hard links, which a
// rename would leave holding the old data), the save is written IN PLACE
// through the handle from OPEN: room is reserved first, so a full disk or a
// file-size limit fails before a byte of the old save is touched. A file
// that can be made again (a state) is never written in place: a kill in the
// middle would tear it, so it fails there instead and the old one stays.
//
// The copy is named "TARGET.partial-XXXXXX" and locked (flock) from its
// creation to its rename. A kill leaves it behind; the next successful save
// of the same target removes such copies that nobody holds locked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace desktop {

struct SaveOutcome {
  /// The system's error text when the save was not written.
  std::optional<std::string> error;
  /// Why the save was written in place instead of replaced whole.
  std::optional<std::string> in_place_reason;
};

/// Whether a file that cannot be replaced whole is written in place.
enum class Replacement { WholeOrInPlace, WholeOnly };

/// Writes `data` as the whole contents of the file at `path`.
SaveOutcome write_save_file(const std::string& path, std::span<const std::uint8_t> data,
                            Replacement replacement = Replacement::WholeOrInPlace);

/// Opens `path` for reading without blocking on a FIFO or a device; the
/// descriptor, or the error text when it is missing or not a regular file.
struct OpenedSave {
  int fd = -1;
  std::optional<std::string> error;
};
OpenedSave open_save_for_reading(const std::string& path);

}  // namespace desktop
