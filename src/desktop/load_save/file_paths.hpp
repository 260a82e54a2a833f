#pragma once
// Path steps shared by every writer that replaces a file whole: find the file
// a name really is, and make a rename beside it last.

#include <string>

namespace desktop {

/// A file the program reads or records, which no state may be written over.
struct GuardedFile {
  std::string path;
  /// What it is, to follow "it is": "the battery save file".
  std::string what;
};

/// Whether two names are one file: the same device and inode when both
/// exist (so links and other spellings are caught), else the same place once
/// symbolic links are followed.
bool same_file(const std::string& first, const std::string& second);

/// The folder part of `path`: "." for a bare name, "/" for a root entry.
std::string directory_of(const std::string& path);

/// Follows the symbolic links from `path` to the name they end at, which
/// may not exist yet (a link to a file still to be made). 0 or an errno value.
int follow_links(std::string& path);

/// The state file that goes with a save when none is named: the save's path
/// with ".state" in place of a ".sav" ending, or added after any other name
/// ("vellumar.sav" -> "vellumar.state").
std::string default_state_path(const std::string& save_path);

/// The file of state slot `slot` (1 to 9) when slot 1 is `first_slot`: slot 1
/// is that file itself; the others add ".N" before a ".state" ending, or after
/// any other name ("vellumar.state" -> "vellumar.2.state", "run" -> "run.2").
std::string slot_state_path(const std::string& first_slot, int slot);

/// Syncs the folder `file` is in, so a rename there survives a power cut.
void sync_directory_of(const std::string& file);

}  // namespace desktop
