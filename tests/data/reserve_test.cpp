/*
 * Checks how reserve slots are saved and loaded. A map from kind to slot is written as one flat
 * list, in which an integer sets the kind for the slot lists that follow it, and reading walks
 * that list with the kind it saw last. The helpers write a map, read it back and print it as text,
 * so that whole maps can be compared as strings.
 */
#include "data/reserve.h"

#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel::data;

// The slot list as write_reserves writes it, read back, with its bytes.
struct written_t {
    std::vector<uint8_t> bytes;
    kdl::node_t root;  // a list holding the one written value
    std::string dump() const {
        std::ostringstream out;
        kdl::dump(out, root);
        return out.str();
    }
};

written_t write(const reserve_map_t& slots) {
    written_t w;
    auto doc = kdl::writer_t::new_list_document();
    write_reserves(doc, slots);
    doc.finish(w.bytes);
    w.root = kdl::deserialize(w.bytes.data(), w.bytes.data() + w.bytes.size());
    return w;
}

reserve_map_t read(const kdl::node_t& value) {
    reserve_map_t slots;
    read_reserves(value, slots);
    return slots;
}

std::string describe(const reserve_map_t& slots) {
    std::string s;
    for (const auto& [kind, slot] : slots) {
        s += std::to_string(kind) + ":" + std::to_string(slot->id) + "," + std::to_string(slot->key) + "," +
             std::to_string(slot->value);
        // The extras belong to the concrete type, so a cast tells which kind of slot was really
        // built, apart from the kind in the map key.
        if (auto* two = dynamic_cast<const reserve_t<2>*>(slot.get())) s += "," + std::to_string(two->extra1);
        if (auto* three = dynamic_cast<const reserve_t<3>*>(slot.get()))
            s += "," + std::to_string(three->extra1) + "," + std::to_string(three->extra2);
        s += " ";
    }
    return s;
}

TEST(ReserveTest, SlotsRoundTripWithTheirKindWrittenOnChange) {
    // The slots go in out of order. The map puts them in order of kind and keeps the two of kind 1
    // as inserted, and the 1 is written once for both.
    reserve_map_t slots;
    slots.emplace(3, std::make_unique<reserve_t<3>>(5, 7, 9, 11, 13));
    slots.emplace(1, std::make_unique<reserve_t<1>>(1, 2, 3));
    slots.emplace(1, std::make_unique<reserve_t<1>>(4, 5, 6));
    slots.emplace(2, std::make_unique<reserve_t<2>>(-8, 0, 300000, 0x7FFFFFFF));
    const written_t w = write(slots);
    EXPECT_EQ(w.dump(), "[[1,[1,2,3],[4,5,6],2,[-8,0,300000,2147483647],3,[5,7,9,11,13]]]");

    const reserve_map_t back = read(w.root.list()->front());
    EXPECT_EQ(describe(back), describe(slots));
    EXPECT_EQ(describe(back), "1:1,2,3 1:4,5,6 2:-8,0,300000,2147483647 3:5,7,9,11,13 ");
    for (const auto& [kind, slot] : back) EXPECT_EQ(slot->kind, kind);
}

TEST(ReserveTest, NoSlotsIsNil) {
    const written_t w = write({});
    EXPECT_EQ(w.dump(), "[null]");
    EXPECT_TRUE(read(w.root.list()->front()).empty());
}

TEST(ReserveTest, ShortListsTakeTheDefaultsOfTheirKind) {
    // Missing extras become -1 in kind 3 but 0 in kind 2. An element that is no number reads 0,
    // and 2.5 is cut to 2.
    const struct {
        const char* json;
        const char* slots;
    } cases[] = {
        {"[3, [5]]", "3:5,0,0,-1,-1 "},
        {"[3, [5, 7, 9, 11]]", "3:5,7,9,11,-1 "},
        {"[2, [5, 7]]", "2:5,7,0,0 "},
        {"[1, []]", "1:0,0,0 "},
        {"[1, [\"12\", 2.5, null]]", "1:0,2,0 "},
        // Kind 0 lists are skipped; other integers keep the kind; other types are skipped.
        {"[[1, 2, 3], 0, [4], 2, 7, [5], \"3\", [6], 3, 1, [7]]", "1:7,0,0 2:5,0,0,0 2:6,0,0,0 "},
    };
    // In the last case 7 is no kind, so [5] still lands in kind 2, and the string "3" is passed
    // over, so [6] does too. The 3 is replaced by 1 before any list follows.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(kdl::text_to_document(c.json, bytes, error)) << error;
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(describe(read(root)), c.slots) << c.json;
    }
}

TEST(ReserveTest, RemapFollowsTheRenumberingOnly) {
    reserve_t<3> slot(5, 7, 9, 11, 13);
    // Ids on both sides of 5 are renumbered, so a match by range would show. The key, 7, is not an
    // id and keeps its value.
    slot.remap_id({{4, 40}, {6, 60}});
    EXPECT_EQ(slot.id, 5);
    slot.remap_id({{5, 50}});
    EXPECT_EQ(slot.id, 50);
    EXPECT_EQ(slot.key, 7);
    EXPECT_EQ(slot.extra2, 13);
}

}  // namespace
