/*
 * Runs a program as a child with its three standard streams on pipes: it writes the given input
 * and reads both outputs in one poll loop until both output pipes reach end of file or the
 * deadline passes, then reaps the child and reports how it ended. On a timeout the child's whole
 * process group is killed. Helpers for a fresh temporary directory and a whole-file read go with
 * it.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

// Setting -1 after closing lets the loop and the final cleanup call this again on the same
// descriptor without harm.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps these ends out of the executed program; the copies that dup2 puts on 0, 1 and
  // 2 do not carry the flag, so only those survive execv.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // execv takes char* but does not change the strings, and they outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::setpgid(0, 0);
    // A failed chdir and a failed execv both end the child with 127.
    if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) _exit(127);
    // The settings of whoever runs the tests must not change what they see:
    // a folder that does not exist holds no settings file.
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/vellumar-test-config", 1);
    // Applied after XDG_CONFIG_HOME, so a test can set that variable itself.
    for (const auto& [key, value] : options.env) ::setenv(key.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(in_pipe[0]);
  if (options.started) options.started(pid);
  int in_fd = in_pipe[1];
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t in_written = 0;
  // With no input, closing at once gives the child end of file on its first read.
  if (options.stdin_data.empty()) close_fd(in_fd);

  ProcessResult result;
  // Slots are rebuilt each pass, so index_of maps them back: 0 is stdout, 1 stderr, 2 stdin. With
  // stdout closed and stdin open, slot 0 holds stderr (1) and slot 1 holds stdin (2).
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd pfds[3];
    int n = 0;
    int index_of[3];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      pfds[n] = {fds[i], POLLIN, 0};
      index_of[n++] = i;
    }
    if (in_fd >= 0) {
      pfds[n] = {in_fd, POLLOUT, 0};
      index_of[n++] = 2;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Under a millisecond left rounds to zero and counts as expired; the negative pid signals the
    // group the child leads.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (::poll(pfds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (pfds[k].revents == 0) continue;
      const int i = index_of[k];
      // A partial write moves in_written on; the pipe closes once all is written or a write fails.
      if (i == 2) {
        const auto& data = options.stdin_data;
        ssize_t w = ::write(in_fd, data.data() + in_written, data.size() - in_written);
        if (w > 0) in_written += static_cast<std::size_t>(w);
        if (w < 0 || in_written == data.size()) close_fd(in_fd);
        continue;
      }
      char buffer[65536];
      // End of file or an error closes that stream, which is what ends the loop.
      ssize_t r = ::read(fds[i], buffer, sizeof buffer);
      if (r > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(r));
      } else {
        close_fd(fds[i]);
      }
    }
  }
  // Needed after a timeout break, when pipes may still be open.
  close_fd(fds[0]);
  close_fd(fds[1]);
  close_fd(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A killed child leaves exit_code at -1 and sets signal.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult run_emulator(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(EMULATOR_PATH, args, options);
}

// mkdtemp fills in the XXXXXX in place and creates the directory.
std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/vellumar-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace test_support
