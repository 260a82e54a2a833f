/*
 * Carries out the link port's transfer rules, driven one step at a time by update_link with the
 * machine's cycle count. Bytes move only through the two byte channels.
 */
#include "desktop/serial/link_port.hpp"

namespace desktop {
namespace {

void send(LinkPort& port, ByteChannel& outgoing, std::uint8_t byte) {
  // Only a peer that stops reading for tens of thousands of transfers fills
  // the queue; its bytes would never be read anyway.
  if (!outgoing.push(byte)) port.output_full.report("Link output is full, byte dropped");
}

bool take_reply(LinkPort& port, io::u128 now, std::uint8_t byte) {
  port.data = byte;
  port.external_clock = false;
  port.transfer = false;
  port.awaiting_reply = false;
  // Example: a reply at cycle 10000 means no new transfer may start before cycle 14097.
  port.next_transfer = now + kTransferCycles;
  return true;
}

bool answers(const LinkPort& port, LinkFlavour flavour) {
  // Without no_response every clocked byte gets an answer; with it, only TCP answers, and only
  // while its own transfer is requested.
  if (!port.no_response) return true;
  return flavour == LinkFlavour::Tcp && port.transfer;
}

bool take_clocked(LinkPort& port, LinkFlavour flavour, io::u128 now, std::uint8_t byte,
                  ByteChannel& outgoing) {
  // Our current data goes out as the answer before the peer's byte overwrites it.
  if (answers(port, flavour)) send(port, outgoing, port.data);
  port.data = byte;
  port.external_clock = true;
  port.transfer = false;
  if (flavour == LinkFlavour::Tcp) port.next_transfer = now + kTransferCycles;
  return true;
}

bool may_start(const LinkPort& port, io::u128 now) {
  return !port.external_clock && !port.awaiting_reply && port.transfer && now > port.next_transfer;
}

void start_transfer(LinkPort& port, io::u128 now, ByteChannel& outgoing) {
  send(port, outgoing, port.data);
  port.awaiting_reply = true;
  if (!port.no_response) return;
  // In no-response mode the transfer finishes at once with 0x00, and update_link still returns
  // false, so no interrupt is requested.
  port.data = 0x00;
  port.transfer = false;
  port.awaiting_reply = false;
  port.next_transfer = now + kTransferCycles;
}

}  // namespace

std::uint8_t read_control(const LinkPort& port) {
  // Bit 7 is the transfer request and bit 0 the internal clock, so a requested master transfer
  // reads 0x81.
  const std::uint8_t requested = port.transfer ? 0x80 : 0x00;
  const std::uint8_t internal = port.external_clock ? 0x00 : 0x01;
  return requested | internal;
}

void write_control(LinkPort& port, std::uint8_t value) {
  port.transfer = (value & 0x80) != 0;
  port.external_clock = (value & 0x01) == 0;
}

bool update_link(LinkPort& port, LinkFlavour flavour, io::u128 now, ByteChannel& incoming,
                 ByteChannel& outgoing) {
  if (flavour == LinkFlavour::Tcp && now < port.next_transfer) return false;
  // At most one byte is taken per call. A byte while awaiting a reply completes our transfer; any
  // other byte makes us the clocked side.
  if (const auto byte = incoming.pop()) {
    if (port.awaiting_reply) return take_reply(port, now, *byte);
    return take_clocked(port, flavour, now, *byte, outgoing);
  }
  // Only a call that received nothing may start a transfer.
  if (may_start(port, now)) start_transfer(port, now, outgoing);
  return false;
}

}  // namespace desktop
