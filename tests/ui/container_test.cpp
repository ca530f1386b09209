// The visit-once container and the draw-state scopes.
#include "ui/container.h"
#include "ui/draw_state.h"

#include "device/texture.h"
#include "platform/testing.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list stores pointers and does not own the entries: the tests keep them on the stack.
struct item_t {
    int id;
};
using list_t = menu2::CBaseContainer<item_t, menu2::no_operate_t>;
using dir = list_t::direction_t;

// The comparison is strict, so of two entries with equal ids neither comes before the other. The
// stable sort relies on that to leave them in place.
struct by_id_desc {
    bool operator()(const item_t* a, const item_t* b) const { return a->id > b->id; }
};

// Null and an entry already in the list are refused with false, and the refused entry does not
// move: a stays behind b.
TEST(container, AddPutsNewEntriesInFrontOnce) {
    list_t list;
    item_t a{1}, b{2};
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_TRUE(list.Add(&a));
    EXPECT_TRUE(list.Add(&b));
    EXPECT_FALSE(list.Add(&a));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(0), &b);
    EXPECT_EQ(list.at(1), &a);
}

// Removing b makes the walk start over from the front. c already bears the stamp of this pass and
// is skipped, so a is next and the ids read 3, 2, 1.
TEST(container, VisitorRemovingItselfRestartsWithoutASecondVisit) {
    list_t list;
    item_t a{1}, b{2}, c{3};
    list.Add(&a), list.Add(&b), list.Add(&c);  // front to back: c b a
    std::vector<int> seen;
    const uint32_t before = list.change_counter();
    list.VisitAll(dir::front_to_back, [&](item_t* i) {
        seen.push_back(i->id);
        if (i == &b) list.Remove(&b);
    });
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    EXPECT_NE(list.change_counter(), before);
    EXPECT_FALSE(list.Contains(&b));
}

TEST(container, EntryAddedMidPassIsVisitedInTheSamePass) {
    list_t list;
    item_t a{1}, b{2}, added{9};
    list.Add(&a), list.Add(&b);  // b a
    std::vector<int> seen;
    list.VisitAll(dir::back_to_front, [&](item_t* i) {
        seen.push_back(i->id);
        // The list becomes added, b, a. The new entry has no stamp of this pass, so it is visited
        // after b, giving 1, 2, 9.
        if (i == &a) list.Add(&added);  // lands at the front, which a back-to-front walk has not reached
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 9}));
}

TEST(container, RemovedEntryIsNeverVisitedAfterRemoval) {
    list_t list;
    item_t a{1}, b{2}, c{3};
    list.Add(&a), list.Add(&b), list.Add(&c);  // c b a
    std::vector<int> seen;
    list.VisitAll(dir::front_to_back, [&](item_t* i) {
        seen.push_back(i->id);
        // a goes while c is being visited, before the walk gets to it. A walk over a copy of the
        // list would still hand out the removed pointer.
        if (i == &c) list.Remove(&a);
    });
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
}

TEST(container, PassCounterSkipsZeroSoFreshEntriesAreVisited) {
    list_t list;
    item_t a{1};
    list.Add(&a);
    // Both counters stand at their highest value, so the next step would wrap to 0. That is the
    // stamp of an entry not yet visited, so 0 is skipped and the pass becomes 1.
    list.set_counters_for_test(0xFFFFFFFFu, 0xFFFFFFFFu);
    int visits = 0;
    list.VisitAll(dir::front_to_back, [&](item_t*) { ++visits; });
    EXPECT_EQ(visits, 1) << "the fresh entry's stamp 0 is not taken as this pass";
    EXPECT_EQ(list.pass_counter(), 1u);
    item_t b{2};
    list.Add(&b);
    EXPECT_EQ(list.change_counter(), 1u) << "the change counter skips 0 too";
}

TEST(container, VisitorReturningFalseEndsThePass) {
    list_t list;
    item_t a{1}, b{2};
    list.Add(&a), list.Add(&b);
    int visits = 0;
    // The first visit raises the count to 1, and 1 < 1 is false, so the pass ends there. Visitors
    // that return nothing, as in the tests above, let it go on.
    list.VisitAll(dir::front_to_back, [&](item_t*) { return ++visits < 1; });
    EXPECT_EQ(visits, 1);
}

TEST(container, OrderedContainerSortsStablyAndCountsOnlyRealChanges) {
    menu2::CBaseContainer<item_t, by_id_desc> list;
    item_t a{1}, b{5}, c{5};
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);  // c b a: already in order
    const uint32_t before = list.change_counter();
    // Add puts entries in front whatever their key; it is Refresh that sorts. Here the order is
    // already right, so the change counter must not move.
    list.Refresh();
    EXPECT_EQ(list.change_counter(), before) << "no reorder, no change";
    EXPECT_EQ(list.at(0), &c);
    EXPECT_EQ(list.at(1), &b) << "equal keys keep their order";
    item_t d{0};
    list.Add(&d);  // d c b a: d must go to the back
    const uint32_t added = list.change_counter();
    list.Refresh();
    // The refresh counts as one change, on top of the one for adding d.
    EXPECT_EQ(list.change_counter(), added + 1);
    EXPECT_EQ(list.at(3), &d);
    EXPECT_EQ(list.at(0), &c);
}

