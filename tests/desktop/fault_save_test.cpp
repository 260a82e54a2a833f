// The battery save under faults tried for real: saves killed at random
// moments, and every setup users keep a save in (links, modes, read-only
// folders, full disks, file-size limits, two copies in one folder, special
// files). The save file must always be exactly a whole old or a whole new
// 32,768 bytes, and a save that cannot be written is reported and left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/load_save/static_rom.hpp"
#include "support/process.hpp"

namespace {

using test_support::make_temp_dir;
using test_support::read_file;

constexpr std::size_t kSaveBytes = 32768;
using Ram = std::array<std::uint8_t, kSaveBytes>;

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

/// Save number `generation`: the number in the first four bytes, then bytes
/// that depend on it and on their place, so a mix of two saves shows.
Ram generation_bytes(std::uint32_t generation) {
  Ram ram;
  for (std::size_t i = 0; i < ram.size(); ++i) {
    ram[i] = static_cast<std::uint8_t>(i < 4 ? generation >> (8 * i) : generation * 131 + i * 7);
  }
  return ram;
}

/// The generation a whole save holds, or -1 for anything else.
long generation_in(const std::string& file) {
  if (file.size() != kSaveBytes) return -1;
  std::uint32_t generation = 0;
  for (int i = 3; i >= 0; --i) generation = generation << 8 | static_cast<std::uint8_t>(file[i]);
  const Ram expected = generation_bytes(generation);
  if (!std::equal(expected.begin(), expected.end(), file.begin(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return -1;
  }
  return generation;
}

/// In a child: saves generations from `first` on, forever, reporting each
/// finished one on `done_fd`. Never returns.
[[noreturn]] void save_forever(const std::string& path, std::uint32_t first, int done_fd) {
  const desktop::StaticRom storage(path);
  for (std::uint32_t generation = first;; ++generation) {
    const Ram ram = generation_bytes(generation);
    if (storage.save_external_ram(ram)) _exit(3);
    if (::write(done_fd, &generation, sizeof generation) != sizeof generation) _exit(4);
  }
}

/// The last generation the child reported finished, if any.
std::optional<std::uint32_t> last_reported(int fd) {
  std::optional<std::uint32_t> last;
  std::uint32_t generation;
  while (::read(fd, &generation, sizeof generation) == sizeof generation) last = generation;
  return last;
}

/// How long one save takes here, so the kills can be spread over a few of them.
std::chrono::microseconds time_of_one_save(const std::string& path) {
  const desktop::StaticRom storage(path);
  const Ram ram = generation_bytes(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(storage.save_external_ram(ram));
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start) / 5;
}

TEST(FaultSave, KilledSavesLeaveExactlyTheOldOrTheNewFile) {
  const std::string path = make_temp_dir() + "/vellumar.sav";
  const auto one_save = time_of_one_save(path);
  std::uint32_t old_generation = 0;
  std::mt19937 random(20261216);
  // Kills land before, inside and between the first few saves of each child.
  std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 200);
  int rounds_with_saves = 0;
  int rounds_without = 0;
  for (int round = 0; round < 1000; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      save_forever(path, old_generation + 1, done[1]);
    }
    ::close(done[1]);
    // Every other child is killed only after its first finished save: on a
    // loaded machine a child may not even start saving before a random kill.
    std::optional<std::uint32_t> first_report;
    if (round % 2 == 1) {
      pollfd report{done[0], POLLIN, 0};
      std::uint32_t generation = 0;
      if (::poll(&report, 1, 10'000) == 1 &&
          ::read(done[0], &generation, sizeof generation) == sizeof generation) {
        first_report = generation;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed to save: " << WEXITSTATUS(status);
    std::optional<std::uint32_t> reported = last_reported(done[0]);
    if (!reported) reported = first_report;
    ::close(done[0]);

    // The last finished save, or the one after it if its rename got through
    // before the kill but its report did not.
    const std::uint32_t old_one = reported.value_or(old_generation);
    const long found = generation_in(read_file(path));
    ASSERT_TRUE(found == old_one || found == old_one + 1)
        << "round " << round << ": found generation " << found << ", expected " << old_one
        << " or " << old_one + 1;
    (reported ? rounds_with_saves : rounds_without) += 1;
    old_generation = static_cast<std::uint32_t>(found);
  }
  // Both kinds of kill happened: inside a child's first save, and after some.
  // How often a random kill lands before the first save depends on the
  // machine's load, so only a floor for that kind.
  EXPECT_GE(rounds_with_saves, 500);
  EXPECT_GT(rounds_without, 10);
  // A kill inside a save leaves its uniquely named copy; they are not ours to keep.
  for (const auto& entry : std::filesystem::directory_iterator(directory_of(path))) {
    if (entry.path() != path) std::filesystem::remove(entry.path());
  }
}

// --- Through the program --------------------------------------------------

const std::string kRunner =
    std::string(EMULATOR_PATH).substr(0, std::string(EMULATOR_PATH).rfind('/')) + "/emulator-dev";

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A cartridge that saves without pause: it turns the LCD on, so that runs
/// limited to a number of frames end, takes its generation from the save,
/// then forever fills RAM bank 0 with the next generation and disables the
/// RAM, which makes the program write the save file at its next slice.
std::string saving_cartridge() {
  std::string rom(0x8000, '\0');
  const std::vector<std::uint8_t> program = {
      0x3E, 0x91, 0xE0, 0x40,        //       ld a,$91 ; ldh ($40),a   LCD on: frames count
      0x31, 0xFE, 0xFF,              //       ld sp,$fffe
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  //       ld a,$0a ; ld ($0000),a   RAM on
      0xFA, 0x00, 0xA0, 0x47,        //       ld a,($a000) ; ld b,a
      0x04,                          // next: inc b
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  //       ld a,$0a ; ld ($0000),a
      0x21, 0x00, 0xA0,              //       ld hl,$a000
      0x11, 0x00, 0x20,              //       ld de,$2000
      0x78, 0x22, 0x1B,              // fill: ld a,b ; ld (hl+),a ; dec de
      0x7A, 0xB3, 0x20, 0xF9,        //       ld a,d ; or e ; jr nz,fill
      0xAF, 0xEA, 0x00, 0x00,        //       xor a ; ld ($0000),a     RAM off: save
      0x11, 0x00, 0x10,              //       ld de,$1000   stay off a while, so that
      0x1B, 0x7A, 0xB3, 0x20, 0xFB,  // wait: dec de ; ld a,d ; or e ; jr nz,wait
      0x18, 0xDF,                    //       jr next       a slice starts meanwhile
  };
  std::copy(program.begin(), program.end(), rom.begin() + 0x100);
  return rom;
}

/// Bank 0 all one generation, the other banks as loaded (zero): its generation, else -1.
int cartridge_generation(const std::string& file) {
  if (file.size() != kSaveBytes) return -1;
  const char generation = file[0];
  for (std::size_t i = 0; i < kSaveBytes; ++i) {
    if (file[i] != (i < 0x2000 ? generation : '\0')) return -1;
  }
  return static_cast<std::uint8_t>(generation);
}

TEST(FaultSave, TheProgramKilledWhileSavingLeavesAWholeSave) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/saving.gb", saving_cartridge());
  std::mt19937 random(7);
  // Long enough for a start and a few saves in a sanitizer build.
  std::uniform_int_distribution<int> lifetime_ms(400, 1500);
  int generation = 0;
  int changes = 0;
  for (int round = 0; round < 12; ++round) {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    // The run never ends by itself: the timeout is the kill.
    options.timeout = std::chrono::milliseconds(lifetime_ms(random));
    const auto result = test_support::run_process(
        kRunner, {"--headless", "--skip-bootrom", "--speed", "5", "--verbosity", "errors",
                  "--rom", "saving.gb"},
        options);
    ASSERT_TRUE(result.timed_out) << result.err;
    const std::string file = read_file(dir + "/saving.sav");
    if (file.empty() && changes == 0) continue;  // killed before its first save
    const int found = cartridge_generation(file);
    ASSERT_GE(found, 0) << "round " << round << ": not a whole save";
    // Generations wrap at 256; a run saves far fewer than 128 times, forward.
    EXPECT_LT((found - generation + 256) % 256, 128) << "round " << round;
    changes += found != generation;
    generation = found;
  }
  EXPECT_GT(changes, 3) << "the runs should have saved";
}


// --- Every setup a save lives in ---------------------------------------------

constexpr std::uint8_t kOldGeneration = 5;
constexpr uid_t kNobody = 65534;

/// A whole save of the saving cartridge: bank 0 all `generation`, the rest zero.
std::string cartridge_save(std::uint8_t generation) {
  std::string save(kSaveBytes, '\0');
  std::fill_n(save.begin(), 0x2000, static_cast<char>(generation));
  return save;
}

/// Where a case lays out its files. The program runs in `work`, saving to
/// "vellumar.sav"; `elsewhere` is another folder beside it.
struct Folders {
  std::string root = make_temp_dir();
  std::string work = root + "/work";
  std::string elsewhere = root + "/elsewhere";
};

enum class Expect { Saved, Refused };

struct SaveSetup {
  const char* name;
  /// Lays out the save; `work` and `elsewhere` exist and are empty.
  std::function<void(const Folders&)> prepare;
  /// The files that hold the save's bytes, relative to `root`.
  std::vector<std::string> data_files;
  Expect expect;
  /// Lines the run must print (standard output and error together).
  std::vector<std::string> lines;
  /// Commands the shell runs before the program, to set up the fault.
  std::string shell_prefix = "";
  /// Run as a user without root's right to ignore file permissions.
  bool as_normal_user = false;
  /// Mount a memory file system of this size on the working folder.
  const char* tmpfs_size = nullptr;
  int copies = 1;
  /// Anything else the case must leave as it was.
  std::function<void(const Folders&)> check = [](const Folders&) {};
};

std::ostream& operator<<(std::ostream& out, const SaveSetup& setup) { return out << setup.name; }

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

ino_t inode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string link_target(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

/// The names in `dir` that are not among `expected`: a temporary file left
/// behind, or a save written where it does not belong.
std::vector<std::string> unexpected_files(const std::string& dir,
                                          const std::vector<std::string>& expected) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
  }
  return found;
}

const std::vector<SaveSetup> kSaveSetups = {
    {"PlainFile",
     [](const Folders& f) { write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration)); },
     {"work/vellumar.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"}},
    {"SymbolicLinkBesideIt",
     [](const Folders& f) {
       write_file(f.work + "/real.sav", cartridge_save(kOldGeneration));
       ::symlink("real.sav", (f.work + "/vellumar.sav").c_str());
     },
     {"work/real.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"},
     "", false, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(link_target(f.work + "/vellumar.sav"), "real.sav") << "the link stays a link";
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav", "real.sav"}),
                 std::vector<std::string>{});
     }},
    {"SymbolicLinkIntoAnotherFolder",
     [](const Folders& f) {
       write_file(f.elsewhere + "/real.sav", cartridge_save(kOldGeneration));
       ::symlink("../elsewhere/real.sav", (f.work + "/vellumar.sav").c_str());
     },
     {"elsewhere/real.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"},
     "", false, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(link_target(f.work + "/vellumar.sav"), "../elsewhere/real.sav");
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav"}), std::vector<std::string>{});
       EXPECT_EQ(unexpected_files(f.elsewhere, {"real.sav"}), std::vector<std::string>{});
     }},
    {"PrivateMode0600",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       ::chmod((f.work + "/vellumar.sav").c_str(), 0600);
     },
     {"work/vellumar.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"},
     "", false, nullptr, 1,
     [](const Folders& f) { EXPECT_EQ(mode_of(f.work + "/vellumar.sav") & 07777, 0600u); }},
    {"HardLink",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       ::link((f.work + "/vellumar.sav").c_str(), (f.elsewhere + "/copy.sav").c_str());
     },
     {"work/vellumar.sav", "elsewhere/copy.sav"}, Expect::Saved,
     {"[Infos] Save written in place to \"vellumar.sav\" (it has other hard links)"},
     "", false, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(inode_of(f.work + "/vellumar.sav"), inode_of(f.elsewhere + "/copy.sav"));
     }},
    {"ReadOnlyFolderWritableSave",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       ::chmod(f.work.c_str(), 0555);
     },
     {"work/vellumar.sav"}, Expect::Saved,
     {"[Infos] Save written in place to \"vellumar.sav\" (no temporary file beside it: "
     "Permission denied)"},
     "", true},
    {"TwoCopiesInOneFolder",
     [](const Folders& f) { write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration)); },
     {"work/vellumar.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"},
     "", false, nullptr, 2,
     [](const Folders& f) {
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav"}), std::vector<std::string>{});
     }},
    {"LinkPlantedAtTheOldTemporaryName",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       write_file(f.elsewhere + "/victim", "not yours");
       ::symlink("../elsewhere/victim", (f.work + "/vellumar.sav.tmp").c_str());
     },
     {"work/vellumar.sav"}, Expect::Saved, {"[Infos] Save written to \"vellumar.sav\"!"},
     "", false, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(read_file(f.elsewhere + "/victim"), "not yours");
       EXPECT_EQ(link_target(f.work + "/vellumar.sav.tmp"), "../elsewhere/victim");
     }},
    {"AlmostFullDisk",
     // Room for the old save and a quarter of a second copy: written in place.
     [](const Folders& f) { write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration)); },
     {"work/vellumar.sav"}, Expect::Saved,
     {"[Infos] Save written in place to \"vellumar.sav\" (no room for a second copy: No space "
     "left on device)"},
     "", false, "size=40k", 1,
     [](const Folders& f) {
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav"}), std::vector<std::string>{});
     }},
    {"FullDiskShortSave",
     // No room even to grow the short old save in place: it stays as it was.
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration).substr(0, 100));
       write_file(f.work + "/filler", std::string(40 * 1024, 'F'));
     },
     {"work/vellumar.sav"}, Expect::Refused,
     {"[Error] Failed to save external RAM (No space left on device)"}, "", false, "size=40k", 1,
     [](const Folders& f) {
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav", "filler"}), std::vector<std::string>{});
     }},
    {"FileSizeLimit",
     // 8 KiB (16 blocks; 16 KiB for shells that count in kilobytes). The
     // program itself must ignore SIGXFSZ; the shell does not.
     [](const Folders& f) { write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration)); },
     {"work/vellumar.sav"}, Expect::Refused,
     {"[Error] Failed to save external RAM (File too large)"}, "ulimit -f 16 &&", false, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav"}), std::vector<std::string>{});
     }},
    {"ReadOnlySave0444",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       ::chmod((f.work + "/vellumar.sav").c_str(), 0444);
     },
     {"work/vellumar.sav"}, Expect::Refused,
     {"[Error] Failed to save external RAM (Permission denied)"}, "", true, nullptr, 1,
     [](const Folders& f) {
       EXPECT_EQ(mode_of(f.work + "/vellumar.sav") & 07777, 0444u);
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.sav"}), std::vector<std::string>{});
     }},
    {"FifoAsTheSave",
     // Opening a FIFO nobody writes to would block start-up for ever.
     [](const Folders& f) { ::mkfifo((f.work + "/vellumar.sav").c_str(), 0644); },
     {}, Expect::Refused,
     {"[Infos] Loading save failed (Not a regular file). Initializing new external ram.",
      "[Error] Failed to save external RAM (Not a regular file)"}, "", false,
     nullptr, 1,
     [](const Folders& f) { EXPECT_TRUE(S_ISFIFO(mode_of(f.work + "/vellumar.sav"))); }},
};

