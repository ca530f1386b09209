/*
 * Pins down how the saved sections behave as caches. Each section pairs a decoded value with an
 * encoded blob: map_cache_assign decodes a blob into the value, and encoded() builds the blob
 * again when it is stale. Setters such as set_ivalue clear blob_valid on a real change, whereas a
 * direct write to value leaves the flag alone. The tests use both ways, and cover growth limits,
 * the saved shapes, damaged input and the hooks that invalidate passives. The sections are global,
 * so the fixture resets them around each test.
 */
#include "data/sections.h"

#include "data/game_data.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dunvel::data {
namespace {

using kdl::writer_t;
using kdl::test::bytes_t;
using kdl::test::dumped;
using kdl::test::list_document;

class Sections : public ::testing::Test {
protected:
    // After the reset all sections are stale, and several tests rely on that when they write value
    // directly and then expect encoded() to pick it up.
    void SetUp() override { reset_game_data(); }
    void TearDown() override { reset_game_data(); }

    // What a section's blob says, as a dump.
    static std::string blob_dump(section s) {
        // encoded() refreshes a stale blob first, so the dump shows the current value as long as
        // the flag is honest.
        const auto& blob = section_of(s).encoded();
        return dumped(kdl::deserialize(blob.data(), blob.data() + blob.size()));
    }
    // The callback writes only the elements; list_document wraps them in the root list that most
    // sections expect.
    static void load(section s, const std::function<void(writer_t&)>& fill) { map_cache_assign(s, list_document(fill)); }
};

TEST_F(Sections, IntegerVariablesTrimTrailingZerosAndNeverGrowForAZero) {
    struct Case {
        std::vector<int32_t> before;
        int32_t slot, value;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {{1, 0, 0, 4}, 3, 0, {1}},        // the last slot back to 0 trims the zeros before it too
        {{1, 0, 3}, 1, 0, {1, 0, 3}},     // a zero inside stays
        {{1, 2}, 0, 0, {0, 2}},
        {{1, 2}, 40, 0, {1, 2}},          // a zero past the end changes nothing
        {{1, 2}, 4, 9, {1, 2, 0, 0, 9}},  // padded with zeros
        {{0, 5}, 1, 0, {}},
    };
    for (const auto& c : cases) {
        // Assigning the vector directly skips the setter, so a case can start from a state with
        // trailing zeros or any other content.
        ivalues().value = c.before;
        set_ivalue(c.slot, c.value);
        EXPECT_EQ(ivalues().value, c.after) << "slot " << c.slot << " = " << c.value;
        // Holds for trimmed slots as well, because reading past the end gives 0.
        EXPECT_EQ(ivalue(c.slot), c.value);
    }
    ivalues().value = {1, 2};
    set_ivalue(4, 9);
    // Slot 4 needs only five elements, but growing reserves room for at least ten more, so that
    // filling neighbouring slots does not reallocate each time.
    EXPECT_GE(ivalues().value.capacity(), 14u);
}

TEST_F(Sections, SettingAVariableToItsValueLeavesTheBlobValid) {
    load(section::ivalue, [](writer_t& w) { w.put_int(3); });
    // Makes sure the blob is valid before the setter runs; otherwise the flag could not show
    // whether the setter cleared it.
    section_of(section::ivalue).encoded();
    set_ivalue(0, 3);
    EXPECT_EQ(ivalues().blob_valid, 1);
    set_ivalue(0, 4);
    EXPECT_EQ(ivalues().blob_valid, 0);
}

TEST_F(Sections, AScriptGivenSlotBeyondTheCapIsRefusedWithoutGrowing) {
    const size_t intCapacity = ivalues().value.capacity();
    const size_t stringCapacity = svalues().value.capacity();
    // The first slot past the cap, the largest int32 and a negative one. The size a script asks
    // for must not reach the allocator, hence the check on capacity and not just on size.
    for (int32_t slot : {max_variable_slots, 0x7FFFFFFF, -1}) {
        set_ivalue(slot, 5);
        EXPECT_EQ(ivalue(slot), 0);
        EXPECT_EQ(ivalues().value.capacity(), intCapacity) << slot;
        // The flag was already 0 after the reset, so this only shows that a refused write does not
        // mark the blob valid.
        EXPECT_EQ(ivalues().blob_valid, 0);

        auto& strings = svalues().value;
        // Works on the vector it is given. Here that is the cached one, so svalue_at below sees
        // any change it made.
        svalues_assign(strings, slot, string_t("x"));
        EXPECT_EQ(strings.capacity(), stringCapacity) << slot;
        EXPECT_TRUE(svalue_at(slot).empty());
    }
    // The cap itself is excluded, which makes this the highest slot that still takes a value.
    set_ivalue(max_variable_slots - 1, 5);
    EXPECT_EQ(ivalue(max_variable_slots - 1), 5);
}

TEST_F(Sections, PartySlotsInvalidateThePassives) {
    int invalidations = 0;
    // The hook captures a local counter by reference, so it has to be removed before the test
    // returns.
    const hook_id_t id = add_passive_invalidation_hook([&] { ++invalidations; });
    // Six slots change from 0 to 9, but only three of the writes may fire the hook.
    for (int32_t slot : {1, 0, 14, 15, 16, 17}) set_ivalue(slot, 9);
    EXPECT_EQ(invalidations, 3);
    // Slot 15 already holds 9, so nothing changes and the passives must not be invalidated again.
    set_ivalue(15, 9);  // no change
    EXPECT_EQ(invalidations, 3);
    remove_passive_invalidation_hook(id);
}

TEST_F(Sections, StringVariablesFollowTheGrowthRuleOfTheIntegers) {
    const string_t A("A"), B("B"), none;
    struct Case {
        std::vector<string_t> before;
        int32_t n;
        string_t s;
        std::vector<string_t> after;
    };
    // An empty string plays the part of zero. Clearing slot 2 of {A, none, B} also trims the empty
    // slot before it, while an empty slot in front of a kept one stays.
    const Case cases[] = {
        {{A, none, B}, 5, none, {A, none, B}},
        {{A, none, B}, 2, none, {A}},
        {{none, A, B}, 2, none, {none, A}},
        {{A}, 2, B, {A, none, B}},
        {{A, B}, 0, B, {B, B}},
    };
    for (const auto& c : cases) {
        std::vector<string_t> v = c.before;
        svalues_assign(v, c.n, c.s);
        EXPECT_EQ(v, c.after) << c.n;
    }
    svalues().value = {A, B};
    EXPECT_EQ(svalue_at(1), B);
    EXPECT_TRUE(svalue_at(2).empty());
    EXPECT_STREQ(svalue_text(B), "B");
    // An empty string yields an empty text and not a null pointer.
    EXPECT_STREQ(svalue_text(none), "");
}

TEST_F(Sections, EncodingsWriteZerosAsNilAndTheSavedShapes) {
    // Every section is stale after the reset, so each encodes what it holds.
    ivalues().value = {0, 5, -1};
    fvalues().value = {0.0, 2.5};
    svalues().value = {string_t(), string_t("hi")};
    player_record().value = {3, 4, 50};
    kdl_party_get().value = {30, 10, 20};
    int_map_cache_get(int_map_section::bexp).value = {{2, 20}, {1, 10}};
    kdl_shortcuts_get().value = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0x100000000ll};
    // Distinct numbers reveal the saved order: the first field is written last and the fourth,
    // here 4, is not written at all.
    kdl_build_get().value[12] = {1, 2, 3, 4, 5, 6, 7};
    latest_result().value = {5, 6, 0xFFFFFFFFu, 1};

