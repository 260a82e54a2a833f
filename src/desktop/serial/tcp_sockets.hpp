#pragma once
// Opening TCP connections for the link: the listening socket made once at
// start-up, accepting one peer, and connecting to one.

#include <cstdint>
#include <string>

#include "desktop/serial/stop_signal.hpp"

namespace desktop {

/// Binds a listening socket on 0.0.0.0:`port` (0 lets the system choose).
/// Stops the program with the system's error when that is not possible.
int bind_listener(std::uint16_t port);

/// The port a listening socket is bound to.
std::uint16_t bound_port(int listener);

/// A handle to the listening socket for one machine run; stops the program
/// when none can be made.
int duplicate_listener(int listener);

/// Waits for one connection on a non-blocking `listener`. Returns the
/// connection, or -1 when stopped or on an error (reported under Error).
/// `peer` receives the peer's address.
int accept_one(int listener, const StopSignal& stop, std::string& peer);

/// Connects to "host:port" ("[v6]:port" for a literal IPv6 address), trying
/// each address the host resolves to in turn. Returns a non-blocking
/// connection and sets `peer` to the address reached, or returns -1 with
/// `error` describing why (empty when stopped).
int connect_to(const std::string& address, const StopSignal& stop, std::string& peer,
               std::string& error);

}  // namespace desktop
