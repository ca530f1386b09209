// Reads arbitrary bytes as the battle's map document and runs both restore
// readers over it: the 16-byte seed state and every 64-bit entry the battle
// restore reads, plus every key the document itself holds.
#include "data/script_ops.h"
#include "klib/kdl_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    std::array<uint8_t, 16> seeds{};
    const bool restored = dunvel::data::restore_unit_list(seeds, root);
    if (restored && !root.is_map()) __builtin_trap();
    for (const char* key : {"reloc", "rlocate", "ritem", "rtrap", "rbomb", "seeds", ""}) {
        int64_t value = 0;
        (void)dunvel::data::restore_unit_entry(value, root, key);
    }
    if (const auto* map = root.map()) {
        for (const auto& [key, item] : *map) {
            int64_t value = 0;
            const std::string name(key.view());
            (void)dunvel::data::restore_unit_entry(value, root, name.c_str());
        }
    }
    return 0;
}
