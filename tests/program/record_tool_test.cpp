// The input_records tool, run as a tester runs it.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/input/record_format.hpp"
#include "support/process.hpp"

namespace {

using desktop::InputRecord;
using test_support::ProcessResult;
using testing::HasSubstr;

// The tool is run from the build's tools folder, not through the shell's search path, and SetUp
// fails every test early if it has not been built.
const std::string kTool = std::string(TOOLS_DIR) + "/input_records";

// Expected file contents come from the library encoder, so the tool's output is checked against
// the format's own writer and not against hand-written bytes.
std::string bytes_of(const std::vector<InputRecord>& records) {
  const std::vector<std::uint8_t> bytes = desktop::encode_records(records);
  return std::string(bytes.begin(), bytes.end());
}

// stat follows symbolic links, so a link whose target does not exist yet counts as missing; a
// folder or FIFO counts as present.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Each test gets its own fresh temporary folder in dir_, and the tool runs with that folder as its
// working directory, so relative names in arguments resolve there.
class RecordToolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(exists(kTool)) << kTool << " is missing; build the input_records target";
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Truncates any earlier contents and returns the full path, so the result can be passed straight
  // to the tool as an argument.
  std::string write(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
    return path(name);
  }

  // stdin_data is what the tool reads when it is given "-" as its script.
  ProcessResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    test_support::ProcessOptions options;
    options.working_dir = dir_;
    options.stdin_data = stdin_data;
    return test_support::run_process(kTool, args, options);
  }

  std::string dir_ = test_support::make_temp_dir();
};

// The script mixes comment lines, a blank line, leading spaces, a tab, decimal and hex in either
// case, a trailing comment, two equal cycles and the largest 128-bit cycle, so one build exercises
// the whole parser.
const char* const kScript =
    "# Press A at one second, release it a frame later.\n"
    "0 0x0f 0x0f\n"
    "\n"
    "  4194304\t0x0E 15   # A\n"
    "4264528 15 0x0f\n"
    "4264528 0x0f 0x07 # same cycle: applied at the next poll\n"
    "340282366920938463463374607431768211455 0 0\n";

// What the script must parse to: equal cycles stay as two records in script order, and the last
// cycle has every bit set.
const std::vector<InputRecord> kScriptRecords = {
    {0, 0x0F, 0x0F},
    {4194304, 0x0E, 0x0F},
    {4264528, 0x0F, 0x0F},
    {4264528, 0x0F, 0x07},
    {~io::u128{0}, 0x00, 0x00},
};

