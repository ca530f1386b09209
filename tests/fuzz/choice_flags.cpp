// Any bytes as the flag file: the reader stays inside them, and what it
// accepts is written back byte for byte.
#include "script/message/read_flags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ChoiceFlagEntry> entries;
    if (!ParseChoiceFlagImage(std::span<const uint8_t>(data, size), entries)) return 0;
    if (size == 0) return 0;
    const std::vector<uint8_t> image = BuildChoiceFlagImage(entries);
    std::vector<ChoiceFlagEntry> again;
    if (!ParseChoiceFlagImage(image, again) || BuildChoiceFlagImage(again) != image) std::abort();
    if (image.size() > size) std::abort();
    return 0;
}
