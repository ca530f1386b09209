// Fixed-record files: an array of records of one size behind a small header.
//
//   FLD0: "FLD0", file size (u32, header included), then the records at 8.
//   FLD1: "FLD1", file size, element size (u32), element count (u32), then
//         the records at 16.
//
// All fields little-endian; bytes after the last whole record are ignored.
// read_fld checks a file image and tells where its records are. It trusts
// nothing in the header beyond what the image's own size confirms: the count
// it gives is always what the bytes hold (never more than a FLD1 header
// records), so the records it points to lie inside [begin, end).
//
// Every failure writes one error line naming the table and gives a null
// record pointer; a FLD1 count that differs from the recorded one is a
// warning, and the smaller of the two counts is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdl {

constexpr size_t fld0_header_size = 8;
constexpr size_t fld1_header_size = 16;

struct fld_records_t {
    const uint8_t* records = nullptr;  // the first record, or null when the file is unusable
    size_t count = 0;
};

// `table` is the table's data name, for the log lines. An element size of 0
// gives no records.
fld_records_t read_fld(const uint8_t* begin, const uint8_t* end, const char* table, uint32_t element_size);

}  // namespace kdl
