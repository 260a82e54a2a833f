#pragma once
// The user's folders as the desktop's base directory rules name them: a
// variable holding an absolute path (a relative one is ignored, as the rules
// ask), else a folder under the home folder.

#include <filesystem>

namespace desktop {

/// `variable`'s folder, else `under_home` inside $HOME; empty when neither
/// is set ("XDG_DATA_HOME", ".local/share" gives ~/.local/share).
std::filesystem::path user_folder(const char* variable, const std::filesystem::path& under_home);

}  // namespace desktop
