// The link port's cost on the machine thread, which calls update_serial after
// every instruction: idle (the common case) and while a peer keeps it busy.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "desktop/serial/link_port.hpp"
#include "desktop/serial/tcp_serial.hpp"
#include "desktop/serial/tcp_sockets.hpp"

namespace {

// Goal: an idle port costs a few nanoseconds per instruction.
void BM_IdleUpdate(benchmark::State& state) {
  const int listener = desktop::bind_listener(0);
  auto serial = desktop::TcpSerial::new_listener(desktop::duplicate_listener(listener), false);
  io::u128 now = 0;
  for (auto _ : state) {
    now += 4;
    benchmark::DoNotOptimize(serial->update_serial(now));
  }
  serial.reset();
  ::close(listener);
}
BENCHMARK(BM_IdleUpdate);

// Goal: taking a byte off the incoming queue stays well under 50 ns, so a
// flooding peer cannot slow the machine noticeably.
void BM_TakeByte(benchmark::State& state) {
  desktop::ByteChannel incoming(desktop::kLinkQueueBytes);
  desktop::ByteChannel outgoing(desktop::kLinkQueueBytes);
  desktop::LinkPort port;
  port.no_response = true;
  io::u128 now = 0;
  std::uint8_t byte = 0;
  for (auto _ : state) {
    incoming.push(byte++);
    now += desktop::kTransferCycles;
    benchmark::DoNotOptimize(
        desktop::update_link(port, desktop::LinkFlavour::Tcp, now, incoming, outgoing));
  }
}
BENCHMARK(BM_TakeByte);

}  // namespace

BENCHMARK_MAIN();
