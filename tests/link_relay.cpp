// The test relay between two copies, on its own: it prints its port, relays
// until a copy has gone (or SIGTERM), then writes every byte it passed on as
// "delivered from byte came" lines to the file named last (times in
// microseconds since the relay started; `from` is 0 for the first copy to
// connect, 1 for the other).
//
// Usage: link_relay ROUND_TRIP_MS JITTER_MS LOSS SEED LOG_FILE
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/link_relay.hpp"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: link_relay ROUND_TRIP_MS JITTER_MS LOSS SEED LOG_FILE\n";
    return 2;
  }
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);
  const auto settings = test_support::RelaySettings::for_round_trip(
      std::atof(argv[1]), std::atof(argv[2]), std::atof(argv[3]), 1.0,
      static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  test_support::LinkRelay relay(settings);
  if (relay.port() == 0) {
    std::cerr << "link_relay: no loopback port\n";
    return 1;
  }
  std::cout << relay.port() << std::endl;
  while (!stop_requested && !relay.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  relay.stop();
  std::ofstream log(argv[5]);
  for (const auto& passed : relay.relayed()) {
    log << passed.at.count() << ' ' << passed.from << ' ' << static_cast<unsigned>(passed.byte) << ' '
        << passed.sent_at.count() << '\n';
  }
  return log ? 0 : 1;
}
