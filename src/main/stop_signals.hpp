#pragma once
// SIGINT, SIGTERM and SIGHUP end a run the way closing the window does: the
// run loop sees the request at its next turn (every wait on the main thread
// lasts a frame at most), then the state is dumped if asked, the record file
// and the battery save are finished, and the program ends without a restart.
// A second signal ends the program at once, by the signal's own default. A
// signal the program was started with ignored stays ignored.
//
// The handler only sets the one flag below, which nothing clears.

namespace app {

/// Installs the handlers; once per process, before the first run.
void catch_stop_signals();

/// Whether a stop signal has arrived.
bool stop_requested();

}  // namespace app