// Build, list, then build again from the listing: the listing prints bytes as lower-case two-digit
// hex plus a button comment, and must parse back to the very same file.
TEST_F(RecordToolTest, BuildThenListRoundTrips) {
  const ProcessResult built = run({"build", write("script.txt", kScript), "script.rec"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(test_support::read_file(path("script.rec")), bytes_of(kScriptRecords));

  const ProcessResult listed = run({"list", "script.rec"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // A clear bit means held: action 0x0e is A alone, direction 0x07 is Down alone, and 0x00 0x00
  // holds all eight buttons in bit order.
  EXPECT_EQ(listed.out,
            "0 0x0f 0x0f  # nothing held\n"
            "4194304 0x0e 0x0f  # held: A\n"
            "4264528 0x0f 0x0f  # nothing held\n"
            "4264528 0x0f 0x07  # held: Down\n"
            "340282366920938463463374607431768211455 0x00 0x00  "
            "# held: A B Select Start Right Left Up Down\n");

  const ProcessResult rebuilt = run({"build", "-", "again.rec"}, listed.out);
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
  EXPECT_EQ(test_support::read_file(path("again.rec")), bytes_of(kScriptRecords));
}

// An input of only comments and blank lines still creates the output, as a zero-byte file.
TEST_F(RecordToolTest, AnEmptyScriptBuildsAnEmptyFile) {
  const ProcessResult built = run({"build", "-", "empty.rec"}, "# nothing\n\n");
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_TRUE(exists(path("empty.rec")));
  EXPECT_EQ(test_support::read_file(path("empty.rec")), "");
}

// name becomes the test's name suffix, so it holds only letters, digits and underscores.
struct MalformedCase {
  const char* name;
  const char* text;
  const char* message;
};

const MalformedCase kMalformedCases[] = {
    {"two_fields", "0 15 15\n1 2\n", "line 2: expected three fields"},
    {"four_fields", "0 15 15 15\n", "line 1: expected three fields"},
    {"word", "# header\n\nzero 15 15\n", "line 3: cycle \"zero\" is not a decimal"},
    {"negative", "-4 15 15\n", "line 1: cycle \"-4\" is not"},
    {"bare_0x", "0x 15 15\n", "line 1: cycle \"0x\" is not"},
    {"hex_digit_in_decimal", "10 1f 15\n", "line 1: action byte \"1f\" is not"},
    {"action_too_large", "0 0x100 15\n", "line 1: action byte 0x100 is larger than 255"},
    {"direction_too_large", "0 15 256\n", "line 1: direction byte 256 is larger than 255"},
    {"cycle_beyond_128_bits", "340282366920938463463374607431768211456 15 15\n",
     "line 1: cycle 340282366920938463463374607431768211456 is larger than"},
    {"decreasing", "100 15 15\n99 15 14\n", "line 2: cycle 99 is earlier than cycle 100"},
};

class MalformedScripts : public RecordToolTest,
                         public testing::WithParamInterface<MalformedCase> {};

// Data errors exit with 1 (usage errors use 2), and the check runs once for an output that does
// not exist and once for one that does: afterwards neither is created nor changed.
TEST_P(MalformedScripts, AreRejectedAndNothingIsWritten) {
  const MalformedCase& c = GetParam();
  write("keep.rec", "earlier contents");
  for (const std::string& output : {std::string("new.rec"), std::string("keep.rec")}) {
    const ProcessResult result = run({"build", write("bad.txt", c.text), output});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.err, HasSubstr("nothing was written"));
  }
  EXPECT_FALSE(exists(path("new.rec")));
  EXPECT_EQ(test_support::read_file(path("keep.rec")), "earlier contents");
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedScripts, testing::ValuesIn(kMalformedCases),
                         [](const testing::TestParamInfo<MalformedCase>& test) {
                           return std::string(test.param.name);
                         });

// Bytes too few to form a stamp only draw a warning with status 0, while a stamp cut before its
// input bytes fails with status 1; in both cases the whole record before them is still listed.
TEST_F(RecordToolTest, ListExplainsBytesAfterTheLastWholeRecord) {
  const std::string one = bytes_of({{8, 0x0E, 0x0F}});

  const ProcessResult stray = run({"list", write("stray.rec", one + std::string(10, 'x'))});
  EXPECT_EQ(stray.exit_code, 0);
  EXPECT_EQ(stray.out, "8 0x0e 0x0f  # held: A\n");
  EXPECT_THAT(stray.err, HasSubstr("10 stray bytes after the last whole record"));

  const ProcessResult cut = run({"list", write("cut.rec", one + one.substr(0, 17))});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.out, "8 0x0e 0x0f  # held: A\n");
  EXPECT_THAT(cut.err, HasSubstr("Unexpected EOF after cycle but before input"));
}

// Each failure names the file and the system's reason; afterwards no hidden entry may remain in
// the folder, so a failed write cleans up whatever it created beside the output.
TEST_F(RecordToolTest, FilesThatCannotBeUsedGiveAClearMessage) {
  const ProcessResult missing = run({"list", "missing.rec"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("couldn't read missing.rec: No such file or directory"));

  const ProcessResult no_script = run({"build", "missing.txt", "out.rec"});
  EXPECT_EQ(no_script.exit_code, 1);
  EXPECT_THAT(no_script.err, HasSubstr("couldn't read missing.txt"));

  const ProcessResult no_folder = run({"build", "-", "no/out.rec"}, "0 15 15\n");
  EXPECT_EQ(no_folder.exit_code, 1);
  EXPECT_THAT(no_folder.err, HasSubstr("couldn't write no/out.rec: No such file or directory"));

  // A folder sits where the output should go, so writing to that name must fail.
  ASSERT_EQ(::mkdir(path("taken").c_str(), 0755), 0);
  const ProcessResult onto_folder = run({"build", "-", "taken"}, "0 15 15\n");
  EXPECT_EQ(onto_folder.exit_code, 1);
  EXPECT_THAT(onto_folder.err, HasSubstr("couldn't write taken: Is a directory"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
  }
}

// Where the output may go: replaced by rename only where it is a regular file
// (reached through links or not); written as it is where it cannot be replaced.
TEST_F(RecordToolTest, OutputGoesThroughLinksAndIntoPipesWithoutReplacingThem) {
  // The script and the records it must build to, shared by every output kind below.
  const std::string records = bytes_of({{0, 0x0F, 0x0F}, {70224, 0x0E, 0x0F}});
  const std::string script = "0 0x0f 0x0f\n70224 0x0e 0x0f\n";
  write("old.rec", "earlier contents");

  // A symbolic link to a private file: the file gets the records and keeps its mode.
  ASSERT_EQ(::chmod(path("old.rec").c_str(), 0640), 0);
  // The link is relative, so it resolves inside dir_.
  ASSERT_EQ(::symlink("old.rec", path("link.rec").c_str()), 0);
  ProcessResult result = run({"build", "-", "link.rec"}, script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.rec")));
  EXPECT_EQ(test_support::read_file(path("old.rec")), records);
  struct stat info {};
  ASSERT_EQ(::stat(path("old.rec").c_str(), &info), 0);
  // The mask drops the file-type bits so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A hard link: both names keep the one file, and both get the records.
  write("hard.rec", "earlier contents");
  ASSERT_EQ(::link(path("hard.rec").c_str(), path("twin.rec").c_str()), 0);
  result = run({"build", "-", "hard.rec"}, script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test_support::read_file(path("twin.rec")), records) << "the hard link was broken";
  struct stat hard {}, twin {};
  ASSERT_EQ(::stat(path("hard.rec").c_str(), &hard), 0);
  ASSERT_EQ(::stat(path("twin.rec").c_str(), &twin), 0);
  // Equal inode numbers show hard.rec still names the same file, so the records went into it
  // rather than into a new file renamed over it.
  EXPECT_EQ(hard.st_ino, twin.st_ino);

  // A link to a file still to be made, in another folder.
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  // A dangling link into a subfolder: the target is created through the link, and the link itself
  // stays a link.
  ASSERT_EQ(::symlink("sub/new.rec", path("ahead.rec").c_str()), 0);
  result = run({"build", "-", "ahead.rec"}, script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("ahead.rec")));
  EXPECT_EQ(test_support::read_file(path("sub/new.rec")), records);

  // "-" and a link to our standard output (as /dev/stdout is), which is a
  // pipe here: the records alone on standard output, the report on error.
  ASSERT_EQ(::symlink("/proc/self/fd/1", path("stdout").c_str()), 0);
  // The link is followed in the tool's own process, so it reaches the tool's standard output just
  // as "-" does.
  for (const char* output : {"-", "stdout"}) {
    result = run({"build", "-", output}, script);
    ASSERT_EQ(result.exit_code, 0) << output << ": " << result.err;
    // out must hold the binary records alone, so the "wrote N records" report has to go to
    // standard error.
    EXPECT_EQ(result.out, records) << output;
    EXPECT_THAT(result.err, HasSubstr("wrote 2 records to ")) << output;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path("stdout")));

  // A FIFO read by another process.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // cat's open of the FIFO blocks until the tool opens it for writing, so the reader is started
  // first on its own thread.
  auto reader = std::async(std::launch::async, [&] {
    test_support::ProcessOptions options;
    options.timeout = std::chrono::seconds(20);  // a FIFO replaced by a file is never written
    return test_support::run_process("/bin/cat", {path("pipe")}, options);
  });
  result = run({"build", "-", "pipe"}, script);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // get waits for cat to finish, which happens once the tool closes its end of the FIFO.
  EXPECT_EQ(reader.get().out, records);
  EXPECT_TRUE(std::filesystem::is_fifo(path("pipe")));

  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
  }
}

// No arguments, an unknown command and a wrong argument count all print the usage and exit with 2,
// while --help exits with 0.
TEST_F(RecordToolTest, UsageErrorsExitWithStatusTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"show", "x"}, {"list"}, {"list", "a", "b"}, {"build", "a"}}) {
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(args);
    EXPECT_THAT(result.err, HasSubstr("Usage:"));
  }
  EXPECT_EQ(run({"--help"}).exit_code, 0);
}

}  // namespace
