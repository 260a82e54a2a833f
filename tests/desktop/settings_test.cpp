// The settings file: what each good or bad file gives, and what it says.

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/settings.hpp"

namespace desktop {
namespace {

// Copies the key scancodes bound to one action; the table is indexed by the action's integer
// value.
std::vector<int> keys_of(const Settings& settings, BoundAction action) {
  return settings.keys[static_cast<std::size_t>(action)];
}

// The same lookup for pad buttons.
std::vector<int> buttons_of(const Settings& settings, BoundAction action) {
  return settings.buttons[static_cast<std::size_t>(action)];
}

// One settings text, parsed as if it came from "f.toml", together with the messages and values it
// must give.
struct FileCase {
  const char* name;
  const char* text;
  /// Each expected message, in order, after "f.toml:".
  std::vector<std::string> messages;
  /// Checks on the values used.
  void (*check)(const Settings&);
};

// Each case runs through GivesItsValuesAndMessages; a null check means that only the messages are
// compared.
const FileCase kCases[] = {
    {"empty file is the defaults", "", {},
     [](const Settings& s) {
       // The defaults: volume 100, scale 4, pausing when away, 30 rewind seconds and the green
       // palette.
       EXPECT_EQ(s.volume, 100);
       EXPECT_EQ(s.scale, 4);
       EXPECT_TRUE(s.pause_when_away);
       EXPECT_EQ(s.rewind_seconds, 30);
       EXPECT_EQ(s.palette, "green");
       // The defaults bind two keys to A and to B.
       EXPECT_EQ(keys_of(s, BoundAction::A), (std::vector<int>{SDL_SCANCODE_A, SDL_SCANCODE_Z}));
       EXPECT_EQ(keys_of(s, BoundAction::B), (std::vector<int>{SDL_SCANCODE_B, SDL_SCANCODE_X}));
       EXPECT_EQ(keys_of(s, BoundAction::Mute), std::vector<int>{SDL_SCANCODE_M});
     }},
    {"every value good",
     "volume = 35\npalette = \"amber\"\nscale = 8\npause_when_away = false\n"
     "rewind_seconds = 10\n[keys]\na = [\"J\", \"Space\"]\nstart = \"Return\"\n",
     {},
     [](const Settings& s) {
       EXPECT_EQ(s.volume, 35);
       EXPECT_EQ(s.palette, "amber");
       // The palettes are listed as green, grey, amber, ice, as the palette message below spells
       // out, so index 2 is amber.
       EXPECT_EQ(s.palette_shades(), palettes()[2].shades);
       EXPECT_EQ(s.scale, 8);
       EXPECT_FALSE(s.pause_when_away);
       EXPECT_EQ(s.rewind_seconds, 10);
       EXPECT_EQ(keys_of(s, BoundAction::A),
                 (std::vector<int>{SDL_SCANCODE_J, SDL_SCANCODE_SPACE}));
       EXPECT_EQ(keys_of(s, BoundAction::Start), std::vector<int>{SDL_SCANCODE_RETURN});
       // What the file leaves out keeps its default keys.
       EXPECT_EQ(keys_of(s, BoundAction::B), (std::vector<int>{SDL_SCANCODE_B, SDL_SCANCODE_X}));
     }},
    {"unknown keys are named and skipped, the rest still read",
     "volum = 20\nscale = 2\n[keys]\njump = \"Space\"\n[sound]\nvolume = 3\n",
     {"1: unknown key \"volum\" (ignored)", "4: unknown key \"keys.jump\" (ignored)",
      "5: unknown key \"sound\" (ignored)"},
     [](const Settings& s) {
       // The misspelled "volum" is skipped, so volume stays 100. The [sound] table is named once
       // as a single unknown key, and its volume = 3 is never read.
       EXPECT_EQ(s.volume, 100);
       EXPECT_EQ(s.scale, 2);
     }},
    {"wrong types keep the defaults",
     "volume = \"loud\"\nscale = 2.5\npause_when_away = 1\npalette = 3\n[keys]\na = [5]\n",
     {"1: \"volume\" must be a whole number; using 100",
      "2: \"scale\" must be a whole number; using 4",
      "3: \"pause_when_away\" must be true or false; using true",
      "4: \"palette\" must be one of green, grey, amber, ice; using green",
      "6: \"keys.a\" takes key names in quotes, like \"Z\""},
     [](const Settings& s) {
       // Each value of the wrong type falls back to its default, with one message naming that
       // default.
       EXPECT_EQ(s.volume, 100);
       EXPECT_EQ(s.scale, 4);
       EXPECT_TRUE(s.pause_when_away);
       EXPECT_EQ(s.palette, "green");
       // The file named A's keys, none of them usable: A has none.
       EXPECT_TRUE(keys_of(s, BoundAction::A).empty());
     }},
    {"out of range values keep the defaults",
     "volume = 101\nscale = 0\nrewind_seconds = 61\npalette = \"pink\"\n",
     {"1: \"volume\" must be 0 to 100, not 101; using 100",
      "2: \"scale\" must be 1 to 8, not 0; using 4",
      "3: \"rewind_seconds\" must be 1 to 60, not 61; using 30",
      "4: \"palette\" must be one of green, grey, amber, ice; using green"},
     nullptr},
    {"limits are allowed", "volume = 0\nscale = 1\nrewind_seconds = 60\n", {},
     [](const Settings& s) {
       // Both ends of each range are accepted: volume 0, scale 1 and rewind 60.
       EXPECT_EQ(s.volume, 0);
       EXPECT_EQ(s.scale, 1);
       EXPECT_EQ(s.rewind_seconds, 60);
     }},
    {"a key bound twice stays with the action higher up",
     "[keys]\nb = [\"Z\", \"K\"]\na = [\"Q\", \"Z\"]\n",
     {"3: key \"Z\" is already bound to \"b\"; not bound to \"a\""},
     [](const Settings& s) {
       // B, on the line above, keeps Z; A loses only the clashing Z and keeps Q.
       EXPECT_EQ(keys_of(s, BoundAction::B), (std::vector<int>{SDL_SCANCODE_Z, SDL_SCANCODE_K}));
       EXPECT_EQ(keys_of(s, BoundAction::A), std::vector<int>{SDL_SCANCODE_Q});
     }},
    {"a setting given twice is a syntax error", "volume = 5\nvolume = 6\n",
     {"2: Error while parsing key-value pair: cannot redefine existing integer 'volume'; "
      "using the defaults"},
     [](const Settings& s) { EXPECT_EQ(s.volume, 100); }},
    {"a default key given to another action leaves its old one quietly",
     "[keys]\na = \"P\"\n", {},
     [](const Settings& s) {
       // P was Pause's default key; once A takes it, Pause is left with no key and no message is
       // given.
       EXPECT_EQ(keys_of(s, BoundAction::A), std::vector<int>{SDL_SCANCODE_P});
       EXPECT_TRUE(keys_of(s, BoundAction::Pause).empty());
     }},
    {"unknown and reserved key names",
     "[keys]\na = [\"Nope\", \"F12\", \"3\", \"Q\"]\n",
     {"2: no key is named \"Nope\" (in \"keys.a\")",
      "2: key \"F12\" is kept for the program's own use (in \"keys.a\")",
      "2: key \"3\" is kept for the program's own use (in \"keys.a\")"},
     [](const Settings& s) {
       // "Nope" is unknown and "F12" and "3" are reserved, so only Q is bound; the three messages
       // come in the order the names appear in the list.
       EXPECT_EQ(keys_of(s, BoundAction::A), std::vector<int>{SDL_SCANCODE_Q});
     }},
    {"a syntax error gives every default", "scale = 2\nvolume = = 3\n",
     {"2: Error while parsing value: could not determine value type; using the defaults"},
     [](const Settings& s) {
       EXPECT_EQ(s.scale, 4);
       EXPECT_EQ(s.volume, 100);
     }},
    {"control characters from the file never reach a message",
     "\"x\\ny\" = 1\n[keys]\na = \"Q\\r\"\n",
     {"1: unknown key \"x?y\" (ignored)", "3: no key is named \"Q?\" (in \"keys.a\")"},
     nullptr},
    {"keys not a table", "keys = 3\n", {"1: \"keys\" must be a table: [keys]"}, nullptr},
    {"the pad's buttons out of the box",
     "", {},
     [](const Settings& s) {
       // SDL names pad buttons by position (A is south, B east, X west, Y north), so by default
       // the game's A is on the east button and B on the south.
       EXPECT_EQ(s.buttons, default_button_bindings());
       EXPECT_EQ(buttons_of(s, BoundAction::A), std::vector<int>{SDL_CONTROLLER_BUTTON_B});
       EXPECT_EQ(buttons_of(s, BoundAction::B), std::vector<int>{SDL_CONTROLLER_BUTTON_A});
       EXPECT_EQ(buttons_of(s, BoundAction::SaveState), std::vector<int>{SDL_CONTROLLER_BUTTON_Y});
       EXPECT_EQ(buttons_of(s, BoundAction::LoadState), std::vector<int>{SDL_CONTROLLER_BUTTON_X});
       EXPECT_EQ(buttons_of(s, BoundAction::Rewind),
                 std::vector<int>{SDL_CONTROLLER_BUTTON_LEFTSHOULDER});
       EXPECT_TRUE(buttons_of(s, BoundAction::Mute).empty());
     }},
    {"buttons by position, several to an action",
     "[buttons]\na = [\"south\", \"east\"]\nb = \"west\"\nup = [\"dpad_up\", \"north\"]\n"
     "mute = \"right_stick\"\npause = []\n",
     {},
     [](const Settings& s) {
       // "south" and "east" map to SDL's A and B.
       EXPECT_EQ(buttons_of(s, BoundAction::A),
                 (std::vector<int>{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B}));
       EXPECT_EQ(buttons_of(s, BoundAction::B), std::vector<int>{SDL_CONTROLLER_BUTTON_X});
       EXPECT_EQ(buttons_of(s, BoundAction::Up),
                 (std::vector<int>{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_Y}));
       EXPECT_EQ(buttons_of(s, BoundAction::Mute),
                 std::vector<int>{SDL_CONTROLLER_BUTTON_RIGHTSTICK});
       // An empty list leaves Pause with no button.
       EXPECT_TRUE(buttons_of(s, BoundAction::Pause).empty());
       // Defaults the file took for other actions leave theirs quietly.
       EXPECT_TRUE(buttons_of(s, BoundAction::SaveState).empty());
       EXPECT_TRUE(buttons_of(s, BoundAction::LoadState).empty());
       EXPECT_EQ(buttons_of(s, BoundAction::Start), std::vector<int>{SDL_CONTROLLER_BUTTON_START});
       EXPECT_EQ(s.keys, default_key_bindings()) << "the keys are another table";
     }},
    {"button faults are named like the keys'",
     "[buttons]\nb = [\"south\", \"A\", 3]\na = [\"south\", \"east\"]\njump = \"north\"\n"
     "start = \"dpad_middle\"\n",
     {"2: no button is named \"A\" (in \"buttons.b\")",
      "2: \"buttons.b\" takes button names in quotes, like \"south\"",
      "3: button \"south\" is already bound to \"b\"; not bound to \"a\"",
      "4: unknown key \"buttons.jump\" (ignored)",
      "5: no button is named \"dpad_middle\" (in \"buttons.start\")"},
     [](const Settings& s) {
       // In b's list only "south" is valid ("A" is unknown and 3 is not a string); a loses "south"
       // to b and keeps "east", which is SDL's B.
       EXPECT_EQ(buttons_of(s, BoundAction::B), std::vector<int>{SDL_CONTROLLER_BUTTON_A});
       EXPECT_EQ(buttons_of(s, BoundAction::A), std::vector<int>{SDL_CONTROLLER_BUTTON_B});
       // Start's only name is unknown, so it ends with no button rather than its default.
       EXPECT_TRUE(buttons_of(s, BoundAction::Start).empty());
     }},
    {"a key name and a button name are told apart",
     "[keys]\na = \"south\"\n[buttons]\na = \"Z\"\n",
     {"2: no key is named \"south\" (in \"keys.a\")",
      "4: no button is named \"Z\" (in \"buttons.a\")"},
     nullptr},
    {"buttons not a table", "buttons = \"south\"\n",
     {"1: \"buttons\" must be a table: [buttons]"},
     [](const Settings& s) { EXPECT_EQ(s.buttons, default_button_bindings()); }},
};

class SettingsFile : public testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, GivesItsValuesAndMessages) {
  const FileCase& c = GetParam();
  // The name "f.toml" is given only for the messages; nothing is read from disk.
  const SettingsRead read = parse_settings(c.text, "f.toml");
  std::vector<std::string> expected;
  // The table leaves out the file name, so "1: unknown key ..." is expected as "f.toml:1: unknown
  // key ...".
  for (const std::string& message : c.messages) expected.push_back("f.toml:" + message);
  EXPECT_EQ(read.messages, expected);
  if (c.check) c.check(read.settings);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, testing::ValuesIn(kCases),
                         [](const auto& case_info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_': "keys not a table" becomes
                           // "keys_not_a_table".
                           std::string name = case_info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

struct TempFolder {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's folders.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("vellumar-settings-" + std::to_string(::getpid()));
  TempFolder() { std::filesystem::create_directories(path); }
  // Removes the folder and everything put in it.
  ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(SettingsRead, MissingFileIsTheDefaultsWithoutAWord) {
  TempFolder folder;
  // A missing file gives the defaults and no message at all.
  const SettingsRead read = read_settings(folder.path / "settings.toml");
  EXPECT_TRUE(read.messages.empty());
  EXPECT_EQ(read.settings.keys, default_key_bindings());
}

TEST(SettingsRead, TheAnnotatedExampleIsTheDefaultsWithoutAWord) {
  // SOURCE_DIR comes from the build; the example file must parse with no message and give every
  // default.
  const SettingsRead read =
      read_settings(std::filesystem::path(SOURCE_DIR) / "docs" / "settings.example.toml");
  EXPECT_TRUE(read.messages.empty()) << read.messages.front();
  EXPECT_EQ(read.settings.keys, default_key_bindings());
  EXPECT_EQ(read.settings.buttons, default_button_bindings());
  EXPECT_EQ(read.settings.volume, Settings{}.volume);
}

TEST(SettingsRead, ReadsTheFileAndNeverWritesIt) {
  TempFolder folder;
  const auto file = folder.path / "settings.toml";
  // 9 is just past the top of the 1 to 8 range, so it gives exactly one message.
  const std::string text = "scale = 9\n";
  std::ofstream(file) << text;
  const auto before = std::filesystem::last_write_time(file);
  const SettingsRead read = read_settings(file);
  ASSERT_EQ(read.messages.size(), 1u);
  // With a real file, its full path takes the place of "f.toml" in front of the line number.
  EXPECT_EQ(read.messages[0], file.string() + ":1: \"scale\" must be 1 to 8, not 9; using 4");
  // An unchanged write time and size show that the out-of-range value was not written back.
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  EXPECT_EQ(std::filesystem::file_size(file), text.size());
}

TEST(SettingsRead, AFolderInPlaceOfTheFileIsSaidAndGivesTheDefaults) {
  TempFolder folder;
  // A folder sits where the file should be.
  std::filesystem::create_directories(folder.path / "settings.toml");
  const SettingsRead read = read_settings(folder.path / "settings.toml");
  ASSERT_EQ(read.messages.size(), 1u);
  // Only the end of the message is checked.
  EXPECT_NE(read.messages[0].find("cannot be read; using the defaults"), std::string::npos);
}

/// Sets a variable for one test and puts back what it was.
struct ScopedVariable {
  std::string name;
  // Stays empty when the variable was unset, so the destructor unsets it rather than restoring it.
  std::optional<std::string> saved;
  explicit ScopedVariable(std::string variable) : name(std::move(variable)) {
    if (const char* value = std::getenv(name.c_str())) saved = value;
  }
  ~ScopedVariable() {
    saved ? ::setenv(name.c_str(), saved->c_str(), 1) : ::unsetenv(name.c_str());
  }
};

TEST(SettingsPath, FollowsTheConfigFolderVariables) {
  // Both variables are saved before either is changed, and each is put back when the test ends.
  const ScopedVariable config("XDG_CONFIG_HOME"), home("HOME");
  ::setenv("HOME", "/home/player", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // An absolute XDG_CONFIG_HOME is used as it is, with vellumar/settings.toml added.
  EXPECT_EQ(settings_path(), "/cfg/vellumar/settings.toml");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: not used
  EXPECT_EQ(settings_path(), "/home/player/.config/vellumar/settings.toml");
  ::unsetenv("XDG_CONFIG_HOME");
  // An unset XDG_CONFIG_HOME falls back to HOME/.config, just as a relative one does.
  EXPECT_EQ(settings_path(), "/home/player/.config/vellumar/settings.toml");
}

}  // namespace
}  // namespace desktop
