/*
 * Checks how a table of fixed-size records loads, sorts, looks up and reloads, and how its record
 * views read and write bytes. Tests put a file under the fixture's program folder, build a table
 * with the same name, and let the first access bring the file in. Results are compared as copied
 * key and value pairs, and faults as captured log lines. A loaded table keeps its contents until a
 * reload is requested, so a rewritten file counts only after that call. The threading test holds a
 * load open through static flags, which must be reset before the first lookup.
 */
#include "klib/fld_table.h"

#include "engine/byte_io.h"
#include "klib/fld_writer.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

// 12 bytes: key, value, order.
struct unit_rec : dunvel::fld_record<unit_rec, 12> {
    using fld_record::fld_record;
    // Must match the offset order() reads, because the tests read back through order() the file
    // position that the load stores in each record.
    static constexpr size_t order_offset = 8;
    int32_t id() const { return field<int32_t, 0>(); }
    int32_t value() const { return field<int32_t, 4>(); }
    int32_t order() const { return field<int32_t, 8>(); }
    using fld_less = dunvel::fld_detail::key_less<unit_rec, int32_t, &unit_rec::id>;
};

// 8 bytes: an unsigned 64-bit key, as the race-number table has.
struct race_rec : dunvel::fld_record<race_rec, 8> {
    using fld_record::fld_record;
    uint64_t key() const { return field<uint64_t, 0>(); }
    using fld_less = dunvel::fld_detail::key_less<race_rec, uint64_t, &race_rec::key>;
};

// Packed as 2 + 4 + 4 bytes, so the float starts at offset 2, off its natural alignment. It has no
// fld_less, since its table keeps file order and is never searched by key.
struct named_rec : dunvel::fld_record<named_rec, 10> {
    using fld_record::fld_record;
    int16_t id() const { return field<int16_t, 0>(); }
    float rate() const { return field<float, 2>(); }
    std::string_view name() const { return text<6, 4>(); }
};

// Builds a whole file image, header included, with 12 bytes per row. The order field starts as -1,
// which is no file position, so a record that was left unnumbered would show.
bytes_t unit_file(const std::vector<std::pair<int32_t, int32_t>>& rows, int32_t order = -1) {
    bytes_t recs;
    dunvel::byte_writer w(recs);
    for (const auto& [id, value] : rows) {
        w.i32(id);
        w.i32(value);
        w.i32(order);
    }
    return kdl::make_fld1(recs, 12);
}

// Copies the fields out of the record views in table order, so that they compare with plain pairs.
std::vector<std::pair<int32_t, int32_t>> contents(dunvel::fld_range<unit_rec> range) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (unit_rec r : range) out.emplace_back(r.id(), r.value());
    return out;
}

using unit_table = dunvel::fld_t<unit_rec, unit_rec::fld_less, dunvel::fld_detail::recorde_order_t>;

class FldTableTest : public klibtest::DataFolderTest {};

TEST_F(FldTableTest, LoadsOnFirstLookupSortsStablyAndNumbersFileOrder) {
    // Built before the file exists: a table that read in its constructor would find no file and
    // then stay empty.
    unit_table table("btUnit");
    // Nothing is read before the first lookup.
    write_data("btUnit", unit_file({{5, 0}, {1, 1}, {5, 2}, {3, 3}, {1, 4}, {9, 5}}));
    EXPECT_FALSE(table.loaded());

    // Each value is the row's position in the file, so equal keys show whether the sort is stable:
    // key 1 must give 1 before 4, and key 5 must give 0 before 2.
    EXPECT_EQ(contents(table.records()), (std::vector<std::pair<int32_t, int32_t>>{
                                             {1, 1}, {1, 4}, {3, 3}, {5, 0}, {5, 2}, {9, 5}}));
    EXPECT_TRUE(table.loaded());
    // The numbers are file positions, not sorted ones, so they must be given before the sort moves
    // the records. The first sorted record was second in the file and reads 1.
    std::vector<int32_t> orders;
    for (unit_rec r : table.records()) orders.push_back(r.order());
    EXPECT_EQ(orders, (std::vector<int32_t>{1, 4, 3, 0, 2, 5}));

    // find: the first record of the key, or none below, between and above the keys.
    EXPECT_EQ(table.find(3).value(), 3);
    EXPECT_EQ(table.find(5).value(), 0);
    EXPECT_EQ(table.find(1), table.records()[0]);
    for (int32_t missing : {-100, 0, 2, 4, 6, 10}) EXPECT_FALSE(table.find(missing)) << missing;

    EXPECT_EQ(contents(table.equal_range(5)), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {5, 2}}));
    EXPECT_EQ(contents(table.equal_range(9)), (std::vector<std::pair<int32_t, int32_t>>{{9, 5}}));
    // An empty range sits at the lower bound.
    const auto none = table.equal_range(4);
    EXPECT_TRUE(none.empty());
    // Keys 1, 1 and 3 lie below 4, so the lower bound is index 3, where the first 5 stands.
    EXPECT_EQ(none.begin() - table.records().begin(), 3);
    EXPECT_EQ(table.equal_range(100).begin(), table.records().end());
    EXPECT_EQ(log_lines(""), std::vector<std::string>{});
}

