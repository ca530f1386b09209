// The cursor table over arbitrary bytes: whole records only, every record's
// frame lookup stays inside its frame count for every kind (also kinds
// outside the table and frame intervals of 0), and a record's fixed fields
// write back to the same bytes.
#include "app/frame/cursor.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel::cursor;
    const std::vector<CursorRecord> table = ParseCursorTable(data, size);
    if (table.size() != size / kRecordSize) __builtin_trap();
    for (size_t i = 0; i < table.size(); ++i) {
        const CursorRecord& r = table[i];
        for (int32_t kind = -2; kind < kKinds + 2; ++kind) {
            for (double t : {0.0, 0.05, 0.25, 1e3, 1e12}) {
                const int32_t f = CursorFrameAt(r, kind, t);
                const int32_t k = kind < 0 || kind >= kKinds || kind == 4 ? 0 : kind;
                if (f < 0 || (f > 0 && f >= r.frames[k].count)) __builtin_trap();
            }
        }
        const std::vector<uint8_t> again = SerializeCursorRecord(r);
        const uint8_t* original = data + i * kRecordSize;
        // Past the texts' terminators the bytes are not kept; the numbers are.
        if (std::memcmp(again.data() + 96, original + 96, kRecordSize - 96) != 0) __builtin_trap();
    }
    return 0;
}
