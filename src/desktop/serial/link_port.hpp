#pragma once
// The link port's registers and its transfer rules, shared by the FIFO and the
// TCP cable. Plain data and functions: no threads, no descriptors.
//
// Master side (the game wrote FF02 with bits 7 and 0 set):
//   idle --write_control--> transfer requested
//        --update_link, once now > next_transfer--> data sent, awaiting_reply
//        --update_link takes the peer's byte--> idle, interrupt
// Clocked side (a byte arrives while not awaiting a reply):
//   idle or transfer requested --update_link--> answer sent, byte taken as
//   data, external_clock set, transfer cleared, interrupt
// With no_response a master completes at once, with data 0x00 and no interrupt.

#include <cstddef>
#include <cstdint>

#include "desktop/serial/byte_channel.hpp"
#include "io/types.hpp"
#include "logs/repeated_error.hpp"

namespace desktop {

/// The two cables follow the same rules with four differences (see update_link).
enum class LinkFlavour : std::uint8_t { Fifo, Tcp };

/// Most unread bytes kept from a peer, and most bytes waiting to be sent.
inline constexpr std::size_t kLinkQueueBytes = 64 * 1024;

/// Eight bits at 8192 Hz, in machine cycles.
inline constexpr io::u128 kTransferCycles = 4096;

struct LinkPort {
  io::u128 next_transfer = 0;
  bool transfer = false;
  bool awaiting_reply = false;
  bool external_clock = false;
  bool no_response = false;
  std::uint8_t data = 0;
  /// A peer that floods but never reads would otherwise get a line per byte.
  logs::RepeatedError output_full;
};

std::uint8_t read_control(const LinkPort& port);
void write_control(LinkPort& port, std::uint8_t value);

/// Runs after every instruction: takes at most one byte from `incoming`, puts
/// at most one on `outgoing`, and returns true to request the serial interrupt.
/// TCP differs from FIFO in four ways: it does nothing before next_transfer;
/// in no-response mode it still answers while its own transfer is requested;
/// and every received byte pushes next_transfer on by a transfer time.
bool update_link(LinkPort& port, LinkFlavour flavour, io::u128 now, ByteChannel& incoming,
                 ByteChannel& outgoing);

}  // namespace desktop