TEST(format_buffer, FormatsIntoUtf16AndRefusesOverflow) {
    char16_t buffer[menu2::format_buffer_size];
    // The narrow "ab" is widened by %s, and the result counts characters without the terminator:
    // two digits, a slash and two letters make 5.
    EXPECT_EQ(menu2::FormatBuffer(buffer, u"%d/%s", 12, "ab"), 5);
    EXPECT_EQ(std::u16string(buffer), u"12/ab");
    EXPECT_EQ(menu2::FormatBuffer(buffer, u"%2000d", 1), -1);
    // On overflow the buffer is still filled to its last place and terminated, so a caller that
    // ignores the -1 reads a cut text, not stray memory.
    EXPECT_EQ(std::char_traits<char16_t>::length(buffer), menu2::format_buffer_size - 1);
}

// ------------------------------------------------------------- scopes

class draw_scopes : public dunvel::testing_support::null_device_test {};

TEST_F(draw_scopes, ClipRectWithoutScissorSetsTheViewport) {
    // Takes the scissor capability away so that the guard has to fall back on the viewport. It is
    // given back at the end of the test.
    platform::testing::d3d9_clear_scissor_cap(device, true);
    D3DVIEWPORT9 before{};
    ASSERT_EQ(device->GetViewport(&before), D3D_OK);
    const RECT r{10, 20, 110, 70};
    {
        menu2::ClipRectGuard clip(&r);
        D3DVIEWPORT9 v{};
        ASSERT_EQ(device->GetViewport(&v), D3D_OK);
        EXPECT_EQ(v.X, 10u);
        EXPECT_EQ(v.Y, 20u);
        // The rectangle holds edges and the viewport sizes: 110 - 10 = 100 wide, 70 - 20 = 50
        // high.
        EXPECT_EQ(v.Width, 100u);
        EXPECT_EQ(v.Height, 50u);
        EXPECT_EQ(v.MinZ, 0.0f);
        EXPECT_EQ(v.MaxZ, 1000.0f);
        EXPECT_EQ(render(D3DRS_SCISSORTESTENABLE), DWORD(FALSE));
    }
    D3DVIEWPORT9 after{};
    ASSERT_EQ(device->GetViewport(&after), D3D_OK);
    EXPECT_EQ(after.Width, before.Width);
    EXPECT_EQ(after.Height, before.Height);
    platform::testing::d3d9_clear_scissor_cap(device, false);
}

TEST_F(draw_scopes, ClipRectWithScissorSetsAndRestoresTheScissor) {
    const RECT r{10, 20, 110, 70};
    const auto before = dump();
    {
        menu2::ClipRectGuard clip(&r);
        EXPECT_EQ(render(D3DRS_SCISSORTESTENABLE), DWORD(TRUE));
        RECT s{};
        ASSERT_EQ(device->GetScissorRect(&s), D3D_OK);
        EXPECT_EQ(s.left, 10);
        EXPECT_EQ(s.bottom, 70);
        const RECT other{1, 2, 3, 4};
        // Set changes the rectangle within the scope but not what is restored: the dump afterwards
        // must match the state from before the guard was made.
        clip.Set(&other);
        ASSERT_EQ(device->GetScissorRect(&s), D3D_OK);
        EXPECT_EQ(s.right, 3);
    }
    EXPECT_TRUE(dump() == before);
}

TEST_F(draw_scopes, UiDrawStateScopeSetsTheStandardStateAndRestoresTheDump) {
    // Differs from the 1 the scope sets, so both the change and the restoring can be seen.
    D3D_TextureDivisor = 2;
    const auto before = dump();
    {
        menu2::UiDrawStateScope scope(true);
        EXPECT_EQ(render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
        EXPECT_EQ(render(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
        EXPECT_EQ(render(D3DRS_ZWRITEENABLE), DWORD(FALSE));
        EXPECT_EQ(render(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(render(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
        EXPECT_EQ(render(D3DRS_STENCILENABLE), DWORD(FALSE));
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(D3D_TextureDivisor, 1u);
        // Declared after the scope and so destroyed before it: the filter goes back to linear
        // first, and then the scope restores what was there at the start. In the other order the
        // linear filter would be left behind.
        menu2::SamplerFilterGuard point(D3DTEXF_POINT);
        EXPECT_EQ(sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_POINT));
    }
    EXPECT_TRUE(dump() == before);
    EXPECT_EQ(D3D_TextureDivisor, 2u);
    // The divisor is a global that outlives the test, so it is set back to 1 for the tests that
    // follow.
    D3D_TextureDivisor = 1;
}

TEST_F(draw_scopes, AStateWhoseReadFailedIsNotRestored) {
    // Unlike the value the scope sets, so the check below can tell a skipped restore from one that
    // took place.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    platform::testing::d3d9_fail_read(device, platform::testing::d3d9_read::render_state, D3DRS_CULLMODE);
    { menu2::UiDrawStateScope scope(false); }
    // Cleared before the checks, since they read the same render state.
    platform::testing::d3d9_clear_read_failures(device);
    EXPECT_EQ(render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW)) << "left as the scope set it";
    EXPECT_EQ(render(D3DRS_LIGHTING), DWORD(TRUE)) << "read, so restored";
}

TEST(small_scopes, DivisorAndDepthComeBack) {
    // A divisor of 0 cannot be divided by, so the guard gives back 1 in its place.
    D3D_TextureDivisor = 0;
    { menu2::TextureScaleGuard g(1); }
    EXPECT_EQ(D3D_TextureDivisor, 1u) << "a saved 0 restores as 1";
    D3D_ScreenZ = 0.25f;
    {
        menu2::DepthGuard g(0.0f);
        EXPECT_EQ(D3D_ScreenZ, 0.0f);
    }
    EXPECT_EQ(D3D_ScreenZ, 0.25f);
    D3D_ScreenZ = 0.0f;
}

}  // namespace