    // Zero numbers are saved as nil, but an empty string stays an empty string.
    EXPECT_EQ(blob_dump(section::ivalue), "[null,5,-1]");
    EXPECT_EQ(blob_dump(section::fvalue), "[null,2.5]");
    EXPECT_EQ(blob_dump(section::svalue), "[\"\",\"hi\"]");
    // The record saves four elements, though only three were set above.
    EXPECT_EQ(blob_dump(section::pc), "[3,4,50,0]");
    EXPECT_EQ(blob_dump(section::exist), "[10,20,30]");
    EXPECT_EQ(blob_dump(section::bexp), "[1,10,2,20]");
    // The ten slots sit in a list of their own inside the root list, and they keep values beyond
    // 32 bits.
    EXPECT_EQ(blob_dump(section::shortcut), "[[1,0,0,0,0,0,0,0,0,4294967296]]");
    EXPECT_EQ(blob_dump(section::build), "{\"12\":[2,3,5,6,7,1]}");
    EXPECT_EQ(blob_dump(section::result), "[5,6,4294967295,true]");
    // Only the leading flag is compared, because the generator state further on is reseeded by the
    // reset and has no fixed value to expect.
    EXPECT_EQ(blob_dump(section::rdrp).substr(0, 7), "[false,");
    EXPECT_EQ(blob_dump(section::kill), "[]");
}

