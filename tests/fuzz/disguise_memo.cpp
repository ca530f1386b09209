// Any bytes as the disguise's memo file: decoded without reading outside
// them, into whole UTF-16 units no longer than the bytes allow.
#include "system/disguise_memo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = dunvel::system_menu::decode_disguise_memo({data, size});
    // No encoding makes more than one unit of a byte but the ANSI code page
    // and UTF-8, which never make more than one unit of each byte either.
    if (text.size() > size) __builtin_trap();
    return 0;
}
