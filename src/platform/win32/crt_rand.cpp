/*
 * Steps a linear congruential generator whose per-thread state seeding overwrites.
 */
#include "platform/win32/crt.h"

#include <cstdint>

namespace {

thread_local uint32_t t_rand_state = 1;

}  // namespace

namespace platform {

int crt_rand() {
    t_rand_state = t_rand_state * 214013u + 2531011u;
    // From state 1, the new state 2745024 yields 41.
    return static_cast<int>((t_rand_state >> 16) & 0x7fffu);
}

void crt_srand(unsigned int seed) { t_rand_state = seed; }

}  // namespace platform
