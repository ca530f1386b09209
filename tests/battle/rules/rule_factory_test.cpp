// The action factory: which kinds give which classes and mix-ins, the
// shared traits objects, the construction members and the action serial.
#include "battle/rules/rule_factory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <typeinfo>

namespace dunvel::battle::logic {
namespace {

// A record that is zero except for the 32-bit kind at byte 28. view() points into bytes, so it is
// good only while this row_t lives and stays where it is.
struct row_t {
    std::array<uint8_t, 88> bytes{};
    explicit row_t(int32_t kind) { std::memcpy(bytes.data() + 28, &kind, 4); }
    info::skillinf_t view() const { return info::skillinf_t(bytes.data()); }
};

// An action keeps a view of its record, so the rows outlive the actions made from them.
action_ptr make_kind(int32_t kind) {
    // emplace_back on a deque leaves references to earlier elements valid. A vector would move its
    // rows when it grows, and the views kept by earlier actions would dangle. The deque is static,
    // so the rows last to the end of the program.
    static std::deque<row_t> rows;
    const row_t& row = rows.emplace_back(kind);
    action_ptr out;
    // The null pointers are enough here because these tests build actions and look at them but
    // never run them.
    make_action(out, nullptr, nullptr, nullptr, nullptr, row.view(), {});
    return out;
}

// typeid on the dereferenced action gives its exact dynamic type, so a class derived from T does
// not count as T, as it would with dynamic_cast. A null action is no type at all.
template <class T> bool is(const action_ptr& a) {
    if (!a) return false;
    const action_t& made = *a;
    return typeid(made) == typeid(T);
}

TEST(RuleFactory, KindsWithoutAClassGiveNull) {
    // The first six values lie outside 2 to 91; the other fifteen are gaps inside that range, and
    // the count of built kinds below depends on them.
    for (const int32_t kind : {-1, -0x7FFFFFFF, 0, 1, 92, 1000, 10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57,
                               60, 64, 74})
        EXPECT_EQ(make_kind(kind), nullptr) << "kind " << kind;
}

TEST(RuleFactory, NullClearsAnEarlierAction) {
    action_ptr out = make_kind(2);
    ASSERT_NE(out, nullptr);
    const row_t row(10);
    // Kind 10 has no class, so out must end up null and not keep the kind 2 action. The call also
    // returns a reference to out itself, hence the comparison of addresses.
    EXPECT_EQ(&make_action(out, nullptr, nullptr, nullptr, nullptr, row.view(), {}), &out);
    EXPECT_EQ(out, nullptr);
}

TEST(RuleFactory, EveryOtherKindHasItsClassAndMixIns) {
    int built = 0;
    for (int32_t kind = 2; kind <= 91; ++kind) {
        const action_ptr a = make_kind(kind);
        if (!a) continue;
        ++built;
        EXPECT_EQ(a->record.action_kind(), kind);
    }
    // Kinds 2 to 91 are 90 values, and 15 of them give null, so 75 actions are built. A kind that
    // gains or loses a class must change both this number and the list of null kinds.
    EXPECT_EQ(built, 90 - 15);

    // Each flag says whether the kind's class must have one mix-in: has_is_hit_t,
    // has_global_before_compute_t, has_global_after_compute_t and base_add_condition_t, in that
    // order.
    struct mix_t {
        int32_t kind;
        bool hit, before, after, adds;
    };
    // A sample of every shape of the table.
    const mix_t table[] = {
        {2, true, true, false, false},   {3, false, false, false, false}, {4, true, false, false, true},
        {5, false, false, true, false},  {28, false, true, false, true},  {31, false, true, false, false},
        {35, true, false, false, false}, {42, false, false, true, false}, {45, false, true, false, false},
        {47, false, false, false, true}, {52, false, true, false, false}, {55, false, true, true, false},
        {56, false, true, false, false}, {63, false, true, false, false}, {85, false, true, false, false},
        {89, false, true, false, false}, {90, false, true, false, false}, {91, false, false, false, false},
    };
    for (const mix_t& m : table) {
        const action_ptr a = make_kind(m.kind);
        ASSERT_NE(a, nullptr) << m.kind;
        // dynamic_cast finds a mix-in at run time and gives null when the class lacks it, so a
        // mix-in too many fails just like one too few.
        EXPECT_EQ(dynamic_cast<has_is_hit_t*>(a.get()) != nullptr, m.hit) << m.kind;
        EXPECT_EQ(dynamic_cast<has_global_before_compute_t*>(a.get()) != nullptr, m.before) << m.kind;
        EXPECT_EQ(dynamic_cast<has_global_after_compute_t*>(a.get()) != nullptr, m.after) << m.kind;
        EXPECT_EQ(dynamic_cast<base_add_condition_t*>(a.get()) != nullptr, m.adds) << m.kind;
    }
    EXPECT_TRUE(is<attack_t>(make_kind(2)));
    EXPECT_TRUE(is<condition_t>(make_kind(4)));
    EXPECT_TRUE(is<inflict_t>(make_kind(28)));
    // Two instantiations of a template are distinct types, so the exact type check also tells
    // reserve_t<1> from reserve_t<3>.
    EXPECT_TRUE(is<reserve_t<1>>(make_kind(87)));
    EXPECT_TRUE(is<reserve_t<3>>(make_kind(89)));
    EXPECT_TRUE(is<add_trap_eff_t>(make_kind(90)));
    EXPECT_TRUE(is<nothing_t>(make_kind(91)));
    // From here only a base is asked for, so classes derived from it pass. The temporary action
    // lives until the whole expression ends, so the pointer is compared before the action is
    // freed.
    EXPECT_NE(dynamic_cast<base_call_t*>(make_kind(45).get()), nullptr);
    EXPECT_NE(dynamic_cast<add_trap_b_t*>(make_kind(66).get()), nullptr);
    EXPECT_NE(dynamic_cast<global_bad_t*>(make_kind(81).get()), nullptr);
    EXPECT_EQ(dynamic_cast<global_bad_t*>(make_kind(82).get()), nullptr);
}

// Kinds 60 and 64 give null through make_action; their classes are built by these two makers
// instead, which take the record directly.
TEST(RuleFactory, TheExtraReactionMakersGiveTheirClassesWithTheRecordTheyAreGiven) {
    using maker_t = action_ptr (*)(act::action_t*, actor_state_t*, shared_ids_t*, const use_t*, info::skillinf_t,
                                   info::skillinf_t);
    struct case_t {
        maker_t make;
        int32_t kind;
        bool bad;
    };
    const case_t cases[] = {{&make_bad_condition, 60, true}, {&make_hug_condition, 64, false}};
    for (const case_t& c : cases) {
        const row_t row(c.kind);
        const action_ptr a = c.make(nullptr, nullptr, nullptr, nullptr, row.view(), {});
        ASSERT_NE(a, nullptr) << c.kind;
        EXPECT_EQ(is<bad_condition_t>(a), c.bad) << c.kind;
        EXPECT_EQ(is<hug_condition_t>(a), !c.bad) << c.kind;
        // Comparing addresses shows that the action views the given row itself; equal bytes in a
        // copy would not pass.
        EXPECT_EQ(a->record.bytes().data(), row.bytes.data()) << "the record the maker was given";
        EXPECT_NE(dynamic_cast<has_global_after_compute_t*>(a.get()), nullptr) << c.kind;
        EXPECT_EQ(dynamic_cast<has_global_before_compute_t*>(a.get()), nullptr) << c.kind;
        EXPECT_NE(dynamic_cast<base_add_condition_t*>(a.get()), nullptr) << c.kind;
    }
}

TEST(RuleFactory, StatePairsShareTheirTraits) {
    const action_ptr alert = make_kind(31), dealert = make_kind(52), quiet = make_kind(81), loud = make_kind(82);
    // The exact types must be settled first, as the static_casts below check nothing at run time.
    ASSERT_TRUE(is<alert_t>(alert) && is<dealert_t>(dealert) && is<anacoustic_t>(quiet) && is<deanacoustic_t>(loud));
    const auto* a = static_cast<alert_like_t*>(alert.get());
    const auto* d = static_cast<dealert_like_t*>(dealert.get());
    const auto* q = static_cast<alert_like_t*>(quiet.get());
    const auto* l = static_cast<dealert_like_t*>(loud.get());
    EXPECT_EQ(a->traits, &alert_traits());
    // The traits are compared by address. Kinds 31 and 52 point to one object and kinds 81 and 82
    // to another, and the last check keeps both pairs from sharing the same one.
    EXPECT_EQ(d->traits, a->traits);
    EXPECT_EQ(q->traits, &anacoustic_traits());
    EXPECT_EQ(l->traits, q->traits);
    EXPECT_NE(a->traits, q->traits);
}

TEST(RuleFactory, ConstructionMembers) {
    const action_ptr absorb = make_kind(42), zone = make_kind(35);
    EXPECT_EQ(static_cast<absorb_t*>(absorb.get())->absorbed, 0.0);
    EXPECT_EQ(static_cast<add_zone_t*>(zone.get())->zone_tag, "[40ff40]");
    EXPECT_EQ(static_cast<add_zone_t*>(zone.get())->actor_tag, "[40ff40]");
    EXPECT_TRUE(static_cast<repos_valet_t*>(make_kind(55).get())->placements.empty());

    const row_t row(26);
    action_ptr out;
    make_action(out, nullptr, nullptr, nullptr, nullptr, row.view(), {});
    // params points into the record at byte 32 and is not a copy. The row is declared before out,
    // so it is destroyed after the action that points into it.
    EXPECT_EQ(static_cast<down_mtg_t*>(out.get())->params, row.bytes.data() + 32);
}

TEST(RuleFactory, SerialsAreConsecutiveAndSkipZero) {
    // The function returns a reference to the counter itself, so the test can set it and must put
    // the old value back for later actions.
    const uint32_t saved = action_serial_counter();
    const action_ptr first = make_kind(3), second = make_kind(91);
    EXPECT_EQ(second->serial, first->serial + 1);
    // The counter holds the last serial given. From 0xFFFFFFFE the next action gets 0xFFFFFFFF;
    // one more step would wrap to 0, which is passed over, so the second action gets 1.
    action_serial_counter() = 0xFFFFFFFEu;
    const action_ptr last = make_kind(2), wrapped = make_kind(4);
    EXPECT_EQ(last->serial, 0xFFFFFFFFu);
    EXPECT_EQ(wrapped->serial, 1u);
    action_serial_counter() = saved;
}

}  // namespace
}  // namespace dunvel::battle::logic
