#include "desktop/serial/fifo_serial.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/serial/descriptors.hpp"
#include "desktop/serial/link_pumps.hpp"
#include "desktop/thread_name.hpp"
#include "logs/logs.hpp"

namespace desktop {
namespace {

using logs::LogLevel;

// How often the writer looks again for a reader on the output pipe.
constexpr int kReaderRetryMs = 50;

void run_reader(const std::string& path, ByteChannel& incoming, const StopSignal& stop,
                ScreenMessages* messages) {
  // Non-blocking, so opening a pipe does not wait for its writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    logs::elog(LogLevel::Error, "Couldn't open link input \"{}\": {}", path, describe_error(errno));
    return;
  }
  const PumpResult result = pump_in(fd.get(), incoming, stop);
  if (result.end == PumpEnd::Failed) {
    logs::elog(LogLevel::Error, "Link input \"{}\" failed: {}", path, describe_error(result.error));
  } else if (result.end == PumpEnd::EndOfStream) {
    logs::log(LogLevel::Infos, "Link input \"{}\" closed by the peer", path);
  } else {
    return;
  }
  if (messages) messages->post("Link cable lost");
}

/// Opens the output, waiting without blocking for a pipe's reader; -1 when
/// stopped or failed.
int open_output(const std::string& path, const StopSignal& stop) {
  while (!stop.raised()) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // ENXIO: a named pipe that nobody reads yet.
    if (errno == ENXIO) {
      wait_for_stop(stop, kReaderRetryMs);
      continue;
    }
    logs::elog(LogLevel::Error, "Couldn't open link output \"{}\": {}", path,
               describe_error(errno));
    return -1;
  }
  return -1;
}

void run_writer(const std::string& path, ByteChannel& outgoing, const StopSignal& stop,
                ScreenMessages* messages) {
  // A reader that goes away must end this thread with EPIPE, not the program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  UniqueFd fd(open_output(path, stop));
  if (fd.get() < 0) return;
  // The pipe has its reader: the partner is there.
  if (messages) messages->post("Link cable connected: " + path);
  const PumpResult result = pump_out(fd.get(), outgoing, stop, false);
  if (result.end == PumpEnd::Failed) {
    logs::elog(LogLevel::Error, "Link output \"{}\" failed: {}", path,
               describe_error(result.error));
  }
}

}  // namespace

FIFOSerial::FIFOSerial(std::string input_path, std::string output_path, bool no_response,
                       std::shared_ptr<ScreenMessages> messages)
    : messages_(std::move(messages)) {
  port.no_response = no_response;
  reader_ = std::thread([this, path = std::move(input_path)] {
    name_this_thread("link-reader");
    run_reader(path, incoming, stop, messages_.get());
  });
  try {
    writer_ =
        std::thread([this, path = std::move(output_path)] {
          name_this_thread("link-writer");
          run_writer(path, outgoing, stop, messages_.get());
        });
  } catch (...) {
    stop.raise();
    reader_.join();
    throw;
  }
}

FIFOSerial::~FIFOSerial() {
  stop.raise();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

bool FIFOSerial::update_serial(io::u128 cycles) {
  return update_link(port, LinkFlavour::Fifo, cycles, incoming, outgoing);
}

}  // namespace desktop
