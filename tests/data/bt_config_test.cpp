/*
 * Checks how the numbered btConfig list is loaded, converted and policed by its markers. A test
 * writes a made-up list into its data folder, lets the first getter load it, then compares the
 * values and the log lines that the load left behind. The loaded table is shared by the whole
 * process and stays until unload, so a file has to be written before the first getter, and the
 * fixture unloads on both sides of a test.
 */
#include "data/bt_config.h"

#include "support/battle_test_util.h"
#include "support/demo_archive.h"
#include "klib/kdl_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

namespace btConfig = dunvel::btConfig;

// The same 32 bits as btConfig::kMarker read as a signed number: 4276862703 - 4294967296 =
// -18104593.
constexpr int32_t kMarkerSigned = -18104593;

bool is_check_position(uint32_t n) {
    for (uint32_t p : btConfig::kCheckPositions)
        if (p == n) return true;
    return false;
}

class BtConfigTest : public ::testing::Test {
protected:
    void SetUp() override { btConfig::unload(); }
    void TearDown() override { btConfig::unload(); }

    // A list of `count` entries: markers at the check positions shifted by
    // `drift`, `special` writing entry n when it returns true, else the number n.
    void write(uint32_t count, int drift = 0,
               const std::function<bool(kdl::writer_t&, uint32_t)>& special = nullptr) {
        auto doc = kdl::writer_t::new_list_document();
        for (uint32_t n = 0; n < count; ++n) {
            // When special returns true it must have put exactly one value; none or two would
            // shift the positions that follow.
            if (special && special(doc, n)) continue;
            // The first test keeps n - drift from wrapping round for the leading entries. With
            // drift 1 the marker meant for 78 lands on entry 79, and entry 78 holds the plain
            // number 78. Odd entries store the marker signed and even ones unsigned, so a list
            // contains both forms.
            if (n >= static_cast<uint32_t>(drift) && is_check_position(n - drift))
                n % 2 ? doc.put_int(kMarkerSigned) : doc.put_uint(btConfig::kMarker);
            else
                doc.put_int(static_cast<int32_t>(n));
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        data.write("btConfig", bytes);
    }

    testsupport::data_folder data;
};

TEST_F(BtConfigTest, MarkersInPlaceLoadSilently) {
    write(226);
    EXPECT_EQ(btConfig::get_int(0, 15), 0);
    EXPECT_EQ(btConfig::get_int(13, 100), 13);
    // Entry 78 is even and so stored unsigned, yet the int getter gives the signed reading of the
    // same bits. The double getter keeps the stored sign, which is why 78 and 95 differ there.
    EXPECT_EQ(btConfig::get_int(78, 0), kMarkerSigned);
    EXPECT_EQ(btConfig::get_double(78, 0.0), 4276862703.0) << "entry 78 is stored unsigned";
    EXPECT_EQ(btConfig::get_double(95, 0.0), -18104593.0);
    // The list ends at 225, so 226 gives the default and adds nothing to the log.
    EXPECT_EQ(btConfig::get_int(226, 7), 7);
    EXPECT_EQ(data.take_log(), "");
}

TEST_F(BtConfigTest, DriftedEntriesAreReportedByChecker) {
    write(226, 1);
    EXPECT_EQ(btConfig::get_int(79, 0), kMarkerSigned);
    const std::string log = data.take_log();
    // Under a drift of 1 each check position p holds its own number, hence "is 78" for checker 0.
    // The text reports the value found, not the marker that was expected.
    for (unsigned k = 0; k < 16; ++k) {
        const uint32_t p = btConfig::kCheckPositions[k];
        const std::string line = "): error: mismatch config id. #" + std::to_string(p) + " checker" + std::to_string(k) +
                                 " is " + std::to_string(p) + "\r\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

TEST_F(BtConfigTest, ShortListReportsTheMissingCheckers) {
    // Entries 0 to 149 exist, so position 148 still has its marker, while 154 and later lie past
    // the end. A missing entry is reported without an "is" part.
    write(150);
    // Loads without asking for a value; the log can then be read whichever getter comes next.
    btConfig::ensure_loaded();
    EXPECT_EQ(btConfig::get_int(149, 0), 149);
    const std::string log = data.take_log();
    EXPECT_EQ(log.find("checker6"), std::string::npos) << "#148 is present";
    EXPECT_NE(log.find("): error: mismatch config id. #154 checker7\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("): error: mismatch config id. #225 checker15\r\n"), std::string::npos) << log;
}

TEST_F(BtConfigTest, MissingFileLogsOnceAndEveryGetterGivesItsDefault) {
    EXPECT_EQ(btConfig::get_int(0, 15), 15);
    EXPECT_EQ(btConfig::get_double(16, 1.25), 1.25);
    EXPECT_EQ(btConfig::value_at(0), nullptr);
    const std::string log = data.take_log();
    EXPECT_NE(log.find("): error: deserialize. not array \"btConfig\"\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mismatch config id. #78 checker0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mismatch config id. #225 checker15\r\n"), std::string::npos) << log;

    // A good file appearing now changes nothing, because the failed load counts as done until
    // unload.
    write(226);
    EXPECT_EQ(btConfig::get_int(0, 15), 15) << "the table is not loaded twice";
    EXPECT_EQ(data.take_log(), "");
}

TEST_F(BtConfigTest, RootThatIsNoListIsNotArray) {
    data.write("btConfig", battletest::document(R"({"0": 1})"));
    EXPECT_EQ(btConfig::get_int(0, 9), 9);
    EXPECT_NE(data.take_log().find("deserialize. not array \"btConfig\""), std::string::npos);
}

TEST_F(BtConfigTest, EntriesByStoredTypeAndGetterConversions) {
    // Entries 1 to 9 take one stored type apiece, and the rest keep their number or marker.
    write(226, 0, [](kdl::writer_t& w, uint32_t n) {
        switch (n) {
        case 1: w.put_f32(2.5f); return true;
        case 2: w.put_bool(true); return true;
        case 3: w.put_f64(-3.7); return true;
        case 4: w.put_string("abc"); return true;
        case 5: w.put_nil(); return true;
        case 6: w.put_uint(4000000000u); return true;
        case 7: w.put_int64(0x100000005); return true;
        case 8: {
            // The nested list has no finish call of its own; it ends with the block, before the
            // next entry is written to w.
            auto inner = kdl::writer_t::open_list(w);
            inner.put_int(1);
            return true;
        }
        case 9: w.put_f32(-0.5f); return true;
        default: return false;
        }
    });
    // Fractions are cut towards zero, so -3.7 gives -3 and -0.5 gives 0. 4000000000 wraps to
    // -294967296 as an int but stays 4e9 as a double. The 64-bit 0x100000005 is already cut to 5
    // when stored, since the double getter gives 5.0 too. Text, null and a list give the getter's
    // default.
    const struct {
        uint32_t n;
        int32_t as_int;
        double as_double;
    } cases[] = {
        {1, 2, 2.5},   {2, 1, 1.0},  {3, -3, -3.7},   {4, -1, -1.5},  {5, -1, -1.5},  {6, -294967296, 4e9},
        {7, 5, 5.0},   {8, -1, -1.5}, {9, 0, -0.5},   {10, 10, 10.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(btConfig::get_int(c.n, -1), c.as_int) << c.n;
        EXPECT_EQ(btConfig::get_double(c.n, -1.5), c.as_double) << c.n;
    }
    EXPECT_EQ(btConfig::value_at(1)->kind(), any::CAny::kFloat);
    EXPECT_TRUE(btConfig::value_at(3)->holds_double());
    // A value of unknown type still takes up its place as an empty entry, so the numbers after it
    // do not move.
    EXPECT_EQ(btConfig::value_at(4)->kind(), any::CAny::kEmpty);
    EXPECT_EQ(btConfig::value_at(6)->kind(), any::CAny::kUInt64);

    const std::string log = data.take_log();
    EXPECT_NE(log.find("): error: unknown config type. 4:\"abc\"\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("): error: unknown config type. 5:null\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("): error: unknown config type. 8:[1]\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("mismatch"), std::string::npos) << "the numbering after a bad entry holds";
}

TEST_F(BtConfigTest, MarkerIsComparedOnItsLow32BitsAndOnlyAsAnInteger) {
    write(226, 0, [](kdl::writer_t& w, uint32_t n) {
        // Both wide values end in FEEBBEEF and pass as markers. Entry 100 has the marker's exact
        // value but as a floating number, and entry 110 has it as text, so both are reported.
        if (n == 78) w.put_uint64(0x1FEEBBEEFull);
        if (n == 95) w.put_int64(0x7FEEBBEEFll);
        if (n == 100) w.put_f64(4276862703.0);
        if (n == 110) w.put_string("4276862703");
        return n == 78 || n == 95 || n == 100 || n == 110;
    });
    EXPECT_EQ(btConfig::get_int(78, 0), kMarkerSigned);
    const std::string log = data.take_log();
    EXPECT_EQ(log.find("checker0"), std::string::npos) << log;
    EXPECT_EQ(log.find("checker1"), std::string::npos) << log;
    EXPECT_NE(log.find("mismatch config id. #100 checker2 is 4.27686e+09\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mismatch config id. #110 checker3 is unknown\r\n"), std::string::npos) << log;
}

// The demo's own configuration, as the build packs it: every entry a number,
// the check values in place, and not one error line.
TEST_F(BtConfigTest, TheDemoConfigurationLoadsWithoutAnErrorLine) {
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    for (uint32_t n = 0; n < 226; ++n) {
        const any::CAny* entry = btConfig::value_at(n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_NE(entry->kind(), any::CAny::kEmpty) << n;
    }
    EXPECT_EQ(btConfig::value_at(226), nullptr);
    EXPECT_EQ(btConfig::get_int(53, 0), 3) << "the demo's own values stay";
    EXPECT_EQ(data.take_log(), "");
    // TearDown unloads the table but does not itself touch the mounted archive, so that is dropped
    // here.
    ResetArchives();
}

}  // namespace
