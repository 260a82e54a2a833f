// The link port's transfer rules driven by a peer and a game that do anything
// in any order: random peer bytes, register writes, time jumps and a peer
// that sometimes stops reading. The port must keep its register promises and
// never put more than one byte on the wire per update.
//
// Input: one byte of set-up (flavour, no-response mode), then a program of
// one-byte operations with their operands.

#include <cstddef>
#include <cstdint>

#include "desktop/serial/byte_channel.hpp"
#include "desktop/serial/link_port.hpp"
#include "fuzz_support.hpp"
#include "logs/logs.hpp"

namespace {

using desktop::LinkFlavour;
using desktop::LinkPort;

// Small queues, so a peer that stops reading fills them quickly.
constexpr std::size_t kQueueBytes = 16;

enum class Operation : std::uint8_t {
  PeerSends,
  PeerReads,
  GameWritesData,
  GameWritesControl,
  GameReads,
  Update,
  Count,
};

struct Link {
  LinkPort port;
  LinkFlavour flavour = LinkFlavour::Fifo;
  desktop::ByteChannel incoming{kQueueBytes};
  desktop::ByteChannel outgoing{kQueueBytes};
  io::u128 now = 0;
};

void update(Link& link, fuzz::ByteReader& in) {
  // Mostly small steps, sometimes far past a transfer time.
  const std::uint8_t step = in.byte();
  link.now += step < 0xF0 ? step : static_cast<io::u128>(step) << 12;
  const std::size_t waiting = link.incoming.size();
  const std::size_t sent_before = link.outgoing.size();
  const bool interrupt = desktop::update_link(link.port, link.flavour, link.now, link.incoming,
                                              link.outgoing);
  const std::size_t taken = waiting - link.incoming.size();
  FUZZ_CHECK(taken <= 1);
  FUZZ_CHECK(link.outgoing.size() <= sent_before + 1);
  // Only a byte from the peer completes a transfer with an interrupt.
  if (interrupt) FUZZ_CHECK(taken == 1);
  if (taken == 1) FUZZ_CHECK(!link.port.awaiting_reply);
}

void run_operation(Link& link, Operation op, fuzz::ByteReader& in) {
  switch (op) {
    case Operation::PeerSends:
      link.incoming.push(in.byte());
      break;
    case Operation::PeerReads:
      link.outgoing.pop();
      break;
    case Operation::GameWritesData:
      link.port.data = in.byte();
      break;
    case Operation::GameWritesControl:
      desktop::write_control(link.port, in.byte());
      break;
    case Operation::GameReads:
      FUZZ_CHECK((desktop::read_control(link.port) & 0x7E) == 0);
      break;
    case Operation::Update:
    case Operation::Count:
      update(link, in);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs::set_log_level("none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in{{data, size}};
  Link link;
  const std::uint8_t setup = in.byte();
  link.flavour = (setup & 1) ? LinkFlavour::Tcp : LinkFlavour::Fifo;
  link.port.no_response = (setup & 2) != 0;
  while (!in.empty()) {
    const auto op = static_cast<Operation>(in.byte() % static_cast<std::uint8_t>(Operation::Count));
    run_operation(link, op, in);
    FUZZ_CHECK(link.incoming.size() <= kQueueBytes && link.outgoing.size() <= kQueueBytes);
  }
  return 0;
}
