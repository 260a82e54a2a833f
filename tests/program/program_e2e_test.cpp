// The built program as users meet it: command line, exit statuses, headless
// runs through our boot ROM into the cartridge, and the battery save file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"

namespace {

using test_support::make_temp_dir;
using test_support::read_file;
using test_support::run_emulator;

// True when `part` occurs anywhere in `text`; the tests below match phrases, not whole lines or
// positions.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgramCommandLine, HelpAndVersionEndWithZero) {
  // Only the presence of each phrase is checked, in any order and with any wording around it.
  const auto help = run_emulator({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* line : {"--fifo-input FIFO_INPUT", "Serial communication input from a FIFO file",
                           "-s,--speed SPEED", "-L,--listen LISTEN", "-c,--connect CONNECT",
                           "-v,--verbosity VERBOSITY", "-l,--load-state", "Do not create a window",
                           "Auto restart on stop or crash"}) {
    EXPECT_TRUE(contains(help.out, line)) << line;
  }
  EXPECT_EQ(run_emulator({"-h"}).exit_code, 0);
  for (const char* flag : {"--version", "-V"}) {
    const auto version = run_emulator({flag});
    EXPECT_EQ(version.exit_code, 0);
    // An exact match, trailing newline included, so anything else printed on stdout fails the
    // check.
    EXPECT_EQ(version.out, "emulator 0.1.0\n");
  }
}

TEST(ProgramCommandLine, UsageErrorsEndWithTwo) {
  // Cases cover missing option values, speeds that are zero, negative, non-finite or not plain
  // numbers, out-of-range or non-numeric ports, a stray positional argument, and link options
  // given without their partner or alongside one they exclude.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},          {"--speed"},          {"--speed", "0"},       {"--speed", "-1"},
      {"--speed", "inf"},   {"--speed", "nan"},   {"--speed", "fast"},    {"--speed", "1x"},
      {"--listen", "70000"}, {"--listen", "-1"},  {"--listen", "port"},   {"--verbosity"},
      {"extra"},
      // A link option that would otherwise be dropped without a word.
      {"--listen", ""},      {"--fifo-input", "in"}, {"--fifo-output", "out"},
      {"--listen", "5000", "--connect", "localhost:5000"},
      {"--fifo-input", "in", "--fifo-output", "out", "--listen", "5000"},
      {"--fifo-input", "in", "--fifo-output", "out", "--connect", "localhost:5000"},
      {"--connect", "localhost:99999"}, {"--connect", "localhost:0"},
      {"--connect", "localhost"}, {"--connect", ":5000"}, {"--connect", "localhost:"},
  };
  for (const auto& args : cases) {
    const auto result = run_emulator(args);
    std::string command_line;
    // Each argument is quoted in the failure message so an empty one, such as the value given to
    // --listen, stays visible.
    for (const auto& arg : args) command_line += " '" + arg + "'";
    EXPECT_EQ(result.exit_code, 2) << command_line;
    EXPECT_FALSE(result.err.empty());
  }
  // Beyond the status, a few cases pin the wording of their message, since every case only has to
  // print something on stderr.
  EXPECT_TRUE(contains(run_emulator({"--speed", "0"}).err, "positive"));
  EXPECT_TRUE(contains(run_emulator({"--fifo-input", "in"}).err, "--fifo-input requires --fifo-output"));
  EXPECT_TRUE(contains(run_emulator({"-L", "5000", "-c", "localhost:5000"}).err,
                       "--listen excludes --connect"));
  EXPECT_TRUE(contains(run_emulator({"--connect", "localhost:99999"}).err,
                       "CONNECT's port must be a number from 1 to 65535"));
  // LISTEN takes 0 to 65535 while CONNECT's port takes 1 to 65535, as the two messages show.
  EXPECT_TRUE(contains(run_emulator({"--listen", ""}).err,
                       "LISTEN must be a port number from 0 to 65535"));
}