// The cached integer maps and sets go out as one binary value holding a
// list document: a map as key, value, key, value in key order, a set in order.
TEST_F(Sections, IntegerMapsAndSetsWriteTheirBlobAsOneBinaryValue) {
    // Unwraps what a write function produced: the root must hold exactly one binary value, which
    // is then decoded as a document. Each failure returns its own text, so a mismatch tells which
    // step went wrong.
    const auto written = [](const std::function<void(writer_t&)>& write) {
        const bytes_t doc = list_document(write);
        const kdl::node_t root = kdl::deserialize(doc.data(), doc.data() + doc.size());
        if (!root.is_list() || root.list()->size() != 1) return std::string("not one value");
        const auto [bytes, ok] = (*root.list())[0].as_binary();
        if (!ok) return std::string("not binary");
        return dumped(kdl::deserialize(bytes.data(), bytes.data() + bytes.size()));
    };
    int_map_cache_get(int_map_section::bexp).value = {{2, 20}, {-1, 10}, {7, 70}};
    int_set_cache_get(int_set_section::kill).value = {4, -3, 9};
    EXPECT_EQ(written([](writer_t& w) { int_map_cache_write(int_map_section::bexp, w); }), "[-1,10,2,20,7,70]");
    EXPECT_EQ(int_map_cache_get(int_map_section::bexp).blob_valid, 1) << "encoded once, then valid";
    EXPECT_EQ(written([](writer_t& w) { int_set_cache_write(int_set_section::kill, w); }), "[-3,4,9]");
    EXPECT_EQ(int_set_cache_get(int_set_section::kill).blob_valid, 1);

    // A valid blob goes out as it is, not encoded again from the value.
    int_map_cache_get(int_map_section::bexp).value[5] = 50;
    EXPECT_EQ(written([](writer_t& w) { int_map_cache_write(int_map_section::bexp, w); }), "[-1,10,2,20,7,70]");
    // Empty ones write an empty list.
    EXPECT_EQ(written([](writer_t& w) { int_set_cache_write(int_set_section::avalet, w); }), "[]");
}

