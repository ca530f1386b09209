/*
 * Pins down the bytes writer_t produces. Most tests fill a list document through a callback and
 * compare the result in hexadecimal, either whole or, through values_of, without the list's own
 * tag and close. In a tag the low four bits give the type, the next three the width code, and the
 * top bit says that a scope closes before this value. Because a close can merge into a later tag,
 * the order of closes and writes matters, as does the point where the buffer grows. Some tests use
 * threads of their own, since a finished document influences the room given to later ones on its
 * thread.
 */
#include "klib/kdl_writer.h"

#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"
#include "kdl_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kdl {
namespace {

using test::bytes_t;
using test::hex;
using test::values_of;

// One or more writes and the exact bytes they must leave inside a list document.
struct Case {
    std::function<void(writer_t&)> write;
    bytes_t bytes;
};

void expect_cases(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hex(values_of(cases[i].write)), hex(cases[i].bytes)) << "case " << i;
}

TEST(KdlWriter, IntegersTakeTheSmallestWidthOfTheirSignedness) {
    // Width codes 1 to 4 mean 1, 2, 4 and 8 bytes, low byte first; code 0 means zero with no
    // field. 128 takes two bytes as signed, since one signed byte ends at 127, while unsigned 255
    // still fits one. The masked width codes matter because 8 shifted into place would be 0x80,
    // the close bit, and turn a plain nil into a close plus nil.
    expect_cases({
        {[](writer_t& w) { w.put_int(0); }, {0x04}},
        {[](writer_t& w) { w.put_int(127); }, {0x14, 0x7F}},
        {[](writer_t& w) { w.put_int(128); }, {0x24, 0x80, 0x00}},
        {[](writer_t& w) { w.put_int(-128); }, {0x14, 0x80}},
        {[](writer_t& w) { w.put_int(-129); }, {0x24, 0x7F, 0xFF}},
        {[](writer_t& w) { w.put_int(32767); }, {0x24, 0xFF, 0x7F}},
        {[](writer_t& w) { w.put_int(32768); }, {0x34, 0x00, 0x80, 0x00, 0x00}},
        {[](writer_t& w) { w.put_int(INT32_MIN); }, {0x34, 0x00, 0x00, 0x00, 0x80}},
        {[](writer_t& w) { w.put_uint(0); }, {0x05}},
        {[](writer_t& w) { w.put_uint(255); }, {0x15, 0xFF}},
        {[](writer_t& w) { w.put_uint(256); }, {0x25, 0x00, 0x01}},
        {[](writer_t& w) { w.put_uint(65536); }, {0x35, 0x00, 0x00, 0x01, 0x00}},
        {[](writer_t& w) { w.put_uint(4294967295u); }, {0x35, 0xFF, 0xFF, 0xFF, 0xFF}},
        {[](writer_t& w) { w.put_int64(-1); }, {0x14, 0xFF}},
        {[](writer_t& w) { w.put_int64(INT32_MIN); }, {0x34, 0x00, 0x00, 0x00, 0x80}},
        {[](writer_t& w) { w.put_int64(2147483648); }, {0x44, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
        {[](writer_t& w) { w.put_int64(INT64_MIN); }, {0x44, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {[](writer_t& w) { w.put_uint64(4294967295u); }, {0x35, 0xFF, 0xFF, 0xFF, 0xFF}},
        {[](writer_t& w) { w.put_uint64(4294967296u); }, {0x45, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {[](writer_t& w) {
             const uint64_t v = 200;
             w.put_uint64_at(&v);
         },
         {0x15, 0xC8}},
        {[](writer_t& w) { w.put_tag_field(300, kInt, 2); }, {0x24, 0x2C, 0x01}},
        {[](writer_t& w) { w.put_tag_field(300, kInt, 0); }, {0x04}},
        // Only the low three bits of a width code reach the tag.
        {[](writer_t& w) { w.put_tag_field(1, kInt, 9); }, {0x14, 0x01}},
        {[](writer_t& w) { w.put_tag(kNil, 8); }, {0x01}},
        {[](writer_t& w) { w.put_sized(300, 0); }, {}},
        {[](writer_t& w) { w.put_sized(0x12345678, 3); }, {0x78, 0x56, 0x34, 0x12}},
    });
}

TEST(KdlWriter, SmallValuesAndFloats) {
    // Zero of either sign becomes the bare tag 0x06, so the sign of -0.0 is lost. A double shrinks
    // to four bytes when a float holds it exactly; 0.1 would lose digits and 1e300 would overflow,
    // so both keep eight. NaN also shrinks, though it never equals itself and a plain round-trip
    // comparison would miss it.
    expect_cases({
        {[](writer_t& w) { w.put_nil(); }, {0x01}},
        {[](writer_t& w) { w.put_bool(false); }, {0x02}},
        {[](writer_t& w) { w.put_bool(true); }, {0x03}},
        {[](writer_t& w) { w.put_f32(0.0f); }, {0x06}},
        {[](writer_t& w) { w.put_f32(-0.0f); }, {0x06}},
        {[](writer_t& w) { w.put_f32(1.5f); }, {0x36, 0x00, 0x00, 0xC0, 0x3F}},
        {[](writer_t& w) { w.put_f64(0.0); }, {0x06}},
        {[](writer_t& w) { w.put_f64(-0.0); }, {0x06}},
        {[](writer_t& w) { w.put_f64(0.5); }, {0x36, 0x00, 0x00, 0x00, 0x3F}},
        {[](writer_t& w) { w.put_f64(0.1); }, {0x46, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {[](writer_t& w) { w.put_f64(1e300); }, {0x46, 0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E}},
        {[](writer_t& w) { w.put_f64(INFINITY); }, {0x36, 0x00, 0x00, 0x80, 0x7F}},
        {[](writer_t& w) { w.put_f64(-INFINITY); }, {0x36, 0x00, 0x00, 0x80, 0xFF}},
        {[](writer_t& w) { w.put_f64(std::numeric_limits<double>::quiet_NaN()); }, {0x36, 0x00, 0x00, 0xC0, 0x7F}},
    });
}

TEST(KdlWriter, TextsAndBinaries) {
    // 256 is the first length that one byte cannot hold, so the tag becomes 0x27 with the length
    // as 0x00 0x01.
    const std::string long_text(256, 'x');
    const uint8_t raw[] = {1, 2, 3};
    expect_cases({
        {[](writer_t& w) { w.put_string(""); }, {0x07}},
        {[](writer_t& w) { w.put_string("ab"); }, {0x17, 0x02, 'a', 'b'}},
        {[](writer_t& w) { w.put_string("abc", 2); }, {0x17, 0x02, 'a', 'b'}},
        {[](writer_t& w) { w.put_string(dunvel::string_t("hp")); }, {0x17, 0x02, 'h', 'p'}},
        {[&](writer_t& w) { w.put_string(long_text.c_str()); },
         test::concat({{0x27, 0x00, 0x01}, test::text_bytes(long_text)})},
        {[](writer_t& w) { w.put_binary(nullptr, nullptr); }, {0x0A}},
        {[&](writer_t& w) { w.put_binary(raw, raw + 3); }, {0x1A, 0x03, 1, 2, 3}},
    });
}

TEST(KdlWriter, ClosesFoldIntoTheNextTag) {
    // [[1],null]
    bytes_t nested = test::list_document([](writer_t& w) {
        {
            // The block ends the scope, whose destructor writes the close. It has to come before
            // put_nil, so that 0x80 merges with nil's 0x01 into 0x81.
            auto inner = writer_t::open_list(w);
            inner.put_int(1);
        }
        w.put_nil();
    });
    EXPECT_EQ(hex(nested), hex({0x08, 0x08, 0x14, 0x01, 0x81, 0x80}));

    // Only the last of several closes merges; closing twice writes once.
    bytes_t deep = test::list_document([](writer_t& w) {
        auto a = writer_t::open_list(w);
        auto b = writer_t::open_map(a);
        // The first call writes 0x80 and the second nothing. Closing a adds another 0x80, which
        // merges with the integer's 0x14 into 0x94. The destructors at the end of the callback add
        // no further closes.
        b.close_scope();
        b.close_scope();
        a.close_scope();
        w.put_int(2);
    });
    EXPECT_EQ(hex(deep), hex({0x08, 0x08, 0x09, 0x80, 0x94, 0x02, 0x80}));

    // {"a": true}
    auto map = writer_t::new_map_document();
    // Keys and values are simply written in turn; the first text is the key.
    map.put_string("a");
    map.put_bool(true);
    bytes_t out;
    map.finish(out);
    EXPECT_EQ(hex(out), hex({0x09, 0x17, 0x01, 0x61, 0x03, 0x80}));
}

// A list document of `filled` bytes of values before two nested closes, a
// value and an empty list, and the bytes it must give.
bytes_t filled_document(size_t filled) {
    // The list's tag is the first byte, each integer takes two, and a boolean makes up an odd
    // remainder. For 1000 bytes that is 1 + 499 * 2 + 1.
    const size_t ints = (filled - 1) / 2, bools = (filled - 1) % 2;
    return test::list_document([&](writer_t& w) {
        for (size_t i = 0; i < ints; ++i) w.put_int(1);
        if (bools) w.put_bool(true);
        {
            auto a = writer_t::open_list(w);
            // b is destroyed before a, so the map closes before the list that holds it.
            auto b = writer_t::open_map(a);
        }
        w.put_int(5);
        { auto c = writer_t::open_list(w); }
    });
}

bytes_t filled_expected(size_t filled) {
    bytes_t expected = {0x08};
    for (size_t i = 0; i < (filled - 1) / 2; ++i) expected.insert(expected.end(), {0x14, 0x01});
    if ((filled - 1) % 2) expected.push_back(0x03);
    // List and map open, the map's close stands alone, and the list's close merges into the tag of
    // 5. The empty list and the document then end with two separate closes, as no tag follows
    // them.
    expected.insert(expected.end(), {0x08, 0x09, 0x80, 0x94, 0x05, 0x08, 0x80, 0x80});
    return expected;
}

TEST(KdlWriter, ClosesFoldWhereverTheBufferGrows) {
    // Values filling the document up to every position around the sizes
    // where its room grows (the first vector's doublings, and the blocks
    // after it) put the closes on each side of each growth. Each document
    // is written on a thread of its own, which has written no larger one.
    for (const size_t edge : {size_t{1024}, size_t{4096}, size_t{16384}, size_t{16384 + 32768},
                              size_t{16384 + 32768 + 65536}}) {
        for (size_t filled = edge - 24; filled < edge + 24; ++filled) {
            bytes_t doc;
            // The join comes before doc is read, and the checks stay on the test's own thread.
            std::thread([&] { doc = filled_document(filled); }).join();
            const bytes_t expected = filled_expected(filled);
            ASSERT_EQ(doc.size(), expected.size()) << "filled to " << filled;
            ASSERT_TRUE(doc == expected) << "filled to " << filled << ", ends "
                                         << hex(bytes_t(doc.end() - 12, doc.end()));
        }
    }
}

TEST(KdlWriter, DocumentsAfterALargeOneOnTheSameThread) {
    // A large document sizes the room of the next ones on its thread: one
    // of the same size, a small one (which is not handed out with that
    // room), and one that outgrows it all keep their bytes.
    std::thread([] {
        for (const size_t filled : {size_t{100001}, size_t{100001}, size_t{20000}, size_t{150000}, size_t{150000},
                                    size_t{16383}, size_t{70001}}) {
            const bytes_t doc = filled_document(filled);
            ASSERT_TRUE(doc == filled_expected(filled)) << "filled to " << filled;
            // The spare room may be at most half the size plus 16384 bytes. The 20000 case gives
            // 20008 bytes, so its capacity may reach 46396, well below the room its larger
            // predecessors needed.
            EXPECT_LE(doc.capacity(), doc.size() + doc.size() / 2 + 16384) << "filled to " << filled;
        }
    }).join();
}

TEST(KdlWriter, AFieldWrittenAloneAfterACloseKeepsTheClose) {
    // The close before a bare field stays a byte of its own; the next tag
    // does not reach back over the field.
    bytes_t doc = test::list_document([](writer_t& w) {
        { auto inner = writer_t::open_list(w); }
        // Writes the bytes 0x34 0x12 with no tag, so there is no tag here for the close to merge
        // into.
        w.put_sized(0x1234, 2);
        w.put_int(1);
    });
    EXPECT_EQ(hex(doc), hex({0x08, 0x08, 0x80, 0x34, 0x12, 0x14, 0x01, 0x80}));
}

TEST(KdlWriter, KeyTableStoresShortTextsOnce) {
    const std::string long_text(256, 'y');
    bytes_t doc = test::list_document(
        [&](writer_t& w) {
            w.put_string("hp");
            w.put_string("mp");
            w.put_string(dunvel::string_t("hp"));
            w.put_string("");
            w.put_string(long_text.c_str());
        },
        true);
    // The repeated "hp" is found by content, though it arrives as another string type. The empty
    // and the 256-byte text stay inline: a zero length ends the table, and a one-byte length
    // cannot hold 256.
    const bytes_t expected = test::concat({{0x00, 0x02, 'h', 'p', 0x02, 'm', 'p', 0x00},  // the table
                                           {0x08, 0x0B, 0x1B, 0x01, 0x0B, 0x07, 0x27, 0x00, 0x01},
                                           test::text_bytes(long_text),
                                           {0x80}});
    EXPECT_EQ(hex(doc), hex(expected));

    // Entry numbers past 255 take a 16-bit field; a table that got no entry is not written.
    bytes_t many = test::list_document(
        [](writer_t& w) {
            // 257 different texts get the numbers 0 to 256, so the last is the first to need two
            // index bytes.
            for (int i = 0; i <= 256; ++i) w.put_string(std::to_string(i).c_str());
        },
        true);
    const bytes_t tail = {0x2B, 0x00, 0x01, 0x80};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), many.end() - 4)) << hex(many);
    EXPECT_EQ(hex(test::list_document([](writer_t& w) { w.put_int(1); }, true)), hex({0x08, 0x14, 0x01, 0x80}));
}

TEST(KdlWriter, FinishHandsOutTheDocumentAndLeavesItEmpty) {
    auto doc = writer_t::new_map_document();
    doc.put_string("k");
    doc.put_int(1);
    // The byte already present shows that finish_append adds to the vector instead of replacing
    // its contents.
    bytes_t out = {0xAA};
    doc.finish_append(out);
    EXPECT_EQ(hex(out), hex({0xAA, 0x09, 0x17, 0x01, 'k', 0x14, 0x01, 0x80}));
    EXPECT_FALSE(doc.is_open());
    // The close already written is gone with the bytes: nothing to fold into.
    doc.put_int(5);
    bytes_t again;
    doc.finish(again);
    // With the root scope gone, the integer stands bare, with no list or map tag before it and no
    // close after it.
    EXPECT_EQ(hex(again), hex({0x14, 0x05}));
}

TEST(KdlWriter, UnsignedMaximumReadsBackThroughEveryUnsignedWriter) {
    const uint64_t max32 = 4294967295u;
    bytes_t doc = test::list_document([&](writer_t& w) {
        w.put_uint(4294967295u);
        w.put_uint64(max32);
        w.put_uint64_at(&max32);
        w.put_tag_field(4294967295u, kUInt, 3);
    });
    node_t root = deserialize(doc.data(), doc.data() + doc.size());
    // These two checks stop the test before the loop if the root is not a list of four.
    ASSERT_TRUE(root.is_list());
    ASSERT_EQ(root.list()->size(), 4u);
    for (const node_t& n : *root.list()) {
        EXPECT_EQ(n.as_uint(), std::pair(4294967295u, true));
        EXPECT_EQ(n.as_uint64(), std::pair(uint64_t{4294967295u}, true));
        // A reader that extended the sign of the four-byte field would give -1 here.
        EXPECT_EQ(n.as_int64(), std::pair(int64_t{4294967295}, true));
    }
}

}  // namespace
}  // namespace kdl
