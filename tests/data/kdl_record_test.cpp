/*
 * Checks the helpers that write numbers into KDL documents and read values back out of them. Most
 * tests build a small document with a writer, deserialize it and compare the values, and the
 * writing tests compare the encoded bytes as well, so a change of encoding shows even when the
 * values still read back. The lookup and reading tests cover the wrong type, the missing key and
 * the end of the list. A last test covers a bounded string formatter.
 */
#include "data/kdl_record.h"

#include "klib/kdl_reader.h"
#include "klib/kdl_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kdl {
namespace {

using test::bytes_t;
using test::hex;
using test::values_of;

// The high half of the tag gives the payload width and the low half the type, 4 for signed and 5
// for unsigned. Signed 200 is beyond 127 and takes two bytes, low byte first, while unsigned 200
// fits in one. Zero needs no payload at all.
TEST(KdlRecord, IntegersThroughPointersTakeTheNarrowestWidthOfTheirOwnRange) {
    struct Case {
        int64_t value;
        bool is_unsigned;
        bytes_t bytes;
    };
    const Case cases[] = {
        {0, false, {0x04}},
        {200, false, {0x24, 0xC8, 0x00}},
        {-129, false, {0x24, 0x7F, 0xFF}},
        {-128, false, {0x14, 0x80}},
        {200, true, {0x15, 0xC8}},
        {0xFFFFFFFF, true, {0x35, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        const bytes_t doc = test::list_document([&](writer_t& w) {
            if (c.is_unsigned) {
                const uint32_t v = static_cast<uint32_t>(c.value);
                put_uint_at(w, &v);
            } else {
                const int32_t v = static_cast<int32_t>(c.value);
                put_int_at(w, &v);
            }
        });
        // Drops the first and last byte, which belong to the enclosing list, so that only the
        // encoded value is compared.
        EXPECT_EQ(bytes_t(doc.begin() + 1, doc.end() - 1), c.bytes) << c.value;
        const node_t root = deserialize(doc.data(), doc.data() + doc.size());
        const node_t& n = (*root.list())[0];
        if (c.is_unsigned)
            EXPECT_EQ(n.as_uint(), std::make_pair(static_cast<uint32_t>(c.value), true)) << c.value;
        else
            EXPECT_EQ(n.as_int(), std::make_pair(static_cast<int32_t>(c.value), true)) << c.value;
    }
}

TEST(KdlRecord, DoublesAndFloatsUseTheSmallestFormThatReadsBackUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        bytes_t bytes;
    };
    // Whole numbers within the 64-bit range go out as integers, even 2^32, which takes eight
    // bytes. 0.5 survives a float and takes four bytes; 0.1 does not and needs the full double.
    // Negative zero becomes the integer 0 and loses its sign, which the comparison below does not
    // notice because -0.0 equals 0.0.
    const Case doubles[] = {
        {3.0, {0x14, 0x03}},
        {0.0, {0x04}},
        {-0.0, {0x04}},
        {0.5, {0x36, 0x00, 0x00, 0x00, 0x3F}},
        {0.1, {0x46, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {inf, {0x36, 0x00, 0x00, 0x80, 0x7F}},
        {4294967296.0, {0x44, 0, 0, 0, 0, 1, 0, 0, 0}},
        // 2^63 is one past the 64-bit range but a float holds it exactly.
        {9223372036854775808.0, {0x36, 0x00, 0x00, 0x00, 0x5F}},
    };
    for (const auto& c : doubles) {
        EXPECT_EQ(values_of([&](writer_t& w) { put_double(w, c.value); }), c.bytes) << c.value;
        const bytes_t doc = test::list_document([&](writer_t& w) { put_double(w, c.value); });
        const node_t root = deserialize(doc.data(), doc.data() + doc.size());
        EXPECT_EQ((*root.list())[0].as_double(), std::make_pair(c.value, true)) << c.value;
    }
    // NaN never equals itself, so the read-back comparison above cannot be used; the size and the
    // float tag are checked instead.
    const bytes_t nan = values_of([](writer_t& w) { put_double(w, std::nan("")); });
    ASSERT_EQ(nan.size(), 5u);
    EXPECT_EQ(nan[0], 0x36);

    EXPECT_EQ(values_of([](writer_t& w) { put_float(w, 2.0f); }), (bytes_t{0x14, 0x02}));
    EXPECT_EQ(values_of([](writer_t& w) { put_float(w, 2.5f); }), (bytes_t{0x36, 0x00, 0x00, 0x20, 0x40}));
    EXPECT_EQ(values_of([](writer_t& w) { put_float(w, 0.0f); }), (bytes_t{0x04}));

    // The values are written one after another with no list around them, each in its own smallest
    // form: 1.0 as an integer, 0.5 as a float. A caller that wants a nested list must open it
    // first.
    EXPECT_EQ(values_of([](writer_t& w) {
                  const double list[] = {1.0, 0.5};
                  put_double_list(w, list, [](double x) { return x; });
              }),
              (bytes_t{0x14, 0x01, 0x36, 0x00, 0x00, 0x00, 0x3F}));
}

// map_value_span returns an empty span both for a value that is not a blob and for a missing key,
// so callers cannot tell the two apart. Despite its name, map_find_map accepts a list, and it
// gives null for a text.
TEST(KdlRecord, MapLookupsGiveBlobBytesAndListsOnly) {
    auto doc = writer_t::new_map_document();
    const uint8_t blob[] = {1, 2, 3};
    doc.put_string("blob");
    doc.put_binary(blob, blob + 3);
    doc.put_string("list");
    writer_t::open_list(doc).put_int(5);
    doc.put_string("text");
    doc.put_string("x");
    const uint64_t big = 0x100000000ull;
    put_key(doc, dunvel::string_t("key"), &big);
    bytes_t bytes;
    doc.finish(bytes);
    const node_t root = deserialize(bytes.data(), bytes.data() + bytes.size());

    const auto span = map_value_span(root, dunvel::string_t("blob"));
    EXPECT_EQ(bytes_t(span.begin(), span.end()), (bytes_t{1, 2, 3}));
    EXPECT_TRUE(map_value_span(root, dunvel::string_t("list")).empty());
    EXPECT_TRUE(map_value_span(root, dunvel::string_t("absent")).empty());

    ASSERT_NE(map_find_map(root, dunvel::string_t("list")), nullptr);
    EXPECT_EQ(map_find_map(root, dunvel::string_t("text")), nullptr);
    EXPECT_EQ(map_find_map(root, dunvel::string_t("absent")), nullptr);
    EXPECT_EQ(map_find(root, dunvel::string_t("key"))->as_uint64(), std::make_pair(big, true));
}

// The text "12" is not parsed as a number. Nil, a list and a default node also give the fallback,
// so a result of 7 does not show whether the document held a 7.
TEST(KdlRecord, ReadInt64OrTakesOnlyScalarsThatReadWithSuccess) {
    const bytes_t doc = test::list_document([](writer_t& w) {
        w.put_int(12);
        w.put_string("12");
        writer_t::open_list(w).put_int(1);
        w.put_nil();
    });
    const node_t root = deserialize(doc.data(), doc.data() + doc.size());
    const auto& items = *root.list();
    EXPECT_EQ(read_int64_or(items[0], 7), 12);
    EXPECT_EQ(read_int64_or(items[1], 7), 7);
    EXPECT_EQ(read_int64_or(items[2], 7), 7);
    EXPECT_EQ(read_int64_or(items[3], 7), 7);
    EXPECT_EQ(read_int64_or(node_t(), 7), 7);
}

// Each call reads one node and moves the cursor past it, even when it returns false for a text, so
// a bad value does not shift the fields after it. Nil counts as success and empties the slot. The
// number -1 becomes a state with all 64 bits set. At the end the call fails and the cursor stays
// put.
TEST(KdlRecord, ReadPairListFillsEmptiesOrKeepsTheOptionalGenerator) {
    const bytes_t doc = test::list_document([](writer_t& w) {
        w.put_uint64(0x123456789ull);
        w.put_nil();
        w.put_string("x");
        w.put_int(-1);
    });
    const node_t root = deserialize(doc.data(), doc.data() + doc.size());
    const node_t* cursor = root.list()->data();
    const node_t* end = cursor + root.list()->size();

    std::shared_ptr<dunvel::Xorshift::xorshift_t<64>> slot;
    EXPECT_TRUE(read_pair_list(cursor, end, slot));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->state(), 0x123456789ull);
    EXPECT_TRUE(read_pair_list(cursor, end, slot));  // nil
    EXPECT_FALSE(slot);
    EXPECT_FALSE(read_pair_list(cursor, end, slot));  // a text leaves the slot empty
    EXPECT_FALSE(slot);
    EXPECT_TRUE(read_pair_list(cursor, end, slot));
    EXPECT_EQ(slot->state(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_FALSE(read_pair_list(cursor, end, slot));  // the end
    EXPECT_EQ(cursor, end);
}

// Longer output is cut without any sign of failure: of 100 characters the first 63 remain.
TEST(KdlRecord, StringFormat64CutsAtSixtyThreeCharacters) {
    dunvel::string_t s;
    EXPECT_EQ(dunvel::string_format64(s, "%d", -42).view(), "-42");
    const std::string long_text(100, 'a');
    EXPECT_EQ(dunvel::string_format64(s, "%s", long_text.c_str()).view(), std::string(63, 'a'));
}

}  // namespace
}  // namespace kdl
