/*
 * Checks an image step by step: its length, the recorded file size, the magic, then for FLD1 the
 * element size and count. The result points into the caller's buffer and owns nothing, so it lasts
 * only as long as that buffer. Callers must test the record pointer, since a nonzero count can
 * stand beside a null one.
 */
#include "klib/fld.h"

#include "engine/byte_io.h"
#include "engine/log.h"

#include <algorithm>

namespace kdl {

fld_records_t read_fld(const uint8_t* begin, const uint8_t* end, const char* table, uint32_t element_size) {
    fld_records_t result;
    if (!table) table = "";
    const size_t bytes = begin && end > begin ? static_cast<size_t>(end - begin) : 0;
    // Needs bytes >= header, or the unsigned subtraction wraps. 100 bytes with a 16-byte header
    // and 28-byte elements give 84 / 28 = 3.
    const auto whole = [&](size_t header) -> size_t { return element_size ? (bytes - header) / element_size : 0; };

    if (bytes < fld0_header_size) {
        DV_LOG_ERROR << "unknown file format. " << table << dunvel::LOG::end_line;
        return result;
    }
    dunvel::byte_reader in(begin, bytes);
    const std::string_view magic = in.text(4);
    const uint32_t recorded_size = in.u32();
    if (recorded_size != bytes) {
        DV_LOG_ERROR << "file size." << " read size:" << bytes << " wrote size:" << recorded_size << " " << table
                     << dunvel::LOG::end_line;
        return result;
    }
    if (magic == "FLD0") {
        result.records = begin + fld0_header_size;
        result.count = whole(fld0_header_size);
        return result;
    }
    if (magic != "FLD1") {
        DV_LOG_ERROR << "unknown file version. " << table << dunvel::LOG::end_line;
        return result;
    }
    // A FLD1 image of 8 to 15 bytes gets this far, too short for the two reads below and for
    // whole().
    if (bytes < fld1_header_size) {
        DV_LOG_ERROR << "header size." << " read size:" << bytes << " header size:" << fld1_header_size << " "
                     << table << dunvel::LOG::end_line;
        return result;
    }
    const uint32_t recorded_element = in.u32();
    const uint32_t recorded_count = in.u32();
    result.records = begin + fld1_header_size;
    result.count = whole(fld1_header_size);
    // A table without whole records passes whatever its element size. On a mismatch only the
    // pointer is cleared.
    if (recorded_element != element_size && result.count != 0) {
        DV_LOG_ERROR << "element size." << " request size:" << element_size << " recorded size:" << recorded_element
                     << " " << table << dunvel::LOG::end_line;
        result.records = nullptr;
    }
    // With 3 whole records, a recorded 5 gives 3 and a recorded 2 gives 2.
    if (result.count != recorded_count) {
        DV_LOG_WARNING << "element count." << " read count:" << result.count << " recorded count:" << recorded_count
                       << " " << table << dunvel::LOG::end_line;
        result.count = std::min<size_t>(result.count, recorded_count);
    }
    return result;
}

}  // namespace kdl