TEST(ProgramCommandLine, UnknownVerbosityStopsWith101) {
  // Level names are case-sensitive: "debug" is accepted in a later run, "Debug" here is not and
  // ends the run with 101 rather than the usage status 2.
  const auto result = run_emulator({"--headless", "--verbosity", "infos,Debug"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_TRUE(contains(result.err, "Unknown log level \"Debug\"")) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(ProgramCommandLine, LoadStateWithoutAStateFileStopsBeforeRunning) {
  const std::string dir = make_temp_dir();
  test_support::ProcessOptions options;
  options.working_dir = dir;
  // Without --state-file the state is read from "vellumar.state" in the working folder, which the
  // fresh temporary folder lacks.
  const auto result = run_emulator({"--headless", "--load-state"}, options);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_TRUE(contains(result.err, "Couldn't load the state from \"vellumar.state\": No such "
                                   "file or directory")) << result.err;
}

/// Headless runs of the game, each ended the way players end it: the record
/// file presses Start on the title, then POWER OFF in the menu.
struct HeadlessRun : testing::Test {
  // A fresh temporary folder per test, so each test starts without a save file.
  std::string dir = make_temp_dir();
  std::string save = dir + "/vellumar.sav";
  // Members initialize in declaration order, so `dir` is already set when this lambda writes the
  // record file into it.
  std::string power_off = [this] {
    test_support::InputScript script;
    return test_support::power_off(script, 7).write(dir, "power_off.rec");
  }();

  test_support::ProcessResult run(std::vector<std::string> extra) {
    // The replay drives the game to POWER OFF so the run ends by itself; speed 10 shortens it, and
    // `extra` is appended after these arguments.
    std::vector<std::string> args = {"--headless", "--speed", "10", "--replay-input", power_off};
    args.insert(args.end(), extra.begin(), extra.end());
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(120);
    return run_emulator(args, options);
  }

  /// The game's save begins with its magic; a fresh one is written at the first start.
  std::string save_magic() { return read_file(save).substr(0, 4); }
};

TEST_F(HeadlessRun, BootsThroughOurBootRomIntoTheCartridge) {
  // Debug level adds the [Debug] lines for the cartridge header fields, which the expected start
  // includes.
  const auto result = run({"--verbosity", "infos,debug"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string expected_start =
      "[Infos] Starting \"Vellumar\"...\n[Debug] MBC: 01\n[Debug] CGB: 00\n"
      "[Infos] Loading save failed (No such file or directory). Initializing new external ram.\n";
  // Only the start of the output is compared because the rest depends on how the run proceeds.
  EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(contains(result.out, "[Infos] Save written to \"vellumar.sav\"!\n"));
  EXPECT_EQ(result.err, "");
}

TEST_F(HeadlessRun, SaveFileIsWrittenAndLoadedAgainOnEveryStart) {
  ASSERT_EQ(run({}).exit_code, 0);
  struct stat info {};
  ASSERT_EQ(::stat(save.c_str(), &info), 0);
  // A fresh save is written at its full size of 32768 bytes.
  EXPECT_EQ(info.st_size, 32768);
  EXPECT_EQ(save_magic(), "VELM");
  const std::string first = read_file(save);
  const auto second = run({});
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_TRUE(contains(second.out, "[Infos] Save file loaded from \"vellumar.sav\"!\n"));
  // The second run loads the first run's save and must leave it byte for byte the same.
  EXPECT_EQ(read_file(save), first) << "a valid save is kept as it is";
}

TEST_F(HeadlessRun, SkippingTheBootRomStartsTheCartridgeDirectly) {
  const auto result = run({"--skip-bootrom"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(save_magic(), "VELM");
}

TEST_F(HeadlessRun, UnwritableSaveGivesAnErrorLineAndTheRunGoesOn) {
  // A directory in place of the save file: it can neither be read nor replaced.
  ASSERT_EQ(::mkdir(save.c_str(), 0755), 0);
  const auto result = run({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(contains(result.err, "[Error] Failed to save external RAM (")) << result.err;
}

TEST_F(HeadlessRun, VerbosityNonePrintsNothingAtAll) {
  ::mkdir(save.c_str(), 0755);
  const auto result = run({"--verbosity", "none"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(HeadlessRun, AStopDumpThatCannotBeWrittenStopsWhenTheRunEnds) {
  const auto result =
      run({"--stop-dump-state", "--restart-on-stop", "--state-file", "missing/folder.state"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_TRUE(contains(result.err, "Couldn't save the state to \"missing/folder.state\": No such "
                                   "file or directory")) << result.err;
  const std::string starting = "[Infos] Starting \"Vellumar\"...";
  // Equal first and last positions mean the start line appears at most once: a restart would print
  // it twice.
  EXPECT_EQ(result.out.find(starting), result.out.rfind(starting)) << "no restart after a stop";
}

// A signal stops the run the way closing the window does: the state is
// dumped, the recording finished, and no restart follows. A second signal
// ends the program at once.
TEST_F(HeadlessRun, StopSignalsEndTheRunAsClosingTheWindowDoes) {
  const struct {
    const char* name;
    std::vector<int> signals;
  } cases[] = {
      {"SIGINT", {SIGINT}}, {"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}},
      {"a second signal", {SIGINT, SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case so the header check reads the file this case's run wrote.
    const std::string state = dir + "/vellumar.state";
    ::unlink(state.c_str());
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(30);
    std::thread signaller;
    // Called with the child's pid once it starts; a separate thread sends the signals so
    // run_emulator can keep waiting for the child.
    options.started = [&](int pid) {
      // `c` is captured by reference; the thread is joined right after the run returns, before the
      // loop moves on.
      signaller = std::thread([pid, &c] {
        // Well into the run: the game's title, the record file open.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // In the two-signal case both are sent back to back, so the second arrives while the first
        // is still being handled.
        for (const int number : c.signals) ::kill(pid, number);
      });
    };
    const auto sent = std::chrono::steady_clock::now();
    const auto result = run_emulator({"--headless", "--record-input", "r.rec", "--stop-dump-state",
                                      "--restart-on-stop"},
                                     options);
    signaller.join();
    ASSERT_FALSE(result.timed_out) << "the signal was not heard";
    // Well under the 30 second timeout: the signal must end the run promptly, not merely before
    // the child is killed.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    if (c.signals.size() > 1) {
      // Two threads may take the two signals in either order.
      EXPECT_THAT(c.signals, testing::Contains(result.signal)) << "not ended at once: " << result.out;
      continue;
    }
    // A single signal ends the run with status 0, as closing the window does.
    EXPECT_EQ(result.exit_code, 0) << "signal " << result.signal << "\n" << result.err;
    EXPECT_TRUE(contains(result.out, "[Infos] State saved to \"vellumar.state\"")) << result.out;
    EXPECT_EQ(read_file(state).substr(0, 8), "VLMSTATE");
    const std::string starting = "[Infos] Starting \"Vellumar\"...";
    EXPECT_EQ(result.out.find(starting), result.out.rfind(starting)) << "restarted";
    struct stat record {};
    ASSERT_EQ(::stat((dir + "/r.rec").c_str(), &record), 0);
    // The record file's size must be a whole multiple of 18, so a partial last entry fails the
    // check.
    EXPECT_EQ(record.st_size % 18, 0) << "a torn record";
  }
}

/// The desktop entry's command, with the built program in place of the
/// installed one: the menu's way of starting it.
std::vector<std::string> desktop_entry_command() {
  // SOURCE_DIR and EMULATOR_PATH are macros supplied to the test's build.
  std::istringstream entry(read_file(std::string(SOURCE_DIR) + "/packaging/vellumar.desktop"));
  std::string line;
  while (std::getline(entry, line) && !line.starts_with("Exec=")) {
  }
  std::istringstream exec(line.substr(std::string("Exec=").size()));
  // Splits the Exec value on whitespace into the program name and its arguments.
  std::vector<std::string> words{std::istream_iterator<std::string>(exec), {}};
  // An empty result means the entry does not start the program by that name; the test then fails
  // on it.
  if (words.empty() || words.front() != "vellumar") return {};
  words.front() = EMULATOR_PATH;
  return words;
}

// From the desktop menu the save (and the states and screenshots beside it)
// goes into the data folder, made when missing; from a terminal it stays in
// the working folder, which the other runs here show.
TEST_F(HeadlessRun, StartedFromTheDesktopEntryItKeepsItsFilesInTheDataFolder) {
  const std::vector<std::string> command = desktop_entry_command();
  ASSERT_FALSE(command.empty()) << "no Exec line starting with vellumar";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string folder;
  } cases[] = {
      {"XDG_DATA_HOME, made when missing", {{"XDG_DATA_HOME", dir + "/data/deeper"}},
       dir + "/data/deeper/vellumar"},
      {"without XDG_DATA_HOME, under HOME", {{"XDG_DATA_HOME", ""}, {"HOME", dir + "/home"}},
       dir + "/home/.local/share/vellumar"},
      {"a relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", dir + "/other"}}, dir + "/other/.local/share/vellumar"},
      {"a folder that cannot be made leaves the working folder",
       {{"XDG_DATA_HOME", power_off}}, dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(save.c_str());
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.env = c.env;
    options.timeout = std::chrono::seconds(120);
    // The entry's own arguments come first, then the headless replay arguments that end the run.
    std::vector<std::string> args(command.begin() + 1, command.end());
    for (const char* arg : {"--headless", "--speed", "10", "--replay-input"}) args.push_back(arg);
    args.push_back(power_off);
    const auto result = test_support::run_process(command.front(), args, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(c.folder + "/vellumar.sav").substr(0, 4), "VELM");
    // In the fallback case the save stays in the working folder and the reason goes to stderr.
    if (c.folder == dir) {
      EXPECT_TRUE(contains(result.err, "[Error] Couldn't keep the game's files in \"" + power_off +
                                           "/vellumar\" (Not a directory); they stay in \"" +
                                           dir + "\"")) << result.err;
      continue;
    }
    EXPECT_TRUE(contains(result.out, "[Infos] Keeping the game's files in \"" + c.folder + "\"\n"))
        << result.out;
    // The line must sit at offset 0 of stdout, before anything the run itself prints.
    EXPECT_EQ(result.out.find("[Infos] Keeping"), 0u) << "said before the run starts";
    EXPECT_EQ(read_file(save), "") << "the save landed in the working folder";
  }
}

TEST(ProgramCommandLine, TheDesktopEntrysOptionIsNotInTheHelp) {
  const auto help = run_emulator({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // No mention of "desktop" at all, so the entry's extra option stays out of the help text.
  EXPECT_FALSE(contains(help.out, "desktop")) << help.out;
}

// Started under nohup, the program must keep SIGHUP ignored, as a job a
// script runs in the background keeps SIGINT ignored.
TEST_F(HeadlessRun, ASignalIgnoredFromTheStartStaysIgnored) {
  test_support::ProcessOptions options;
  options.working_dir = dir;
  // Success here is a timeout: the run, with no replay script to end it, must still be going after
  // the SIGHUP at 1.5 seconds.
  options.timeout = std::chrono::seconds(4);
  std::thread signaller;
  options.started = [&](int pid) {
    signaller = std::thread([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ::kill(pid, SIGHUP);
    });
  };
  const auto result = test_support::run_process(
      "/bin/sh", {"-c", "trap '' HUP && exec \"$0\" \"$@\"", EMULATOR_PATH, "--headless"},
      options);
  signaller.join();
  EXPECT_TRUE(result.timed_out) << "ended by an ignored SIGHUP: exit " << result.exit_code;
}

}  // namespace