TEST_F(FldTableTest, LargeTablesSortStablyLikeTheStandardStableSort) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<std::pair<int32_t, int32_t>> rows;
        // The 1000 rows share 40 keys, -20 to 19, so runs of equal keys are long. The value i is
        // unique and gives away two equal rows that changed places.
        for (int32_t i = 0; i < 1000; ++i) rows.emplace_back(static_cast<int32_t>(rng() % 40) - 20, i);
        write_data("btSkill", unit_file(rows));
        unit_table table("btSkill");
        // Sorted only after unit_file has taken the rows in their random order; from here on they
        // are the expected result.
        std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
        ASSERT_EQ(contents(table.records()), rows);
        // Runs one key past each end, -21 and 20, to cover empty ranges at the beginning and end
        // of the table.
        for (int32_t key = -21; key <= 20; ++key) {
            // The 0 in the searched pair has no effect, as the comparison looks at the key alone.
            const auto want = std::equal_range(rows.begin(), rows.end(), std::pair{key, 0},
                                               [](auto& a, auto& b) { return a.first < b.first; });
            const auto got = table.equal_range(key);
            EXPECT_EQ(got.begin() - table.records().begin(), want.first - rows.begin()) << key;
            EXPECT_EQ(got.size(), static_cast<size_t>(want.second - want.first)) << key;
        }
    }
}

TEST_F(FldTableTest, UnsignedKeysOrderAsUnsigned) {
    bytes_t recs;
    dunvel::byte_writer w(recs);
    // The top-bit key would sort first if compared as signed, and 0x100000000 would become 0 if
    // cut to 32 bits.
    for (uint64_t k : {0x8000000000000000ull, 2ull, 0x100000000ull, 1ull}) w.u64(k);
    write_data("btRaceNo", kdl::make_fld1(recs, 8));
    dunvel::fld_t<race_rec> table("btRaceNo");
    std::vector<uint64_t> keys;
    for (race_rec r : table.records()) keys.push_back(r.key());
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 2, 0x100000000ull, 0x8000000000000000ull}));
    EXPECT_TRUE(table.find(uint64_t{0x100000000ull}));
    // Key 0 is absent, so a match here would mean that the upper half of 0x100000000 was lost.
    EXPECT_FALSE(table.find(uint64_t{0}));
}

TEST_F(FldTableTest, TablesWithoutOrderKeepFileOrderAndReadTheirFields) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(kdl::fld_text_to_file("id:i16 rate:f32 name:text[4]\n"
                                      "9 0.5 \"abcd\"\n"
                                      "-3 -1.25 \"x\"\n"
                                      "4 1e3 \"\"\n",
                                      file, error))
        << error;
    write_data("btLevel", file);
    // With no_operate in place of an ordering, the ids stay as 9, -3, 4, which a sort would have
    // changed.
    dunvel::fld_t<named_rec, dunvel::fld_detail::no_operate> table("btLevel");
    const auto all = table.records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id(), 9);
    EXPECT_EQ(all[0].name(), "abcd");  // a full field has no terminator
    EXPECT_EQ(all[1].id(), -3);
    EXPECT_EQ(all[1].rate(), -1.25f);
    EXPECT_EQ(all[1].name(), "x");
    EXPECT_EQ(all[2].rate(), 1000.0f);
    EXPECT_EQ(all[2].name(), "");
}

