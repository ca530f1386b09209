/*
 * Pins down how a CAny value converts, copies, moves, looks up map entries and prints itself. The
 * tests build values from scalars, text, lists, maps and boxed objects, then judge results by kind
 * and payload. Small helpers reduce a value to a number, an address or a string, so that one loop
 * can compare many kinds. Copy and destruction checks rely on a payload with shared counters that
 * are never reset, so each test notes them first and compares differences.
 */
#include "engine/any.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Named (not anonymous) so that the run-time names below are stable.
namespace any_test_types {
enum color_e { red, green };
enum class shape_e { round };
// The name contains the word class on purpose: the cleaning of type names must not cut it out of
// an identifier.
struct subclass {};

// Counts copies and destructions of boxed bodies.
struct counted {
    static inline int copies = 0;
    static inline int destructions = 0;
    int v = 0;
    explicit counted(int value) : v(value) {}
    counted(const counted& o) : v(o.v) { ++copies; }
    // A move is not counted as a copy, but the moved-from object still counts when it is
    // destroyed. Tests therefore take their baseline after boxing, once the temporaries are gone.
    counted(counted&& o) noexcept : v(o.v) {}
    ~counted() { ++destructions; }
};
}  // namespace any_test_types

namespace any {
namespace {

using any_test_types::counted;

std::string text_of(const CAny& v) {
    std::ostringstream os;
    to_text(os, v);
    return os.str();
}

// The number a scalar result holds, whatever its kind.
long double number_of(const CAny& v) {
    switch (v.kind()) {
    case CAny::kBool: return v.boolean() ? 1 : 0;
    case CAny::kInt64: return v.int64();
    case CAny::kUInt64: return v.uint64();
    case CAny::kFloat: return v.real();
    case CAny::kBoxed:
        if (v.holds_double()) return *v.get<double>();
        if (v.holds_long_double()) return *v.get<long double>();
        break;
    }
    // Text, lists, maps, empty values and other boxed types have no number here. NaN equals
    // nothing, so such a result fails a comparison with an expected number.
    return std::numeric_limits<long double>::quiet_NaN();
}

// What a list, map or boxed value owns; a copy must own its own.
const void* owned(const CAny& v) {
    // A null answer means the value owns nothing of these sorts, and the copy test then skips its
    // address check.
    if (v.list()) return v.list();
    if (v.map()) return v.map();
    return v.body();
}

// The expected kind and number of one conversion. In the table, 8 stands in the double column, 4
// in the float, 2 in the int64 and 1 in the bool column.
struct Expect {
    uint32_t kind;
    long double value;
};

TEST(Any, ConvertersFollowTheTable) {
    struct Case {
        const char* name;
        CAny source;
        Expect to_double, to_float, to_int64, to_bool;
    };
    const CAny boxed_double = CAny::boxed(2.7);
    const CAny boxed_long = CAny::boxed(2.5L);
    // Conversion to int64 cuts towards zero: -2.7 gives -2. The largest uint64 keeps its bits and
    // becomes -1, and NaN gives INT64_MIN. For bool, a nonzero int64 is true even when negative,
    // but the floats -2.7 and 0.4 are false. Text is read as far as it forms a number, so " -12x"
    // gives -12. Floats widened to double are expected with their rounding, hence the casts from
    // -2.7f and 0.4f.
    const Case cases[] = {
        {"true", CAny(true), {8, 1.0}, {4, 1.0f}, {2, 1}, {1, 1}},
        {"false", CAny(false), {8, 0.0}, {4, 0.0f}, {2, 0}, {1, 0}},
        {"int64 -3", CAny(int64_t{-3}), {8, -3.0}, {4, -3.0f}, {2, -3}, {1, 1}},
        {"int64 0", CAny(int64_t{0}), {8, 0.0}, {4, 0.0f}, {2, 0}, {1, 0}},
        {"uint64 max", CAny(UINT64_MAX), {8, 18446744073709551615.0}, {4, 18446744073709551615.0f}, {2, -1}, {1, 1}},
        {"float 2.5", CAny(2.5f), {8, 2.5}, {4, 2.5f}, {2, 2}, {1, 1}},
        {"float -2.7", CAny(-2.7f), {8, static_cast<double>(-2.7f)}, {4, -2.7f}, {2, -2}, {1, 0}},
        {"float 0.4", CAny(0.4f), {8, static_cast<double>(0.4f)}, {4, 0.4f}, {2, 0}, {1, 0}},
        {"float NaN", CAny(std::nanf("")), {8, NAN}, {4, NAN}, {2, INT64_MIN}, {1, 0}},
        {"text 2.7", CAny("2.7"), {8, 2.7}, {4, 2.7f}, {2, 2}, {1, 1}},
        {"text abc", CAny("abc"), {8, 0.0}, {4, 0.0f}, {2, 0}, {1, 0}},
        {"text  -12x", CAny(" -12x"), {8, -12.0}, {4, -12.0f}, {2, -12}, {1, 0}},
        {"boxed double", boxed_double, {8, 2.7}, {4, 2.7f}, {2, 2}, {1, 1}},
        {"boxed long double", boxed_long, {8, 2.5}, {4, 2.5f}, {2, 2}, {1, 1}},
    };
    for (const Case& c : cases) {
        const std::pair<CAny, Expect> results[] = {{convert_to_double(c.source), c.to_double},
                                                   {convert_to_float(c.source), c.to_float},
                                                   {convert_to_int64(c.source), c.to_int64},
                                                   {convert_to_bool(c.source), c.to_bool}};
        // The names must stay in the order of the results above, since one index picks both.
        const char* names[] = {"double", "float", "int64", "bool"};
        for (int i = 0; i < 4; ++i) {
            const auto& [got, want] = results[i];
            SCOPED_TRACE(std::string(c.name) + " to " + names[i]);
            EXPECT_EQ(got.kind(), want.kind);
            // NaN is unequal even to itself, so it needs its own test instead of EXPECT_EQ.
            if (std::isnan(want.value)) {
                EXPECT_TRUE(std::isnan(number_of(got)));
            } else {
                EXPECT_EQ(number_of(got), want.value);
            }
            // The boxed kind covers a long double as well, so the type inside is checked too.
            if (want.kind == CAny::kBoxed) {
                EXPECT_TRUE(got.holds_double());
            }
        }
    }
}

// Empty values, lists, maps and a boxed pair have no conversion. Each converter must then answer
// with a copy of the same kind and text that owns its own storage, rather than fail or share the
// source's.
TEST(Any, ConvertersCopyWhatTheyCannotConvert) {
    CAny::list_t list;
    list.emplace_back(int64_t{1});
    list.emplace_back("x");
    CAny::map_t map;
    map.emplace("k", CAny(CAny::list_t{CAny(true)}));
    const CAny sources[] = {CAny(), CAny(std::move(list)), CAny(std::move(map)),
                            CAny::boxed(std::pair<int, bool>(3, true))};
    for (const CAny& source : sources) {
        for (auto convert : {convert_to_double, convert_to_float, convert_to_int64, convert_to_bool}) {
            const CAny got = convert(source);
            ASSERT_EQ(got.kind(), source.kind());
            EXPECT_EQ(text_of(got), text_of(source));
            if (owned(source)) {
                EXPECT_NE(owned(got), owned(source));
            }
        }
    }
    // A kind that is already the target's comes back as an equal copy.
    EXPECT_TRUE(convert_to_bool(CAny(true)).boolean());
    EXPECT_EQ(convert_to_int64(CAny(int64_t{-5})).int64(), -5);
    EXPECT_EQ(convert_to_float(CAny(0.25f)).real(), 0.25f);
}

// Follows one boxed body through a clone, the clone's end and the loss of the original, and then
// checks that copying reaches nested lists.
TEST(Any, CopiesAreDeepAndBoxedBodiesCloneAndDieOnce) {
    CAny a = CAny::boxed(counted(7));
    const int copies = counted::copies;
    const int dead = counted::destructions;
    {
        CAny b(a);
        EXPECT_EQ(counted::copies, copies + 1);
        EXPECT_NE(a.body(), b.body());
        EXPECT_EQ(b.get<counted>()->v, 7);
    }
    EXPECT_EQ(counted::destructions, dead + 1);
    // Assigning an empty value destroys the old body: the second destruction after the clone's,
    // with no further copy.
    a = CAny();
    EXPECT_EQ(counted::destructions, dead + 2);
    EXPECT_EQ(counted::copies, copies + 1);

    CAny list(CAny::list_t{CAny("a"), CAny(CAny::list_t{CAny(int64_t{1})})});
    // The change is made in the inner list of the copy. A shallow copy would let the original show
    // the added false as well.
    CAny copy = list;
    (*copy.list())[1].list()->push_back(CAny(false));
    EXPECT_EQ(text_of(list), "[a,[1]]");
    EXPECT_EQ(text_of(copy), "[a,[1,false]]");
}

TEST(Any, MoveAssignTakesThePayloadAndDestroysTheOldOne) {
    CAny target = CAny::boxed(counted(1));
    const int before = counted::destructions;
    CAny source("text");
    // The address of the text is kept to prove that the payload itself moves over; a copied string
    // would live elsewhere.
    const std::string* payload = source.text();
    target.move_assign(source);
    EXPECT_EQ(counted::destructions, before + 1);
    EXPECT_EQ(target.text(), payload);
    EXPECT_EQ(source.kind(), CAny::kEmpty);
    // Moving a value onto itself must leave it whole, although a move normally empties its source.
    target.move_assign(target);
    EXPECT_EQ(target.text(), payload);
}

TEST(Any, LookupGivesOneSharedEmptyValueWhenNothingIsFound) {
    CAny map = CAny::make_map();
    map.map()->emplace("hp", CAny(int64_t{30}));
    EXPECT_EQ(map.lookup("hp").int64(), 30);
    // A failed lookup answers with a reference to one shared empty value. Comparing addresses
    // below shows that a missing key, a value that is no map and an empty value all give that same
    // object, so it outlives the temporaries it was asked of.
    const CAny& missing = map.lookup("mp");
    EXPECT_EQ(missing.kind(), CAny::kEmpty);
    EXPECT_EQ(&CAny(int64_t{1}).lookup("hp"), &missing);
    EXPECT_EQ(&CAny().lookup(""), &missing);
    EXPECT_EQ(&map.lookup("mp"), &missing);
}

// The holds_ tests answer false for a wrong type, while the getters throw std::bad_cast. Double
// and long double count as different types, and a plain float is not a boxed double.
TEST(Any, BoxedNumberTestsNeverThrowAndGettersDo) {
    CAny d;
    d.set_boxed_double(0.5);
    EXPECT_TRUE(d.holds_double());
    EXPECT_FALSE(d.holds_long_double());
    EXPECT_EQ(*d.get_double(), 0.5);
    EXPECT_THROW(d.get_long_double(), std::bad_cast);
    const CAny f(0.5f);
    EXPECT_FALSE(f.holds_double());
    EXPECT_THROW(static_cast<void>(const_cast<CAny&>(f).get_double()), std::bad_cast);
    CAny ld = CAny::boxed(1.25L);
    EXPECT_TRUE(ld.holds_long_double());
    EXPECT_EQ(*ld.get_long_double(), 1.25L);
}

TEST(Any, DisplayText) {
    CAny one_entry = CAny::make_map();
    one_entry.map()->emplace("k", CAny(CAny::list_t{CAny(true), CAny()}));
    // Floating numbers print with six significant digits, so 1234567 becomes 1.23457e+06. Text
    // appears without added quotes or escapes, also inside lists, and boxed numbers print as
    // numbers.
    const std::pair<CAny, std::string> cases[] = {
        {CAny(), "unknown"},
        {CAny(true), "true"},
        {CAny(int64_t{-42}), "-42"},
        {CAny(UINT64_MAX), "18446744073709551615"},
        {CAny(0.1f), "0.1"},
        {CAny(1e7f), "1e+07"},
        {CAny(1234567.0f), "1.23457e+06"},
        {CAny("a \"b\""), "a \"b\""},
        {CAny(CAny::list_t{}), "[]"},
        {CAny(CAny::list_t{CAny(int64_t{1}), CAny("x"), CAny(CAny::list_t{})}), "[1,x,[]]"},
        {CAny::make_map(), "{}"},
        {one_entry, "{k:[true,unknown]}"},
        {CAny::boxed(2.5), "2.5"},
        {CAny::boxed(1.0L / 3), "0.333333"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(text_of(value), text);

    CAny two = CAny::make_map();
    two.map()->emplace("a", CAny(int64_t{1}));
    two.map()->emplace("b", CAny(int64_t{2}));
    const std::string t = text_of(two);
    // The order of a map's entries is not fixed, so either order is accepted.
    EXPECT_TRUE(t == "{a:1,b:2}" || t == "{b:2,a:1}") << t;
}

// A boxed object that is no number prints as its type name in round brackets.
TEST(Any, BoxedValuesDisplayTheirCleanedTypeName) {
    using namespace any_test_types;
    // The demangler writes no class/struct/enum words and puts a blank in "> >".
    EXPECT_EQ(text_of(CAny::boxed(std::pair<color_e, shape_e>(red, shape_e::round))),
              "(std::pair<any_test_types::color_e, any_test_types::shape_e>)");
    EXPECT_EQ(text_of(CAny::boxed(std::vector<int>{})), "(std::vector<int, std::allocator<int>>)");
    // "subclass const": the word class inside an identifier stays.
    EXPECT_EQ(text_of(CAny::boxed(std::pair<const subclass, int>())),
              "(std::pair<any_test_types::subclass const, int>)");
}

// The any_body_t wrapper and the leading struct or class word are removed, with or without blanks
// around the marks, and "> >" closes up to ">>". The enum words inside the argument list stay, as
// do my_subclass and classy, where the letters of class belong to a longer name.
TEST(Any, TypeNameCleaning) {
    const std::pair<const char*, const char*> cases[] = {
        {"struct any::detail::any_body_t<struct std::pair<enum color_e,enum shape_e> >",
         "std::pair<enum color_e,enum shape_e>"},
        {"class any::detail::any_body_t<class my_subclass >", "my_subclass"},
        {"class any::detail::any_body_t<struct subclass const >", "subclass const"},
        {"any :: detail :: any_body_t < int >  ", "int"},
        {"struct std::pair<int,bool>", "std::pair<int,bool>"},
        {"std::vector<std::vector<int> >", "std::vector<std::vector<int>>"},
        {"classy", "classy"},
    };
    for (const auto& [raw, clean] : cases) EXPECT_EQ(detail::clean_type_name(raw), clean) << raw;
}

}  // namespace
}  // namespace any
