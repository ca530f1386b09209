/*
 * Checks where effects land in the global table and how its three parts stay in step: the entries,
 * the list of free slots and the number of effects per pass. Each effect remembers its slot, so
 * whatever moves an entry has to update that number too. Removing an effect leaves a null entry
 * and puts its slot on the free list, from which later registrations may take it. The placing mode
 * passed to the constructor or to Register decides between reusing, appending, inserting at the
 * front and staying out.
 */
#include "effect_probe.h"

#include <memory>

namespace effecttest {
namespace {

using Table = effect_test;

TEST_F(Table, FreedSlotsAreReusedMostRecentFirst) {
    auto* a = new probe_effect(16, 1, 0, 1);
    auto* b = new probe_effect(16, 1, 0, 1);
    auto* c = new probe_effect(16, 1, 0, 1);
    EXPECT_EQ(a->slot, 0);
    EXPECT_EQ(b->slot, 1);
    EXPECT_EQ(c->slot, 2);
    EXPECT_EQ(EffectPassCount(16), 3);
    delete a;
    delete c;
    EXPECT_EQ(entries(), (std::vector<CEffect*>{nullptr, b, nullptr}));
    // The list works as a stack: 2 was freed last and is handed out first, then 0.
    EXPECT_EQ(free_slots(), (FreeSlotList{0, 2}));
    EXPECT_EQ(EffectPassCount(16), 1);
    auto* d = new probe_effect(16, 1, 0, 1);
    auto* e = new probe_effect(16, 1, 0, 1);
    EXPECT_EQ(d->slot, 2);
    EXPECT_EQ(e->slot, 0);
    EXPECT_TRUE(free_slots().empty());
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(Table, ModesPlaceByPass) {
    // [free, free, kept] with free slots 0 and 1 before each case.
    struct Case {
        const char* what;
        int32_t pass;
        int mode;
        int32_t slot;  // -1: left out
        size_t size;
    };
    const Case cases[] = {
        {"mode 1 reuses", 2, 1, 1, 3},
        {"mode 3 appends", 16, 3, 3, 4},
        {"mode 5 on pass 2 appends despite free slots", 2, 5, 3, 4},
        {"mode 5 on pass 1 appends", 1, 5, 3, 4},
        {"mode 5 on pass 16 reuses", 16, 5, 1, 3},
        {"mode 4 on pass 16 reuses", 16, 4, 1, 3},
        {"mode 4 on pass 2 goes to the front", 2, 4, 0, 4},
        {"mode 6 leaves it out", 16, 6, -1, 3},
        {"mode -1 leaves it out", 16, -1, -1, 3},
    };
    for (const Case& c : cases) {
        reset();
        auto* x = new probe_effect(16, 1, 0, 1);
        auto* y = new probe_effect(16, 1, 0, 1);
        auto* keep = new probe_effect(16, 1, 0, 1);
        // Freeing x before y leaves slot 1 on top of the free list, so a mode that reuses a slot
        // gives 1, not 0.
        delete x;
        delete y;
        auto* e = new probe_effect(c.pass, 1, 0, c.mode);
        EXPECT_EQ(e->slot, c.slot) << c.what;
        EXPECT_EQ(entries().size(), c.size) << c.what;
        EXPECT_EQ((e->flags & CEffect::flag_registered) != 0, c.slot != -1) << c.what;
        if (c.slot != -1) {
            EXPECT_EQ(entries()[static_cast<size_t>(c.slot)], e) << c.what;
        }
        // The kept effect is itself of pass 16, so those cases count one more: 2 when the new
        // effect is placed and 1 when it is left out.
        EXPECT_EQ(EffectPassCount(c.pass), (c.slot == -1 ? 0 : 1) + (c.pass == 16 ? 1 : 0)) << c.what;
        // Looked up through its current slot, because an insertion at the front moves it from 2 to
        // 3.
        EXPECT_EQ(entries()[static_cast<size_t>(keep->slot)], keep) << c.what;
        // An effect left out of the table is not reached by a release, so the test has to delete
        // it.
        delete e;
    }
}

TEST_F(Table, InsertAtTheFrontKeepsEverySlotInStep) {
    auto* a = new probe_effect(16, 1, 0, 1);
    auto* gone = new probe_effect(16, 1, 0, 1);
    delete gone;
    ASSERT_EQ(free_slots(), (FreeSlotList{1}));
    // Mode 2 inserts at the front even though slot 1 is free. Everything behind shifts by one: a
    // goes from 0 to 1, and the hole from 1 to 2, so the free list has to change along with the
    // entries.
    auto* n = new probe_effect(16, 1, 0, 2);
    EXPECT_EQ(n->slot, 0);
    EXPECT_EQ(entries(), (std::vector<CEffect*>{n, a, nullptr}));
    EXPECT_EQ(free_slots(), (FreeSlotList{2}));
    // The moved effect clears its own entry, not the new one's.
    EXPECT_EQ(a->slot, 1);
    delete a;
    EXPECT_EQ(entries(), (std::vector<CEffect*>{n, nullptr, nullptr}));
    EXPECT_EQ(free_slots(), (FreeSlotList{2, 1}));
}

TEST_F(Table, RegisteringTwiceAndUnregisteringTwiceChangeNothing) {
    probe_effect kept(16, 1, 0, 1);
    kept.Register(1);
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(EffectPassCount(16), 1);
    kept.Unregister();
    kept.Unregister();
    EXPECT_EQ(entries(), (std::vector<CEffect*>{nullptr}));
    // The slot must be listed once. A second entry would later hand the same slot to two effects.
    EXPECT_EQ(free_slots(), (FreeSlotList{0}));
    EXPECT_EQ(EffectPassCount(16), 0);
    EXPECT_EQ(kept.slot, 0);  // kept after unregistering
    // Registered again, it goes back into its slot.
    kept.Register(1);
    EXPECT_EQ(kept.slot, 0);
    EXPECT_EQ(entries()[0], &kept);
    kept.Unregister();
}

TEST_F(Table, ConstructionTakesTheInheritedLayerAndTheVolumePercent) {
    CurrentVolumePercent() = 40;
    // While the flag is set, layer 1 turns into layer 2, but a mask of all layers stays as it is.
    SetInheritLayerFlag(true);
    auto one = std::make_unique<probe_effect>(16, 1, -0.5, 0);
    auto every = std::make_unique<probe_effect>(16, 0xFFFFFFFFu, 0, 0);
    SetInheritLayerFlag(false);
    auto plain = std::make_unique<probe_effect>(16, 1, 0, 0);
    EXPECT_EQ(one->layer_mask, 2u);
    EXPECT_EQ(every->layer_mask, 0xFFFFFFFFu);
    EXPECT_EQ(plain->layer_mask, 1u);
    EXPECT_EQ(one->volume_percent, 40);
    EXPECT_EQ(one->elapsed, -0.5);
    EXPECT_EQ(one->slot, -1);
    EXPECT_EQ(one->flags, 0u);
    EXPECT_EQ(one->spare[0] | one->spare[1] | one->spare[2], 0u);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Table, ClearingEmptiesTheTableButNotTheCounts) {
    probe_effect kept(5, 1, 0, 1);
    auto* gone = new probe_effect(5, 1, 0, 1);
    delete gone;
    kept.Unregister();
    // Mode 3 appends despite two free slots, so kept sits in slot 2 behind two holes. The clear
    // then has both entries and free slots to remove.
    kept.Register(3);
    ClearEffectTable();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(free_slots().empty());
    EXPECT_EQ(EffectPassCount(5), 1);
    // Its entry went with the table: unregistering leaves the new table alone.
    auto* other = new probe_effect(16, 1, 0, 1);
    // The slot kept had, 2, lies beyond the new table's single entry. Unregistering must not write
    // there or free a slot, yet it still takes the effect off its pass count, which the clear had
    // left at 1.
    kept.Unregister();
    EXPECT_EQ(entries(), (std::vector<CEffect*>{other}));
    EXPECT_EQ(EffectPassCount(5), 0);
}

}  // namespace
}  // namespace effecttest
