#pragma once
// Names the calling thread, so that `top -H`, /proc/PID/task/*/comm and the benchmarks
// can tell a program's threads apart. Linux keeps at most 15 characters.
#include <pthread.h>

namespace platform {

inline void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace platform
