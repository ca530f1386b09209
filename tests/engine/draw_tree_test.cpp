/*
 * Builds small trees of containers, groups and probe leaves, draws them on a null Direct3D 9
 * device and checks what the leaves saw. A probe copies its context and the device states at the
 * moment it is called, so checks made after the walk can still see what held inside scopes that
 * have since closed. Most tests go through draw_core_2d, and a few open a root context or call the
 * matrix helpers directly. The screen matrix is cached between calls, so a test has to set the
 * viewport before the first draw or reset the cache.
 */
#include "engine/draw_tree.h"

#include "engine/graphic_services.h"
#include "support/fake_input.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace dunvel::draw {
namespace {

using platform::d3d9::describe_difference;

// What a leaf saw of its context and of the device when it was called.
struct seen_t {
    D3DXMATRIXA16 matrix;
    // Kept only to compare addresses and tell a shared matrix from an equal copy. The context that
    // owned it may be gone by the time a test looks, so read values from `matrix` instead.
    const D3DXMATRIXA16* matrix_object;
    // First is the value in force above the node, second the one in force for it: a leaf under a
    // preset 3 group below a preset 1 root sees blend (1, 3).
    std::pair<int, int> filter, blend;
    bool point_filter;
    double alpha;
    // True if the context held an open scope at the call. False means that nothing changed at that
    // level or that the walk opens no scopes.
    bool filter_scope, blend_scope;
    // Read back from the device, sampler 0 and the render states, so a context that claims a state
    // without applying it shows up as a mismatch.
    DWORD min, mag, src, dest, op;
};

class probe_t : public node_t {
public:
    explicit probe_t(std::vector<std::string>* log = nullptr, std::string name = "", priority_id priority = 0)
        : node_t(priority, 0.0f), log(log), name(std::move(name)) {}
    void prepare(const draw_context& c) override {
        if (log) log->push_back("prepare " + name);
        prepared.push_back(see(c));
    }
    void draw(const draw_context& c) override {
        if (log) log->push_back("draw " + name);
        drawn.push_back(see(c));
        // Runs after the record is taken, so whatever the callback changes or draws is not part of
        // this probe's own entry.
        if (on_draw) on_draw(c);
    }
    static seen_t see(const draw_context& c) {
        const auto& d = platform::d3d9::state_of(graphic_services::d3d().device);
        return {*c.transform, c.transform.get(), c.filter, c.blend, c.point_filter, c.alpha,
                c.filter_scope != nullptr, c.blend_scope != nullptr, d.sampler[0][D3DSAMP_MINFILTER],
                d.sampler[0][D3DSAMP_MAGFILTER], d.render[D3DRS_SRCBLEND], d.render[D3DRS_DESTBLEND],
                d.render[D3DRS_BLENDOP]};
    }

    // Not owned and may be null. A log that is passed in has to outlive the walks that reach the
    // probe.
    std::vector<std::string>* log;
    std::string name;
    std::vector<seen_t> prepared, drawn;
    std::function<void(const draw_context&)> on_draw;
};

class group_t : public has_children_t {
public:
    group_t() : has_children_t(0, 0.0f) {}
};

class DrawTree : public testing_support::null_device_test {
protected:
    // The base class goes first here and last in TearDown, so the cached matrix is dropped inside
    // the base fixture's set-up. Without the reset, a test with a letterboxed viewport would hand
    // its matrix on to the next one.
    void SetUp() override {
        null_device_test::SetUp();
        reset_screen_matrix();
    }
    void TearDown() override {
        reset_screen_matrix();
        null_device_test::TearDown();
    }

    // root -> group -> leaf, drawn as a core draws; returns what the leaf saw.
    seen_t draw_under(const matrix_ptr& matrix) {
        auto group = std::make_shared<group_t>();
        group->transform = matrix;
        auto leaf = group->push(std::make_shared<probe_t>());
        container_t root;
        root.push(group);
        draw_core_2d(root);
        // A failed EXPECT only records the failure; at(0) below then throws if the leaf was not
        // drawn at all, instead of reading past the end.
        EXPECT_EQ(leaf->drawn.size(), 1u);
        return leaf->drawn.at(0);
    }