TEST_F(FldTableTest, AMissingFileLeavesAnEmptyTableThatIsNotReadAgainUntilAReload) {
    unit_table table("btMissing");
    // The first failed lookup already marks the table as loaded. The accesses after it do not try
    // the file again, which is why the log holds one line and not three.
    EXPECT_FALSE(table.find(1));
    EXPECT_TRUE(table.records().empty());
    EXPECT_TRUE(table.equal_range(1).empty());
    EXPECT_TRUE(table.loaded());
    const std::vector<std::string> log = log_lines("");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("File not found. \"")) << log[0];
    EXPECT_TRUE(log[0].ends_with("data/btMissing.dat\"")) << log[0];

    // The file appearing later changes nothing until a reload is requested.
    write_data("btMissing", unit_file({{1, 10}}));
    EXPECT_FALSE(table.find(1));
    EXPECT_EQ(log_lines(""), std::vector<std::string>{});
    table.request_reload();
    EXPECT_FALSE(table.loaded());
    EXPECT_EQ(table.find(1).value(), 10);
}

TEST_F(FldTableTest, ReloadReadsTheFileAgainOnlyWhenLoaded) {
    unit_table table("btFloor");
    // Never loaded: nothing happens, and the first access still loads.
    table.request_reload();
    EXPECT_FALSE(table.loaded());
    write_data("btFloor", unit_file({{1, 100}}));
    EXPECT_EQ(table.find(1).value(), 100);

    write_data("btFloor", unit_file({{1, 200}, {2, 300}}));
    EXPECT_EQ(table.find(1).value(), 100);  // loaded tables are not read again
    table.request_reload();
    table.request_reload();  // twice is the same as once
    EXPECT_EQ(table.find(1).value(), 200);
    EXPECT_EQ(table.records().size(), 2u);
}

TEST_F(FldTableTest, UnusableFilesGiveEmptyTablesAndShortOnesTheirRecords) {
    // A record size other than the table's.
    write_data("btWide", kdl::make_fld1(bytes_t(32, 1), 16));
    // The file's records are 16 bytes and unit_rec is 12, so none of them can be viewed as a
    // unit_rec.
    unit_table wide("btWide");
    EXPECT_TRUE(wide.records().empty());
    EXPECT_EQ(log_lines("klib/fld.cpp"),
              std::vector<std::string>{"error: element size. request size:12 recorded size:16 btWide"});

    // A header recording more records than the file holds: only those present.
    bytes_t recs = unit_file({{4, 1}, {2, 2}});
    // Drops the 16-byte header to get the two bare records, which are then wrapped again under a
    // header that claims five.
    recs.erase(recs.begin(), recs.begin() + 16);
    write_data("btShort", kdl::make_fld1(recs, 12, 5));
    unit_table shortened("btShort");
    EXPECT_EQ(contents(shortened.records()), (std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {4, 1}}));
    EXPECT_EQ(log_lines("klib/fld.cpp"),
              std::vector<std::string>{"warning: element count. read count:2 recorded count:5 btShort"});

    // A reload that finds an unusable file empties a loaded table.
    write_data("btShort", bytes_t(5, 0));
    // The two records from the first load must not survive: a failed reload leaves the table empty
    // rather than stale.
    shortened.request_reload();
    EXPECT_TRUE(shortened.records().empty());
    EXPECT_EQ(log_lines("klib/fld.cpp"), std::vector<std::string>{"error: unknown file format. btShort"});
}

TEST_F(FldTableTest, LogLinesNameTheirSourceFileByItsPathInsideTheProject) {
    write_data("btBad", bytes_t(5, 0));
    unit_table bad("btBad");
    EXPECT_TRUE(bad.records().empty());
    // Reads the raw output, because log_lines would strip the source path and the line ending that
    // are checked here.
    EXPECT_EQ(platform::testing::take_debug_output(), u"src/klib/fld.cpp(-1): error: unknown file format. btBad\r\n");
}

TEST_F(FldTableTest, ATableWithoutHeaderIsAllRecordsAndIgnoresARemainder) {
    bytes_t recs = unit_file({{7, 1}, {3, 2}});
    recs.erase(recs.begin(), recs.begin() + 16);
    // The file is now 27 bytes: two records of 12 and 3 bytes left over, too few for a third.
    recs.insert(recs.end(), {0xAA, 0xBB, 0xCC});
    write_data("btRaw", recs);
    // The false says that the file has no header, so the record count comes from the file size
    // alone. Sorting still applies.
    unit_table table("btRaw", false);
    EXPECT_EQ(contents(table.records()), (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {7, 1}}));
}

// Tables are process-wide objects that need no dynamic initialisation.
constinit unit_table g_shops("btShop");

