#pragma once
// The link cable as one TCP connection, accepted on the listening socket or
// opened to a given address.
//
// States and what moves between them:
//   listening --listener thread accepts one peer--> connected
//   connecting --connect thread connects--> connected
//   connecting --connection fails--> silent (reported under Error)
//   connected: a later connection on the listener is reset at once and
//     logged [refuse_latecomers], so it cannot wait for a slot that is taken;
//     handle_stream starts the reader (socket -> `incoming`) and the
//     writer (`outgoing` -> socket); a lost peer ends them, the link then
//     stays silent
//   any --close_serial or the destructor raises `stop`--> stopped
// The destructor joins every thread. Bytes put on `outgoing` before a
// connection exists wait there and go out once the writer starts. A new
// connection needs a new TcpSerial, that is a new machine run.

#include <memory>
#include <string>
#include <thread>

#include "desktop/screen_messages.hpp"

#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/link_port.hpp"
#include "desktop/serial/stop_signal.hpp"
#include "io/interfaces.hpp"

namespace desktop {

struct TcpSerial final : io::Serial {
  /// Takes ownership of `listener`, a handle to the bound listening socket,
  /// and accepts one peer on it. Returns at once.
  /// With `messages`, the link made or lost is also said on screen.
  static std::unique_ptr<TcpSerial> new_listener(
      int listener, bool no_response, std::shared_ptr<ScreenMessages> messages = nullptr);
  /// Connects to `address` ("host:port") in the background. Returns at once.
  static std::unique_ptr<TcpSerial> connect(std::string address, bool no_response,
                                            std::shared_ptr<ScreenMessages> messages = nullptr);

  ~TcpSerial() override;
  TcpSerial(const TcpSerial&) = delete;
  TcpSerial& operator=(const TcpSerial&) = delete;

  std::uint8_t read_data() override { return port.data; }
  std::uint8_t read_control() override { return desktop::read_control(port); }
  void write_data(std::uint8_t value) override { port.data = value; }
  void write_control(std::uint8_t value) override { desktop::write_control(port, value); }
  bool update_serial(io::u128 cycles) override;
  /// Tells every link thread to end; the destructor waits for them.
  void close_serial() override { stop.raise(); }

  LinkPort port;
  ByteChannel incoming{kLinkQueueBytes};
  ByteChannel outgoing{kLinkQueueBytes};
  StopSignal stop;

 private:
  explicit TcpSerial(bool no_response) { port.no_response = no_response; }

  void run_listener(int listener);
  /// Until stopped: takes every further connection off `listener` and resets it.
  void refuse_latecomers(int listener);
  void run_connect(const std::string& address);
  /// On the listener or connect thread: starts the reader and the writer,
  /// each with its own handle to `connection`, which this takes over.
  void handle_stream(int connection, const std::string& peer);

  /// Set before any link thread starts.
  std::shared_ptr<ScreenMessages> messages_;
  std::thread link_thread_;  // the listener or the connect thread
  // Started by handle_stream on link_thread_, joined after it.
  std::thread reader_;
  std::thread writer_;
};

}  // namespace desktop