TEST_F(Sections, AllSectionsDecodeWhatTheyEncode) {
    ivalues().value = {0, 5, -1};
    fvalues().value = {0.0, 0.1};
    svalues().value = {string_t(), string_t("hi")};
    player_record_mut().value = {3, 4, 50};
    kdl_party_get().value = {30, 10};
    int_set_cache_get(int_set_section::kill).value = {4};
    int_map_cache_get(int_map_section::vyriki).value = {{0, 3}, {-2, 1}};
    item_drop_streams().value[1].flag = 1;
    item_drop_streams().value[1].counter = 7;
    // Gives the second stream a recognisable state, while the first keeps the one from the reset;
    // both have to survive the round trip.
    item_drop_streams().value[1].generator.set_state(0xDEADBEEFCAFEull);
    kdl_shortcuts_get().value[9] = -5;
    // The fourth field is 0 because it is not saved; another number there would not come back.
    kdl_build_get().value[3] = {1, 2, 3, 0, 5, 6, 7};
    latest_result().value = {5, 6, 0xFFFFFFFFu, 1};

    std::vector<bytes_t> blobs;
    for (size_t i = 0; i < section_count; ++i) {
        const section s = static_cast<section>(i);
        blobs.push_back(section_of(s).encoded());  // all stale since the reset
    }
    // A copy, since the reset on the next line reseeds the streams and there would be nothing left
    // to compare with.
    const auto drops = item_drop_streams().value;
    reset_game_data();
    // Also loads the sections that were left at their defaults, so their blobs must decode too.
    for (size_t i = 0; i < section_count; ++i) map_cache_assign(static_cast<section>(i), blobs[i]);

    EXPECT_EQ(ivalues().value, (std::vector<int32_t>{0, 5, -1}));
    EXPECT_EQ(fvalues().value, (std::vector<double>{0.0, 0.1}));
    EXPECT_EQ(svalues().value, (std::vector<string_t>{string_t(), string_t("hi")}));
    EXPECT_EQ(player_record().value, (player_record_t{3, 4, 50}));
    EXPECT_EQ(kdl_party_get().value, (int_set_t{10, 30}));
    EXPECT_EQ(int_set_cache_get(int_set_section::kill).value, (int_set_t{4}));
    EXPECT_EQ(int_map_cache_get(int_map_section::vyriki).value, (int_map_t{{0, 3}, {-2, 1}}));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(item_drop_streams().value[i].generator, drops[i].generator);
        EXPECT_EQ(item_drop_streams().value[i].flag, drops[i].flag);
        EXPECT_EQ(item_drop_streams().value[i].counter, drops[i].counter);
    }
    EXPECT_EQ(kdl_shortcuts_get().value[9], -5);
    EXPECT_EQ(kdl_build_get().value, (build_map_t{{3, {1, 2, 3, 0, 5, 6, 7}}}));
    EXPECT_EQ(latest_result().value, (result_record_t{5, 6, 0xFFFFFFFFu, 1}));
}

TEST_F(Sections, UnreadableElementsKeepDefaultsOrAreSkipped) {
    // An unreadable element reads as 0 but keeps its place, so the 7 stays in slot 2. The string
    // is not converted.
    load(section::ivalue, [](writer_t& w) {
        w.put_nil();
        w.put_string("7");
        w.put_int(7);
    });
    EXPECT_EQ(ivalues().value, (std::vector<int32_t>{0, 0, 7}));

    load(section::svalue, [](writer_t& w) {
        w.put_int(3);
        w.put_string("s");
    });
    EXPECT_EQ(svalues().value, (std::vector<string_t>{string_t(), string_t("s")}));

    // An unreadable level falls back to its default of 1 and the absent experience to 0, while the
    // 9 between them is still taken.
    load(section::pc, [](writer_t& w) {
        w.put_string("x");
        w.put_int(9);
    });
    EXPECT_EQ(player_record().value, (player_record_t{1, 9, 0}));

    // A set has no positions to keep, so the 0 and the string are dropped, and the repeated 5
    // collapses into one member.
    load(section::exist, [](writer_t& w) {
        w.put_int(0);
        w.put_string("5");
        w.put_int(5);
        w.put_int(5);
    });
    EXPECT_EQ(kdl_party_get().value, (int_set_t{5}));

    load(section::cvalet, [](writer_t& w) {
        w.put_int(0);    // 0 is a valid key
        w.put_nil();     // an unreadable value reads 0
        w.put_nil();     // an unreadable key skips its pair
        w.put_int(4);
        w.put_int(1);
        w.put_int(5);
        w.put_int(1);    // a later pair overwrites
        w.put_int(6);
        w.put_int(99);   // an odd last element is ignored
    });
    EXPECT_EQ(int_map_cache_get(int_map_section::cvalet).value, (int_map_t{{0, 0}, {1, 6}}));

    // Without the inner list there are no slots to read, so all ten stay 0.
    load(section::shortcut, [](writer_t& w) { w.put_int(5); });
    EXPECT_EQ(kdl_shortcuts_get().value, shortcuts_t{});
    // The string leaves slot 1 at 0 without shifting the 3, and the slots past the short list are
    // 0.
    load(section::shortcut, [](writer_t& w) {
        auto slots = writer_t::open_list(w);
        slots.put_int(1);
        slots.put_string("x");
        slots.put_int(3);
    });
    EXPECT_EQ(kdl_shortcuts_get().value, (shortcuts_t{1, 0, 3}));

    load(section::result, [](writer_t& w) { w.put_int(2); });
    EXPECT_EQ(latest_result().value, (result_record_t{2, 0, 0, 0}));

    // A root of the wrong kind does not keep the {1, 9, 0} loaded above; the record goes back to
    // its defaults.
    map_cache_assign(section::pc, bytes_t{0x09, 0x80});  // a map root
    EXPECT_EQ(player_record().value, player_record_t{});
}