/// A small memory file system mounted over a directory while it lives.
struct SmallTmpfs {
  std::string dir;
  bool mounted = false;
  SmallTmpfs(std::string at, const char* size) : dir(std::move(at)) {
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
  }
  ~SmallTmpfs() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

/// Hands the whole tree to `nobody`, so a run as that user meets only the
/// permissions the case set.
void give_to_nobody(const std::string& root) {
  ASSERT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

/// A case's folders with the saving cartridge beside them, a small disk and
/// a normal user where the case asks for them; `skip` says why a case cannot
/// run here.
struct CaseRig {
  Folders folders;
  std::optional<SmallTmpfs> disk;
  /// Put before the program's path in the shell command: who runs it.
  std::string run_as;
  std::string skip;
  test_support::ProcessOptions options;

  CaseRig(const char* tmpfs_size, bool as_normal_user,
          const std::function<void(const Folders&)>& prepare) {
    std::filesystem::create_directory(folders.work);
    std::filesystem::create_directory(folders.elsewhere);
    write_file(folders.root + "/saving.gb", saving_cartridge());
    options.working_dir = folders.work;
    options.timeout = std::chrono::seconds(30);
    if (tmpfs_size) {
      disk.emplace(folders.work, tmpfs_size);
      if (!disk->mounted) {
        skip = "mounting a tmpfs is not permitted here";
        return;
      }
    }
    prepare(folders);
    if (!as_normal_user || ::geteuid() != 0) return;
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      skip = "running as root without setpriv: cannot run the program as a normal user";
      return;
    }
    give_to_nobody(folders.root);
    run_as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // Under the sanitizers `nobody` may not read the leak list inside a
    // private checkout; the leak check is not what these runs are about.
    options.env = {{"LSAN_OPTIONS", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
};

struct SaveSetups : testing::TestWithParam<SaveSetup> {};

TEST_P(SaveSetups, NothingIsLostAndNothingHangs) {
  const SaveSetup& setup = GetParam();
  struct sigaction file_size_signal {};
  ::sigaction(SIGXFSZ, nullptr, &file_size_signal);
  ASSERT_EQ(file_size_signal.sa_handler, SIG_DFL) << "the program must ignore SIGXFSZ itself";

  const CaseRig rig(setup.tmpfs_size, setup.as_normal_user, setup.prepare);
  if (!rig.skip.empty()) GTEST_SKIP() << rig.skip;
  const Folders& folders = rig.folders;
  const test_support::ProcessOptions& options = rig.options;
  std::vector<std::string> before;
  for (const auto& file : setup.data_files) before.push_back(read_file(folders.root + "/" + file));

  const std::vector<std::string> args = {
      "-c", setup.shell_prefix + " exec " + rig.run_as + "\"$0\" \"$@\"", kRunner, "--headless",
      "--skip-bootrom", "--speed", "50", "--frames", "300", "--rom", "../saving.gb", "--save",
      "vellumar.sav"};
  std::vector<std::future<test_support::ProcessResult>> runs;
  for (int copy = 0; copy < setup.copies; ++copy) {
    runs.push_back(std::async(std::launch::async,
                              [&] { return test_support::run_process("/bin/sh", args, options); }));
  }
  for (auto& run : runs) {
    const auto result = run.get();
    ASSERT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_code, 0) << "signal " << result.signal << "\n" << result.err;
    for (const auto& line : setup.lines) {
      EXPECT_NE((result.out + result.err).find(line), std::string::npos)
          << line << "\n" << result.out << result.err;
    }
    if (setup.expect == Expect::Saved) {
      EXPECT_EQ(result.err.find("Failed to save"), std::string::npos) << result.err;
    }
  }
  ::chmod(folders.work.c_str(), 0755);

  for (std::size_t i = 0; i < setup.data_files.size(); ++i) {
    const std::string after = read_file(folders.root + "/" + setup.data_files[i]);
    if (setup.expect == Expect::Refused) {
      EXPECT_EQ(after, before[i]) << setup.data_files[i] << " changed";
      continue;
    }
    const int found = cartridge_generation(after);
    EXPECT_GT(found, kOldGeneration) << setup.data_files[i] << " holds no newer whole save";
  }
  setup.check(folders);
}

INSTANTIATE_TEST_SUITE_P(FaultSave, SaveSetups, testing::ValuesIn(kSaveSetups),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Every setup a state lives in --------------------------------------------
//
// A state is not a battery save: it can be made again, and a torn one is no
// use. Where it cannot be replaced whole the old one stays and the dump at
// the end of the run fails with the reason; it is never written in place,
// where a kill would tear it. A successful save removes the copies that
// killed saves left beside it, and nothing else.

const std::string kOldState = "an older state, kept whole";

struct StateSetup {
  const char* name;
  std::function<void(const Folders&)> prepare;
  /// The files that hold the old state, relative to `root`.
  std::vector<std::string> state_files;
  Expect expect;
  /// A line of the run's output, or its stop message.
  std::string line;
  bool as_normal_user = false;
  const char* tmpfs_size = nullptr;
  std::function<void(const Folders&)> check = [](const Folders&) {};
};

std::ostream& operator<<(std::ostream& out, const StateSetup& setup) { return out << setup.name; }

/// Fills the folder's file system to the last byte.
void fill_disk(const std::string& dir) {
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(512, 'F');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
}

/// Left by a killed save of the state: the copy, under the name it is made with.
constexpr const char* kLeftCopy = "vellumar.state.partial-Ab3dE9";

const std::vector<StateSetup> kStateSetups = {
    {"PlainFileAndCopiesKilledSavesLeft",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.state", kOldState);
       write_file(f.work + "/" + kLeftCopy, "half a sta");
       write_file(f.work + "/vellumar.state.partial-Zz0000", "");
       // Names that only look alike, and a copy that is a link: none is ours to remove.
       write_file(f.work + "/vellumar.state.backup", "the user's");
       write_file(f.work + "/other.state.partial-Ab3dE9", "another file's copy");
       write_file(f.work + "/vellumar.state.partial-Ab3dE9x", "the user's");
       ::symlink("vellumar.state.backup", (f.work + "/vellumar.state.partial-Link00").c_str());
     },
     {"work/vellumar.state"}, Expect::Saved, "[Infos] State saved to \"vellumar.state\"", false,
     nullptr,
     [](const Folders& f) {
       const std::vector<std::string> kept = {
           "vellumar.state",      "vellumar.sav", "vellumar.state.backup", "other.state.partial-Ab3dE9",
           "vellumar.state.partial-Ab3dE9x", "vellumar.state.partial-Link00"};
       EXPECT_EQ(unexpected_files(f.work, kept), std::vector<std::string>{});
       for (const std::string& name : kept) {
         EXPECT_NE(mode_of(f.work + "/" + name), 0u) << name << " was removed";
       }
     }},
    {"HardLink",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.state", kOldState);
       ::link((f.work + "/vellumar.state").c_str(), (f.elsewhere + "/copy.state").c_str());
     },
     {"work/vellumar.state", "elsewhere/copy.state"}, Expect::Refused,
     "Couldn't save the state to \"vellumar.state\": it has other hard links", false, nullptr,
     [](const Folders& f) {
       EXPECT_EQ(inode_of(f.work + "/vellumar.state"), inode_of(f.elsewhere + "/copy.state"));
     }},
    {"ReadOnlyFolderWritableState",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.state", kOldState);
       write_file(f.work + "/vellumar.sav", cartridge_save(kOldGeneration));
       ::chmod(f.work.c_str(), 0555);
     },
     {"work/vellumar.state"}, Expect::Refused,
     "Couldn't save the state to \"vellumar.state\": no temporary file beside it: Permission "
     "denied",
     true},
    {"FullDisk",
     [](const Folders& f) {
       write_file(f.work + "/vellumar.state", kOldState);
       fill_disk(f.work);
     },
     {"work/vellumar.state"}, Expect::Refused,
     "Couldn't save the state to \"vellumar.state\": no room for a second copy: No space left on "
     "device",
     false, "size=64k",
     [](const Folders& f) {
       EXPECT_EQ(unexpected_files(f.work, {"vellumar.state", "vellumar.sav", "filler"}),
                 std::vector<std::string>{});
     }},
};

struct StateSetups : testing::TestWithParam<StateSetup> {};

TEST_P(StateSetups, AStateIsReplacedWholeOrNotAtAll) {
  const StateSetup& setup = GetParam();
  const CaseRig rig(setup.tmpfs_size, setup.as_normal_user, setup.prepare);
  if (!rig.skip.empty()) GTEST_SKIP() << rig.skip;
  const Folders& folders = rig.folders;
  const auto result = test_support::run_process(
      "/bin/sh",
      {"-c", "exec " + rig.run_as + "\"$0\" \"$@\"", kRunner, "--headless", "--skip-bootrom",
       "--speed", "50", "--frames", "30", "--rom", "../saving.gb", "--save", "vellumar.sav",
       "--state-file", "vellumar.state", "--stop-dump-state"},
      rig.options);
  ::chmod(folders.work.c_str(), 0755);
  ASSERT_FALSE(result.timed_out) << "the run hung";
  EXPECT_EQ(result.exit_code, setup.expect == Expect::Saved ? 0 : 101) << result.err;
  EXPECT_NE((result.out + result.err).find(setup.line), std::string::npos)
      << setup.line << "\n" << result.out << result.err;
  for (const std::string& file : setup.state_files) {
    const std::string after = read_file(folders.root + "/" + file);
    if (setup.expect == Expect::Refused) {
      EXPECT_EQ(after, kOldState) << file << " changed";
    } else {
      EXPECT_EQ(after.substr(0, 8), "VLMSTATE") << file << " holds no new state";
    }
  }
  setup.check(folders);
}

INSTANTIATE_TEST_SUITE_P(FaultSave, StateSetups, testing::ValuesIn(kStateSetups),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FaultSave, TheShippedProgramOutlivesAFileSizeLimitToo) {
  // The game writes its save at its first start; the run never ends by
  // itself, so the timeout ends it, and it must be that and not SIGXFSZ.
  const std::string dir = make_temp_dir();
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.timeout = std::chrono::seconds(8);
  const auto result = test_support::run_process(
      "/bin/sh",
      {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", EMULATOR_PATH, "--headless",
       "--skip-bootrom", "--speed", "20"},
      options);
  EXPECT_TRUE(result.timed_out) << "exit " << result.exit_code << ", signal " << result.signal;
  EXPECT_NE(result.err.find("[Error] Failed to save external RAM (File too large)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(unexpected_files(dir, {}), std::vector<std::string>{}) << "no partial file is left";
}

}  // namespace
