// Where the program's threads can run, for code that sizes its own share of
// the machine (a pool that wakes no more threads than can run at once).
//
// Promises:
//   - runnable_processors counts the processors the calling thread may run
//     on now (its affinity), at least 1. It answers from the kernel, so a
//     test's system facts, which describe a machine to the system report, do
//     not change it; pinning the thread does.
#pragma once

namespace platform {

unsigned runnable_processors();

}  // namespace platform