TEST_F(Sections, ARandomStreamKeepsItsReseededFieldsWhereTheBlobFallsShort) {
    // A stream takes three elements: flag, counter and generator state. The list ends after the
    // flag of the second stream.
    load(section::rdrp, [](writer_t& w) {
        w.put_bool(true);
        w.put_string("x");
        w.put_uint64(77);
        w.put_bool(true);
    });
    const auto& streams = item_drop_streams().value;
    EXPECT_EQ(streams[0].flag, 1);
    EXPECT_EQ(streams[0].counter, 0);
    EXPECT_EQ(streams[0].generator.state(), 77u);
    EXPECT_EQ(streams[1].flag, 1);
    EXPECT_EQ(streams[1].counter, 0);
    // The missing state must leave the generator as the reset seeded it, not at the fixed default
    // of the class.
    EXPECT_NE(streams[1].generator.state(), Xorshift::xorshift_t<64>::default_state);
}

TEST_F(Sections, BuildSkipsKeysThatAreNoRaceAndKeepsTheFirstRecordOfARace) {
    auto doc = writer_t::new_map_document();
    auto entry = [&](const char* key, std::vector<int32_t> values) {
        doc.put_string(key);
        auto list = writer_t::open_list(doc);
        for (int32_t v : values) list.put_int(v);
    };
    // Neither 0 nor text is a race, so both entries are skipped.
    entry("0", {1});
    entry("abc", {1});
    entry("7", {1, 2, 3, 4, 5, 6});
    // Also reads as race 7, but the earlier record wins, so the 9 appears nowhere in the result.
    entry("07", {9});
    entry("8", {1, 2});
    doc.put_string("9");
    doc.put_int(5);
    bytes_t bytes;
    doc.finish(bytes);
    map_cache_assign(section::build, bytes);
    // The last saved number returns to the first field and the unsaved fourth is 0. The short list
    // for race 8 fills only the second and third fields, and race 9 is skipped because its value
    // is no list.
    EXPECT_EQ(kdl_build_get().value, (build_map_t{{7, {6, 1, 2, 0, 3, 4, 5}}, {8, {0, 1, 2, 0, 0, 0, 0}}}));

    // Replaces the two races loaded above: a list root gives an empty map.
    map_cache_assign(section::build, list_document([](writer_t& w) { w.put_int(1); }));
    EXPECT_TRUE(kdl_build_get().value.empty());
}

TEST_F(Sections, ResetResultFlagsTheResultStaleAndInvalidatesThePassives) {
    int invalidations = 0;
    // Registered before the load, so the count of 1 covers the load and the reset together.
    const hook_id_t id = add_passive_invalidation_hook([&] { ++invalidations; });
    load(section::result, [](writer_t& w) { w.put_int(3); });
    reset_result();
    EXPECT_EQ(latest_result().value, result_record_t{});
    // The cleared result still has to reach the next save, which only a stale blob ensures.
    EXPECT_EQ(latest_result().blob_valid, 0);
    EXPECT_EQ(invalidations, 1);
    remove_passive_invalidation_hook(id);
}

TEST_F(Sections, ABoundSectionStandsForItsKeyUntilUnbound) {
    kept_bytes_section_t mine;
    // The binding holds a pointer to a local object, so the previous section is kept here and
    // bound again before the test ends.
    section_i* previous = bind_section(section::items, &mine);
    map_cache_assign(section::items, bytes_t{1, 2});
    // The bytes come back exactly as given, although nothing decoded them.
    EXPECT_EQ(mine.encoded(), (bytes_t{1, 2}));
    EXPECT_EQ(bind_section(section::items, previous), &mine);
    EXPECT_NE(&section_of(section::items), &mine);
}

}  // namespace
}  // namespace dunvel::data