TEST_F(FldTableTest, LoadsFromAnArchive) {
    mount_data({{"btShop", unit_file({{2, 20}, {1, 10}})}});
    // The table outlives the test, so contents left by an earlier run in the same process are
    // dropped first. On a table that was never loaded this does nothing.
    g_shops.request_reload();
    EXPECT_EQ(g_shops.find(2).value(), 20);
    EXPECT_EQ(g_shops.find(1).value(), 10);
}

// An operate step that holds the load open until the test lets it finish,
// so that other threads arrive while the table is half loaded.
struct gated_operate {
    // Static because the table is given only the type of the step, so the test has no instance to
    // reach. The values last between runs and have to be reset.
    static inline std::atomic<int> loads{0};
    static inline std::atomic<bool> inside{false};
    static inline std::atomic<bool> release{false};
    // Counts the load before raising inside, so whoever sees inside set also sees the load
    // counted. It then blocks until release is set.
    template <class T> void operator()(const dunvel::fld_detail::image_t<T>&) const {
        ++loads;
        inside = true;
        while (!release) std::this_thread::yield();
    }
};

TEST_F(FldTableTest, ThreadsLookingUpAtOnceLoadOnceAndNeverSeeAHalfLoadedTable) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    // 7919 and 500 share no factor, so the 500 rows give each key from 0 to 499 exactly once, out
    // of order: i = 1 gives 419 and i = 2 gives 338.
    for (int32_t i = 0; i < 500; ++i) rows.emplace_back((i * 7919) % 500, i);
    write_data("btCondition", unit_file(rows));
    dunvel::fld_t<unit_rec, unit_rec::fld_less, gated_operate> table("btCondition");
    gated_operate::loads = 0;
    gated_operate::inside = false;
    gated_operate::release = false;

    std::atomic<int> wrong{0};
    const auto look_up_all = [&] {
        for (int32_t key = 0; key < 500; ++key) {
            const unit_rec r = table.find(key);
            // Repeats the file's formula on the value, so a record whose key and value do not
            // belong together counts as wrong, as does a missing one.
            if (!r || r.id() != key || (r.value() * 7919) % 500 != key) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    // This thread must be inside the load before the others start; otherwise one of them could
    // become the loader.
    threads.emplace_back(look_up_all);  // starts the load and waits in the operate step
    while (!gated_operate::inside) std::this_thread::yield();
    // The latecomers look up while the load is held in its operate step: they
    // must wait for it rather than read the empty table.
    std::latch looking(7);
    for (int i = 0; i < 7; ++i)
        threads.emplace_back([&] {
            looking.count_down();
            look_up_all();
        });
    // Keeps the gate shut until all seven latecomers are running and about to look up.
    looking.wait();
    gated_operate::release = true;
    // The threads use the table and the counters by reference, so they must end before those go
    // out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // One load for eight threads: the latecomers used the first thread's result instead of reading
    // the file themselves.
    EXPECT_EQ(gated_operate::loads.load(), 1);

    // Once loaded, many readers at once.
    threads.clear();
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) look_up_all();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(gated_operate::loads.load(), 1);
}

TEST(FldRecord, OperateStepsWriteFieldsLittleEndian) {
    // The 0xEE filling shows which bytes a store touches; the last two lie past the stored fields
    // and must keep it.
    bytes_t bytes(12, 0xEE);
    const std::span<uint8_t, 12> record(bytes.data(), 12);
    dunvel::fld_detail::store<int32_t, 0>(record, -2);
    // 1.5f has the bits 0x3FC00000, so its bytes are 00 00 C0 3F from the lowest up.
    dunvel::fld_detail::store<float, 4>(record, 1.5f);
    dunvel::fld_detail::store<uint16_t, 8>(record, 0x1234);
    EXPECT_EQ(bytes, (bytes_t{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x34, 0x12, 0xEE, 0xEE}));
}

TEST(FldRecord, ParseGivesAViewOnlyWhenTheBytesHoldARecord) {
    const bytes_t bytes = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9};
    // One byte short of a record gives an empty view, while the 13 bytes below are enough and the
    // last is ignored.
    EXPECT_FALSE(unit_rec::parse(std::span(bytes).first(11)));
    const unit_rec r = unit_rec::parse(bytes);
    ASSERT_TRUE(r);
    // The view points into the caller's bytes and copies nothing, so the bytes must outlive it.
    EXPECT_EQ(r.data(), bytes.data());
    EXPECT_EQ(r.id(), 1);
    EXPECT_EQ(r.value(), 2);
    EXPECT_EQ(r.order(), 3);
}

}  // namespace