    // Tests that need letterboxing change its viewport before anything asks for the screen matrix.
    testing::fake_shell shell;
};

matrix_ptr rotation_z(float angle) {
    auto m = std::make_shared<D3DXMATRIXA16>();
    D3DXMatrixRotationZ(m.get(), angle);
    return m;
}

matrix_ptr scaling(float x, float y) {
    auto m = std::make_shared<D3DXMATRIXA16>();
    D3DXMatrixScaling(m.get(), x, y, 1.0f);
    return m;
}

TEST_F(DrawTree, FilterFollowsTheTransform) {
    struct Case { const char* name; matrix_ptr matrix; int filter; };
    // Float 2 pi is not exact, so the sine terms come out near 1.7e-7 rather than zero. The case
    // therefore checks that the identity test has a tolerance.
    auto turned_round = rotation_z(2 * std::numbers::pi_v<float>);
    // Only pure translations and the identity keep POINT, even with a fractional offset such as
    // 12.5. A mirror or a half turn maps pixels onto pixels but still counts as a change of shape
    // and gets LINEAR.
    const Case cases[] = {
        {"default", graphic::default_matrix(), D3DTEXF_POINT},
        {"translation", make_translation(12.5f, -3.0f), D3DTEXF_POINT},
        {"rotation", rotation_z(0.25f), D3DTEXF_LINEAR},
        {"scaling", scaling(2.0f, 2.0f), D3DTEXF_LINEAR},
        {"mirror", scaling(-1.0f, 1.0f), D3DTEXF_LINEAR},
        {"half turn", rotation_z(std::numbers::pi_v<float>), D3DTEXF_LINEAR},
        {"full turn", turned_round, D3DTEXF_POINT},  // no turn, modulo a full one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const seen_t seen = draw_under(c.matrix);
        EXPECT_EQ(seen.filter.second, c.filter);
        EXPECT_EQ(seen.point_filter, c.filter == D3DTEXF_POINT);
        EXPECT_EQ(seen.min, static_cast<DWORD>(c.filter));
        EXPECT_EQ(seen.mag, static_cast<DWORD>(c.filter));
        // The root filters with POINT (screen scale 1): only a change opens a scope.
        EXPECT_EQ(seen.filter_scope, c.filter != D3DTEXF_POINT);
    }
}

TEST_F(DrawTree, ChildOfALinearNodeStaysLinearAndANodeFilterWins) {
    auto outer = std::make_shared<group_t>();
    outer->transform = rotation_z(0.5f);
    auto inner = outer->push(std::make_shared<group_t>());
    // A translation alone would leave the filter at POINT, so the LINEAR seen by the leaf can only
    // come from the rotated node above.
    inner->transform = make_translation(4.0f, 0.0f);
    auto leaf = inner->push(std::make_shared<probe_t>());
    auto forced = std::make_shared<group_t>();
    forced->transform = rotation_z(0.5f);
    // The same rotation as `outer`, which would choose LINEAR if the node did not name a filter
    // itself.
    forced->filter = D3DTEXF_POINT;
    auto forced_leaf = forced->push(std::make_shared<probe_t>());
    container_t root;
    root.push(outer);
    root.push(forced);
    draw_core_2d(root);

    ASSERT_EQ(leaf->drawn.size(), 1u);
    EXPECT_EQ(leaf->drawn[0].filter, std::make_pair(2, 2));
    EXPECT_FALSE(leaf->drawn[0].filter_scope);  // nothing changes below the rotated node
    EXPECT_EQ(leaf->drawn[0].min, D3DTEXF_LINEAR);
    ASSERT_EQ(forced_leaf->drawn.size(), 1u);
    EXPECT_EQ(forced_leaf->drawn[0].filter.second, D3DTEXF_POINT);
    EXPECT_EQ(forced_leaf->drawn[0].min, D3DTEXF_POINT);
}

TEST_F(DrawTree, ExplicitIdentityBecomesTheSharedDefault) {
    auto group = std::make_shared<group_t>();
    // Equal to the default in value but a separate object, so the pointer check at the end shows
    // that drawing replaced the node's own matrix holder.
    group->transform = std::make_shared<D3DXMATRIXA16>(*graphic::default_matrix());
    auto leaf = group->push(std::make_shared<probe_t>());
    container_t root;
    root.push(group);
    draw_core_2d(root);
    EXPECT_EQ(group->transform.get(), graphic::default_matrix().get());
    EXPECT_EQ(leaf->drawn.at(0).filter.second, D3DTEXF_POINT);
}

TEST_F(DrawTree, BlendPresetsAreInheritedAndScopedWhereTheyChange) {
    auto outer = std::make_shared<group_t>();
    outer->blend = 3;
    auto direct = outer->push(std::make_shared<probe_t>());
    auto inner = outer->push(std::make_shared<group_t>());  // blend -1: inherits 3
    auto deep = inner->push(std::make_shared<probe_t>());
    auto back = outer->push(std::make_shared<group_t>());
    back->blend = 1;
    auto back_leaf = back->push(std::make_shared<probe_t>());
    container_t root;
    root.push(outer);
    const auto before = dump();
    {
        graphic::device_state_snapshot outside;  // what draw_core_2d opens, to look at the device after the tree
        const auto at_root = dump();
        {
            // Walks the tree by hand with no prepare pass. The inner block ends the context, and
            // with it its scopes, before the device is compared with its state at the root.
            draw_context context = draw_context::root();
            context.open_scopes();
            root.draw_all(context);
        }
        EXPECT_EQ(describe_difference(at_root, now()), "");
    }
    EXPECT_EQ(describe_difference(before, now()), "");

    const seen_t& d = direct->drawn.at(0);
    // The root's preset 1 is replaced by the group's 3; the leaf has no preset and sees the
    // group's scope.
    EXPECT_EQ(d.blend, std::make_pair(1, 3));
    EXPECT_TRUE(d.blend_scope);
    EXPECT_EQ(d.src, D3DBLEND_ZERO);  // preset 3: ZERO, INVSRCCOLOR, ADD
    EXPECT_EQ(d.dest, D3DBLEND_INVSRCCOLOR);
    EXPECT_EQ(d.op, D3DBLENDOP_ADD);
    const seen_t& e = deep->drawn.at(0);
    EXPECT_EQ(e.blend, std::make_pair(3, 3));
    EXPECT_FALSE(e.blend_scope);
    EXPECT_EQ(e.dest, D3DBLEND_INVSRCCOLOR);
    // Preset 1 is also the root's, but the device carries preset 3 at this point, so returning to
    // 1 has to set the states again.
    const seen_t& b = back_leaf->drawn.at(0);
    EXPECT_EQ(b.blend, std::make_pair(3, 1));
    EXPECT_EQ(b.src, D3DBLEND_SRCALPHA);
    EXPECT_EQ(b.dest, D3DBLEND_INVSRCALPHA);
}

TEST_F(DrawTree, BlendScopeAppliesThePresetOnlyWhileAlphaBlendingIsOn) {
    auto group = std::make_shared<group_t>();
    group->blend = 2;
    auto leaf = group->push(std::make_shared<probe_t>());
    auto switch_off = std::make_shared<probe_t>();
    // The group is not pushed into the tree; it is drawn from the callback only. The test's own
    // `group` keeps it alive, so lock() succeeds there.
    std::weak_ptr<group_t> weak_group = group;
    switch_off->on_draw = [&](const draw_context& c) {
        // Lives until the callback returns, so the nested draw runs entirely with blending off and
        // the state comes back afterwards.
        graphic::render_state_guard off(D3DRS_ALPHABLENDENABLE, FALSE);
        weak_group.lock()->draw(c);
    };
    container_t root;
    root.push(switch_off);
    draw_core_2d(root);
    const seen_t& s = leaf->drawn.at(0);
    EXPECT_TRUE(s.blend_scope);
    EXPECT_EQ(s.src, D3DBLEND_SRCALPHA);  // preset 1's states from the root, not preset 2's ONE
    EXPECT_EQ(s.dest, D3DBLEND_INVSRCALPHA);
}

TEST_F(DrawTree, TransformsAndOpacityCombineDownTheTree) {
    // 1120 - 160 = 960 pixels for a logical width of 1280 gives the factor 0.75 and the offset 160
    // used below.
    shell.viewport = {160, 0, 1120, 720};
    auto outer = std::make_shared<group_t>();
    outer->transform = make_translation(100.0f, 0.0f);
    outer->alpha = 0.5;
    auto inner = outer->push(std::make_shared<group_t>());
    scale(inner->transform, 2.0f, 2.0f);
    inner->alpha = 0.5;
    auto leaf = inner->push(std::make_shared<probe_t>());
    container_t root;
    root.push(outer);
    draw_core_2d(root);

    const seen_t& s = leaf->drawn.at(0);
    EXPECT_EQ(s.alpha, 0.25);
    // The node's own matrix first: scale (1, 1) to (2, 2), move by 100, then onto the letterboxed viewport.
    D3DXVECTOR3 p(1, 1, 0), out;
    D3DXVec3TransformCoord(&out, &p, &s.matrix);
    // Worked through for x: 1 * 2 = 2, plus 100 is 102, times 0.75 is 76.5, plus 160 is 236.5.
    // With the translation applied before the scale it would differ.
    EXPECT_FLOAT_EQ(out.x, (2 + 100) * 0.75f + 160);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    ASSERT_EQ(leaf->prepared.size(), 1u);
    EXPECT_EQ(leaf->prepared[0].alpha, 0.25);
    // Both walks must arrive at the same matrix bit for bit, so whatever a node prepares fits what
    // it draws later.
    EXPECT_EQ(std::memcmp(&leaf->prepared[0].matrix, &s.matrix, sizeof(D3DMATRIX)), 0);
}

TEST_F(DrawTree, DefaultMatricesAreSharedNotCopied) {
    auto group = std::make_shared<group_t>();
    auto own = make_translation(3.0f, 4.0f);
    group->transform = own;
    auto leaf = group->push(std::make_shared<probe_t>());
    container_t root;
    root.push(group);
    draw_core_2d(root);
    // The test still holds `own`, so its address cannot have been reused by another matrix.
    EXPECT_EQ(leaf->drawn.at(0).matrix_object, own.get());  // the root's matrix is the default: the node's is shared
}

TEST_F(DrawTree, ScreenMatrixMapsTheLogicalScreenOntoTheViewport) {
    // The rectangle is left, top, right, bottom: (1120 - 160) / 1280 = 0.75 across and 720 / 720 =
    // 1 down.
    shell.viewport = {160, 0, 1120, 720};
    const matrix_ptr m = screen_matrix();
    EXPECT_EQ(m->_11, 0.75f);
    EXPECT_EQ(m->_22, 1.0f);
    EXPECT_EQ(m->_41, 160.0f);
    EXPECT_EQ(m->_42, 0.0f);
    shell.viewport = {0, 0, 1280, 720};
    // The changed viewport has no effect until reset_screen_matrix drops the cached matrix.
    EXPECT_EQ(screen_matrix().get(), m.get());  // made once

    reset_screen_matrix();
    // A viewport that covers the whole 1280 by 720 screen yields the shared default object itself,
    // which lets nodes below skip the multiplication.
    EXPECT_EQ(screen_matrix().get(), graphic::default_matrix().get());
    reset_screen_matrix();
    shell.viewport = {0, 60, 1280, 660};
    EXPECT_EQ(screen_matrix()->_22, 600.0f / 720.0f);
    EXPECT_EQ(screen_matrix()->_42, 60.0f);
}

TEST_F(DrawTree, MatrixHoldersCopyOnWrite) {
    matrix_ptr a = graphic::default_matrix();
    // Changes that do nothing must leave the holder on the shared object rather than allocate a
    // copy.
    translate(a, 0.0f, 0.0f);
    scale(a, 1.0f, 1.0f);
    EXPECT_EQ(a.get(), graphic::default_matrix().get());

    translate(a, 5.0f, 0.0f);  // the default is copied, never written
    EXPECT_NE(a.get(), graphic::default_matrix().get());
    EXPECT_TRUE(D3DXMatrixIsIdentity(graphic::default_matrix().get()));
    EXPECT_EQ(a->_41, 5.0f);

    const D3DXMATRIXA16* unique = a.get();
    scale(a, 2.0f, 3.0f);  // sole owner: changed in place, on the right
    EXPECT_EQ(a.get(), unique);
    // Multiplying on the right scales the translation as well: 5 * 2 = 10.
    EXPECT_EQ(a->_41, 10.0f);
    EXPECT_EQ(a->_22, 3.0f);

    matrix_ptr b = a;  // shared: copied before the change
    translate(b, 1.0f, 1.0f);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(a->_41, 10.0f);
    EXPECT_EQ(b->_41, 11.0f);
    // Shared with `a` again, yet a scale by 1 must not split them.
    matrix_ptr c = a;
    scale(c, 1.0f, 1.0f);
    EXPECT_EQ(c.get(), a.get());

    // Assigning an identity swaps in the shared default and gives up the share in `a`; `b` already
    // has its own copy, which leaves `a` with one owner.
    assign(c, make_translation(0.0f, 0.0f));
    EXPECT_EQ(c.get(), graphic::default_matrix().get());
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(make_translation(7.0f, 8.0f)->_42, 8.0f);
}

TEST_F(DrawTree, DecomposeShortCutsTheDefault) {
    // Filled with 9 so that an output left unwritten would fail the comparisons.
    D3DXVECTOR3 s(9, 9, 9), t(9, 9, 9);
    D3DXQUATERNION q(9, 9, 9, 9);
    EXPECT_TRUE(decompose(graphic::default_matrix(), s, q, t));
    EXPECT_EQ(s, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_EQ(t, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(decompose(make_translation(3, 4), s, q, t));
    EXPECT_EQ(t, D3DXVECTOR3(3, 4, 0));
    // A zero scale on one axis leaves no rotation to recover, so the call reports failure and the
    // outputs are not looked at.
    EXPECT_FALSE(decompose(scaling(0.0f, 1.0f), s, q, t));
}

TEST_F(DrawTree, CoreDrawPreparesThenDrawsAndLeavesTheDeviceAsItFound) {
    std::vector<std::string> log;
    // Priorities 5, -5 and the group's 0 differ from the push order, which separates the two walks
    // in the log: b, then c inside the group, then a.
    auto a = std::make_shared<probe_t>(&log, "a", 5);
    auto b = std::make_shared<probe_t>(&log, "b", -5);
    auto turned = std::make_shared<group_t>();
    turned->transform = rotation_z(1.0f);
    turned->blend = 2;
    auto c = turned->push(std::make_shared<probe_t>(&log, "c"));
    container_t root;
    root.push(a);
    root.push(b);
    root.push(turned);
    // Both values differ from what the root applies, so a missing restore would show in the dump.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    const auto before = dump();
    draw_core_2d(root);
    EXPECT_EQ(describe_difference(before, now()), "");
    // The prepare walk goes in insertion order, unsorted; the draw walk by priority.
    EXPECT_EQ(log, (std::vector<std::string>{"prepare a", "prepare b", "prepare c", "draw b", "draw c", "draw a"}));
    // The root applies the default filter and blend preset 1.
    EXPECT_EQ(a->drawn.at(0).min, D3DTEXF_POINT);
    EXPECT_EQ(a->drawn.at(0).src, D3DBLEND_SRCALPHA);
    // -1 stands for no preset: nothing lies above the root, which brings in preset 1.
    EXPECT_EQ(a->drawn.at(0).blend, std::make_pair(-1, 1));
    EXPECT_TRUE(a->drawn.at(0).blend_scope);
    EXPECT_FALSE(a->prepared.at(0).blend_scope);  // the prepare walk opens no scope
    EXPECT_EQ(c->drawn.at(0).min, D3DTEXF_LINEAR);
    EXPECT_EQ(c->drawn.at(0).dest, D3DBLEND_ONE);  // preset 2
}

TEST_F(DrawTree, CoreDrawFiltersLinearlyWhenTheScreenIsScaled) {
    graphic_services::settings().screen_scale = 1.5;
    auto leaf = std::make_shared<probe_t>();
    container_t root;
    root.push(leaf);
    draw_core_2d(root);
    // No filter is in force above the root, hence 0 (D3DTEXF_NONE). The scale of 1.5 makes the
    // root choose LINEAR (2) although no node is transformed.
    EXPECT_EQ(leaf->drawn.at(0).filter, std::make_pair(0, 2));
    EXPECT_FALSE(leaf->drawn.at(0).point_filter);
    EXPECT_EQ(leaf->drawn.at(0).min, D3DTEXF_LINEAR);
}

}  // namespace
}  // namespace dunvel::draw
