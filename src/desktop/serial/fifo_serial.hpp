#pragma once
// The link cable as two files, normally named pipes shared with a second copy
// of the program: bytes from the peer are read from one, ours written to the
// other.
//
// Threads: the reader opens the input file and moves its bytes into
// `incoming`; the writer opens the output file (creating it if missing) and
// writes what the machine puts on `outgoing`. Both open inside their thread,
// so a pipe waiting for its other end never holds up the machine. Each ends on
// a failure (reported under Error), at the end of its stream, or when the
// destructor raises `stop`; the destructor joins both.

#include <string>
#include <thread>

#include "desktop/screen_messages.hpp"

#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/link_port.hpp"
#include "desktop/serial/stop_signal.hpp"
#include "io/interfaces.hpp"

namespace desktop {

struct FIFOSerial final : io::Serial {
  /// Returns at once; opening and waiting happen on the link threads.
  /// With `messages`, the link made or lost is also said on screen.
  FIFOSerial(std::string input_path, std::string output_path, bool no_response,
             std::shared_ptr<ScreenMessages> messages = nullptr);
  ~FIFOSerial() override;
  FIFOSerial(const FIFOSerial&) = delete;
  FIFOSerial& operator=(const FIFOSerial&) = delete;

  std::uint8_t read_data() override { return port.data; }
  std::uint8_t read_control() override { return desktop::read_control(port); }
  void write_data(std::uint8_t value) override { port.data = value; }
  void write_control(std::uint8_t value) override { desktop::write_control(port, value); }
  bool update_serial(io::u128 cycles) override;
  /// The threads keep running until the device is destroyed.
  void close_serial() override {}

  LinkPort port;
  ByteChannel incoming{kLinkQueueBytes};
  ByteChannel outgoing{kLinkQueueBytes};
  StopSignal stop;

 private:
  /// Set before the threads start, which post to it.
  std::shared_ptr<ScreenMessages> messages_;
  std::thread reader_;
  std::thread writer_;
};

}  // namespace desktop
