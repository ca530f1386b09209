// Archive index parser: headers, directory inflate, the checks and the merge
// of a whole archive image; and the directory walker on raw bytes (the first
// four bytes are the root entry count, the rest a directory as inflated).
#include "engine/archive.h"
#include "engine/pak_format.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    size_t nodes = 0;
    dunvel::pak::index_image(bytes, &nodes);
    if (size >= 4) {
        uint32_t rootCount = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
        dunvel::pak::walk_directory(bytes.subspan(4), rootCount, size, nullptr);
    }
    return 0;
}
