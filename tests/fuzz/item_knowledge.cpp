// Any bytes through the codec of the run's item knowledge: read, written,
// read and written again. The second writing must give the same bytes as
// the first, in id order without id 0, and every entry read back must keep
// the state it was read with.
#include "data/dungeon_body.h"
#include "engine/log.h"
#include "klib/kdl_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel::data;
    LogEnabled = 0;
    // A copy of its own, so that reads past the input are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    knowledge_map_t first;
    read_knowledge(kdl::deserialize(bytes.data(), bytes.data() + bytes.size()), first);
    std::vector<uint8_t> once;
    write_knowledge(first, once);

    knowledge_map_t second;
    read_knowledge(kdl::deserialize(once.data(), once.data() + once.size()), second);
    std::vector<uint8_t> twice;
    write_knowledge(second, twice);
    if (once != twice) __builtin_trap();
    if (second.size() != first.size()) __builtin_trap();
    for (const auto& [id, known] : second) {
        if (id == 0) __builtin_trap();
        const auto it = first.find(id);
        if (it == first.end() || it->second.state != known.state) __builtin_trap();
        if (known.state != 0 && it->second.flag != known.flag) __builtin_trap();
    }
    return 0;
}
