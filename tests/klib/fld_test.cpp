/*
 * Checks how read_fld turns a file image into a record pointer and count, and which log lines each
 * fault leaves. Images are built in memory, well formed or with one part deliberately wrong, and
 * read with a requested record size. The results point into the image, so it must stay alive while
 * they are used.
 */
#include "klib/fld.h"

#include "engine/byte_io.h"
#include "klib/fld_writer.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

// The bytes count up from 1, so none of these short runs contains a zero.
bytes_t records(size_t n) {
    bytes_t r(n);
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(i + 1);
    return r;
}

// A header with any magic and recorded size, then `rest`.
bytes_t raw(std::string_view magic, uint32_t size, const bytes_t& rest = {}) {
    bytes_t out(magic.begin(), magic.end());
    dunvel::byte_writer w(out);
    w.u32(size);
    w.bytes(rest);
    return out;
}

// The count is recorded as given, even where it disagrees with the bytes in recs.
bytes_t fld1(uint32_t element_size, uint32_t count, const bytes_t& recs) {
    return kdl::make_fld1(recs, element_size, count);
}

class ReadFldTest : public klibtest::DataFolderTest {};

TEST_F(ReadFldTest, ChecksTheHeaderAndLogsEachFaultInItsOwnWords) {
    struct Case {
        const char* what;
        bytes_t file;
        ptrdiff_t first;  // offset of the first record, -1 for null
        size_t count;
        std::vector<std::string> log;
    };
    // Records start at offset 8 after an FLD0 header and at 16 after FLD1. The smaller count wins:
    // 8 bytes of 4-byte records make 2, so a recorded 5 gives 2 and a recorded 1 gives 1, both
    // with a warning. The present count uses the requested size, so 12 bytes count as 3 even when
    // the file records a size of 8.
    const Case cases[] = {
        {"7 bytes", bytes_t(7, 'F'), -1, 0, {"error: unknown file format. btUnit"}},
        {"nothing", {}, -1, 0, {"error: unknown file format. btUnit"}},
        {"FLD0 with a wrong size, before the magic is looked at", raw("FLD0", 99, records(4)), -1, 0,
         {"error: file size. read size:12 wrote size:99 btUnit"}},
        {"unknown magic with a wrong size", raw("ABCD", 7), -1, 0, {"error: file size. read size:8 wrote size:7 btUnit"}},
        {"unknown magic", raw("FLD2", 12, records(4)), -1, 0, {"error: unknown file version. btUnit"}},
        {"FLD0 trusted, remainder ignored", kdl::make_fld0(records(10)), 8, 2, {}},
        {"FLD0 header alone", kdl::make_fld0({}), 8, 0, {}},
        {"FLD1 shorter than its header", raw("FLD1", 12, records(4)), -1, 0,
         {"error: header size. read size:12 header size:16 btUnit"}},
        {"FLD1 header alone, count 0", fld1(4, 0, {}), 16, 0, {}},
        {"FLD1 header alone, count 3", fld1(4, 3, {}), 16, 0,
         {"warning: element count. read count:0 recorded count:3 btUnit"}},
        {"FLD1 with 2.5 records and count 2", fld1(4, 2, records(10)), 16, 2, {}},
        {"FLD1 recording more records than it holds", fld1(4, 5, records(8)), 16, 2,
         {"warning: element count. read count:2 recorded count:5 btUnit"}},
        {"FLD1 recording fewer records than it holds", fld1(4, 1, records(8)), 16, 1,
         {"warning: element count. read count:2 recorded count:1 btUnit"}},
        {"FLD1 element size differs, then the count check", fld1(8, 1, records(12)), -1, 1,
         {"error: element size. request size:4 recorded size:8 btUnit",
          "warning: element count. read count:3 recorded count:1 btUnit"}},
        {"FLD1 element size differs but no record fits", fld1(8, 0, records(3)), 16, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty vector may give a null pointer here, so read_fld must reject an empty range
        // without reading from it.
        const uint8_t* begin = c.file.data();
        const kdl::fld_records_t r = kdl::read_fld(begin, begin + c.file.size(), "btUnit", 4);
        if (c.first < 0)
            EXPECT_EQ(r.records, nullptr);
        else
            EXPECT_EQ(r.records, begin + c.first);
        // Checked for null results too: a wrong element size gives null together with a count of
        // 1, so callers must test the pointer and not the count.
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(log_lines("klib/fld.cpp"), c.log);
    }
}

TEST_F(ReadFldTest, ZeroElementSizeGivesNoRecordsAndDoesNotDivide) {
    // The recorded size is 0 as well, so the sizes agree and only a check for zero stands before
    // the division.
    const bytes_t f1 = fld1(0, 0, records(8));
    const bytes_t f0 = kdl::make_fld0(records(8));
    EXPECT_EQ(kdl::read_fld(f1.data(), f1.data() + f1.size(), "t", 0).count, 0u);
    EXPECT_EQ(kdl::read_fld(f0.data(), f0.data() + f0.size(), "t", 0).count, 0u);
}

TEST_F(ReadFldTest, ANullTableNameStillEndsTheLine) {
    const bytes_t seven(7, 0);
    kdl::read_fld(seven.data(), seven.data() + 7, nullptr, 4);
    // A second fault shows that the first line was ended; otherwise both messages would come back
    // as one.
    kdl::read_fld(seven.data(), seven.data() + 7, "next", 4);
    EXPECT_EQ(log_lines("klib/fld.cpp"),
              (std::vector<std::string>{"error: unknown file format. ", "error: unknown file format. next"}));
}

}  // namespace
