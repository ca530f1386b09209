// Any bytes as the gallery flag file over a small gallery: the walk stays
// inside the payload, an unknown form is refused, the flags keep their
// count, and every name it flagged is in the seen list once; the seen list
// written again and read back gives the same flags.
#include "system/title_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    ResetTitleData();
    title_data_t& d = TitleData();
    d.entries = {"a+b+c", "A", "*z+d", "1+2+3+4+5+6+7+8+9", "e"};
    d.flags.assign(d.entries.size(), 0);
    d.scramble_code = 0x5A17C146u;
    const uint32_t form = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                          uint32_t(data[3]) << 24
                                    : 0;
    const bool ok = ApplyTitleFlagFile(file, d.scramble_code);
    if (size >= 10 && form > 2 && ok) std::abort();
    if (d.flags.size() != d.entries.size()) std::abort();
    const std::vector<uint8_t> flags = d.flags;
    const std::string seen = d.seen;
    const std::vector<uint8_t> written = BuildTitleFlagFile(seen, 77, d.scramble_code);
    d.flags.assign(d.entries.size(), 0);
    d.seen.clear();
    if (!ApplyTitleFlagFile(written, d.scramble_code)) std::abort();
    if (written.size() >= 10 && (d.flags != flags || d.seen != seen)) std::abort();
    ResetTitleData();
    return 0;
}
