#include "logs/logs.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "logs/stop.hpp"

namespace logs {
namespace {

constexpr std::array<std::string_view, 6> kPrintedNames = {
    "Infos", "Debug", "OpcodeDump", "HaltCycles", "AudioLatency", "Error"};

struct NamedLevel {
  std::string_view name;
  int bit;  // -1 for "none"
};

constexpr std::array<NamedLevel, 7> kCommandLineNames = {{
    {"infos", 0},
    {"debug", 1},
    {"opcode_dump", 2},
    {"halt_cycles", 3},
    {"audio_latency", 4},
    {"errors", 5},
    {"none", -1},
}};

// Bit 7 marks "set"; bits 0-5 are the enabled categories. Written once before
// any other thread exists, read from every thread afterwards.
constexpr unsigned kSetMark = 0x80;

unsigned parse_piece(std::string_view piece) {
  for (const auto& named : kCommandLineNames) {
    if (named.name != piece) continue;
    return named.bit < 0 ? 0u : (1u << named.bit);
  }
  stop(fmt::format("Unknown log level \"{}\"", piece));
}

std::string debug_form(unsigned set) {
  std::string text = "{";
  bool first = true;
  for (unsigned bit = 0; bit < kPrintedNames.size(); ++bit) {
    if ((set & (1u << bit)) == 0) continue;
    if (!first) text += ", ";
    text += kPrintedNames[bit];
    first = false;
  }
  return text + "}";
}

// Logging is best effort. A stream that takes nothing for this long (a pipe
// nobody reads, a stopped terminal) is marked stalled, and its lines are
// dropped without waiting until it takes one again; a slow reader still gets
// every line, at its own pace.
constexpr int kStalledStreamWaitMs = 1000;

struct Stream {
  // One line at a time: room found by poll() is still there for the write.
  std::mutex lock;
  bool stalled = false;
};

Stream& stream_of(int fd) {
  static Stream out, err;
  return fd == STDERR_FILENO ? err : out;
}

/// True when a write can go ahead without blocking (or would fail at once).
bool wait_for_room(int fd, bool stalled) {
  pollfd request{fd, POLLOUT, 0};
  while (true) {
    const int ready = ::poll(&request, 1, stalled ? 0 : kStalledStreamWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready != 0;
  }
}

void write_line(int fd, LogLevel level, std::string_view message) {
  std::string line;
  line.reserve(message.size() + 20);
  line += '[';
  line += printed_name(level);
  line += "] ";
  line += message;
  line += '\n';
  // One write per line keeps lines from different threads apart; a failed
  // write (closed stream, full disk) drops the rest of the line.
  Stream& stream = stream_of(fd);
  const std::lock_guard hold(stream.lock);
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    if (!wait_for_room(fd, stream.stalled)) {
      stream.stalled = true;
      return;
    }
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    stream.stalled = false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

namespace detail {
std::atomic<unsigned> log_level{0};
}  // namespace detail

std::string_view printed_name(LogLevel level) {
  return kPrintedNames[static_cast<std::size_t>(level)];
}

void set_log_level(std::string_view verbosity) {
  unsigned set = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = verbosity.find(',', start);
    std::string_view piece = verbosity.substr(start, comma == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : comma - start);
    set |= parse_piece(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (detail::log_level.load(std::memory_order_acquire) & kSetMark) {
    stop(fmt::format("Log level is already set with value {}", debug_form(set)));
  }
  detail::log_level.store(set | kSetMark, std::memory_order_release);
}

void log(LogLevel level, std::string_view message) {
  if (enabled(level)) write_line(STDOUT_FILENO, level, message);
}

void elog(LogLevel level, std::string_view message) {
  if (enabled(level)) write_line(STDERR_FILENO, level, message);
}

void reset_log_level_for_tests() { detail::log_level.store(0, std::memory_order_release); }

}  // namespace logs
