/*
 * Turns a requested amount into a whole count held to a limit, logging the raw request when it is
 * cut.
 */
#include "effect/effect_int.h"

#include "engine/log.h"

namespace efEffect {

int32_t RecordCount(const char* who, const char* what, double asked, int32_t most) {
    const int32_t n = effect_int(asked);
    if (n <= 0) return 0;
    if (n > most) {
        DebugPrintA("%s: %g %s asked for, %d made", who, asked, what, static_cast<int>(most));
        return most;
    }
    return n;
}

}  // namespace efEffect
