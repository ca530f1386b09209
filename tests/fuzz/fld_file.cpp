// Checks arbitrary bytes as a fixed-record file for several record sizes and
// reads every record it reports, so that a count or offset taken from the
// header without checking shows as a read outside the input. Nearly every
// input is a rejected header: the log is off, or writing it would be all the
// target does.
#include "engine/log.h"
#include "klib/fld.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogEnabled = 0;
    // A copy of its own, so that reads past the input are caught even when
    // the caller's buffer is larger.
    const std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    uint32_t sizes[] = {0, 1, 4, 12, 76, 0};
    if (size >= 12) sizes[5] = static_cast<uint32_t>(data[8] | (data[9] << 8));  // the recorded FLD1 size
    unsigned sum = 0;
    for (uint32_t element : sizes) {
        const kdl::fld_records_t r = kdl::read_fld(begin, end, "fuzz", element);
        if (!r.records) continue;
        if (r.records < begin + kdl::fld0_header_size || r.records > end) __builtin_trap();
        if (element != 0 && r.count > static_cast<size_t>(end - r.records) / element) __builtin_trap();
        for (size_t i = 0; i < r.count * element; ++i) sum += r.records[i];
    }
    return static_cast<int>(sum & 0);
}
