#pragma once
// Names the calling thread as the kernel shows it (/proc, top -H, perf), so
// the program's threads can be told apart and measured one by one. Linux
// keeps at most 15 characters.

#include <pthread.h>

namespace desktop {

inline void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace desktop
