// The "SCR " chunk reader over arbitrary bytes: it never reads past them, and
// what it accepts writes back as a chunk that reads to the same map.
#include "script/host/script_vars.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    script_var_map_t map;
    if (!LoadScriptVars(map, bytes)) {
        if (!map.empty()) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> written;
    WriteScriptVars(map, written);
    script_var_map_t again;
    if (!LoadScriptVars(again, written) || again.size() != map.size()) __builtin_trap();
    std::vector<uint8_t> rewritten;
    WriteScriptVars(again, rewritten);
    if (rewritten != written) __builtin_trap();
    return 0;
}
