#include "main/stop_signals.hpp"

#include <signal.h>

#include <csignal>

namespace app {
namespace {

/// The signal that asked for the stop, or 0: the process's only flag a handler sets.
volatile std::sig_atomic_t stop_signal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int number) {
  if (stop_signal != 0) {
    // Asked twice: the user does not want to wait for the orderly stop.
    ::signal(number, SIG_DFL);
    ::raise(number);
    return;
  }
  stop_signal = number;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Other threads' system calls go on undisturbed.
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) {
    // A signal ignored from the start stays ignored: nohup's SIGHUP, the
    // SIGINT of a job a script runs in the background.
    struct sigaction inherited {};
    if (::sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

bool stop_requested() { return stop_signal != 0; }

}  // namespace app
