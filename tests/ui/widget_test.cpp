// The widget family's shared draws: opacity setters, the balloon and frame
// boxes' combined opacity and their draw order, the gradation box's vertices
// and scaled colours.
#include "ui/widget.h"

#include "ui/frame_appearance.h"

#include "app/frame/balloon.h"
#include "engine/hook_slot.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace widget_test {

using namespace dunvel;
using widget::directional_t;
using widget::gradation_box_t;

draw::draw_context context_of(double alpha) {
    draw::draw_context c;
    c.transform = graphic::default_matrix();
    c.alpha = alpha;
    return c;
}

// The tint counter moves only when the stored value changes: 0.5 makes it start + 1, the second
// 0.5 leaves it, 1.0 makes it start + 2. The setter returns the frame box itself, so calls can be
// chained.
TEST(widget_alpha, SameOpacityTwiceCountsOnce) {
    widget::frame_box_t box;
    const int32_t start = box.tint_revision;
    widget::frame_box_t& same = box.set_alpha(0.5);
    EXPECT_EQ(&same, &box);
    box.set_alpha(0.5);
    EXPECT_EQ(box.tint_revision, start + 1);
    EXPECT_EQ(box.alpha, 0.5);
    box.set_alpha(1.0);
    EXPECT_EQ(box.tint_revision, start + 2);
}

// Records what the balloon box does to the balloon.
struct recording_access : widget::balloon_access_t {
    uint32_t flags(const CBalloon& b) const override { return b.flags; }
    // Applies the flags as well as noting them, because the draw entry below reports the flags the
    // balloon has at that moment.
    void set_flags(CBalloon& b, uint32_t f) override {
        b.flags = f;
        calls.push_back("flags " + std::to_string(f));
    }
    // Kept apart from the calls, so the tests of call order need not list colours.
    void set_colour(CBalloon&, D3DCOLOR c) override { colours.push_back(c); }
    int draw(CBalloon& b) override {
        calls.push_back("draw with flags " + std::to_string(b.flags));
        return 0;
    }
    std::vector<std::string> calls;
    std::vector<D3DCOLOR> colours;
};

class balloon_box : public ::testing::Test {
protected:
    void SetUp() override {
        access_hook.emplace(&widget::set_balloon_access, &access);
        // Only the left edges are noted; the tests give the outer and inner rectangles different
        // ones, which shows the order of the arguments.
        bokeh_hook.emplace(&menu2::SetBokehHook, [this](const RECT& a, const RECT& b) {
            access.calls.push_back("bokeh " + std::to_string(a.left) + " " + std::to_string(b.left));
        });
        // 0x104 is 260 in the decimal log entries; without the bit 4 it is 256.
        balloon.flags = 0x104;
        box.balloon = &balloon;
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so access would go before the hooks declared
        // above it. Resetting them here takes the hooks out while the objects they point to still
        // exist.
        access_hook.reset();
        bokeh_hook.reset();
    }

    std::optional<scoped_hook> access_hook, bokeh_hook;
    recording_access access;
    CBalloon balloon;
    widget::balloon_box_t box;
};

// Runs without the fixture, so it sees the access that is installed by default, and checks that a
// colour set through it lands in the balloon's frame colour.
TEST(balloon_access, TheBalloonInstallsItsAccess) {
    CBalloon b;
    ASSERT_NE(widget::balloon_access(), nullptr);
    widget::balloon_access()->set_colour(b, 0x80FFFFFF);
    EXPECT_EQ(b.frame_colour, 0x80FFFFFFu);
}

// The colour is white with an alpha of 255 times the product, cut to a whole number: 0.5 * 0.5 *
// 255 = 63.75 gives 63, 0x3F. 2.0 * 0.75 = 1.5 is limited to 1 and gives 0xFF. A product of zero
// or less draws nothing, so a negative opacity cannot wrap round to a visible alpha.
TEST_F(balloon_box, OpacityIsOwnTimesTreeAtMostOne) {
    struct Case {
        double own, tree;
        D3DCOLOR colour;  // 0: nothing drawn
    };
    const Case cases[] = {{0.5, 0.5, 0x3FFFFFFF}, {1.0, 1.0, 0xFFFFFFFF}, {2.0, 0.75, 0xFFFFFFFF},
                          {1.0, 0.0, 0}, {0.0, 1.0, 0}, {-1.0, 1.0, 0}};
    for (const Case& c : cases) {
        // Box and access serve all the cases, so colours from the case before must go first.
        access.colours.clear();
        box.set_alpha(c.own);
        box.draw(context_of(c.tree));
        if (c.colour == 0) {
            EXPECT_TRUE(access.colours.empty()) << c.own << " x " << c.tree;
        } else {
            ASSERT_EQ(access.colours.size(), 1u) << c.own << " x " << c.tree;
            EXPECT_EQ(access.colours[0], c.colour) << c.own << " x " << c.tree;
        }
    }
}

TEST_F(balloon_box, HiddenBitClearedAroundTheDrawBackdropFirst) {
    box.backdrop_outer = {10, 0, 0, 0};
    box.backdrop_inner = {20, 0, 0, 0};
    box.draw(context_of(1.0));
    // The bit 4 is taken out before the draw and the old flags come back after it: 260, 256, 260.
    // No backdrop entry appears, as the backdrop is off by default.
    EXPECT_EQ(access.calls, (std::vector<std::string>{"flags 256", "draw with flags 256", "flags 260"}));

    access.calls.clear();
    box.backdrop = true;
    box.draw(context_of(1.0));
    EXPECT_EQ(access.calls,
              (std::vector<std::string>{"bokeh 10 20", "flags 256", "draw with flags 256", "flags 260"}));

    access.calls.clear();
    // The backdrop is still on here, so an empty list shows that a missing balloon suppresses the
    // backdrop too.
    box.balloon = nullptr;
    box.draw(context_of(1.0));
    EXPECT_TRUE(access.calls.empty());
}

// Records the frame operations and the state scope around them.
struct recording_frame : menu2::CAppearance {
    // Holds the list by reference, so the list has to outlive the frame.
    explicit recording_frame(std::vector<std::string>& log) : log(log) {}
    void Update() override { log.push_back("rebuild"); }
    void Draw(menu2::SAppearanceParam& p) override {
        log.push_back("draw " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + " " +
                      std::to_string(p.scale) + " " + std::to_string(p.alpha));
    }
    void SetOpacity(float a) override { log.push_back("opacity " + std::to_string(a)); }
    std::vector<std::string>& log;
};

// The opacity is handed over before the state scope is entered; rebuild and draw happen inside it.
// The frame rebuilds in the first draw only, as nothing changes it before the second.
TEST(frame_box, DrawsInsideTheStateScopeRebuildingWhenDirty) {
    std::vector<std::string> log;
    widget::toolkit_state_scope::set_hook([&log] {
        log.push_back("enter");
        // A shared pointer made from null with a deleter still runs that deleter when its last
        // owner lets go. That is how the end of the scope gets into the log.
        return std::shared_ptr<void>(nullptr, [&log](void*) { log.push_back("leave"); });
    });
    widget::frame_box_t box;
    box.x = 12.0f;
    box.y = 34.0f;
    box.frame = std::make_shared<recording_frame>(log);
    box.set_alpha(0.5);
    // The products are 0.5 * 0.5 = 0.25, then 0.5 * 4.0 = 2.0 limited to 1, then 0, which leaves
    // no entry at all, not even an opacity. The draw's own alpha stays 1 because the opacity went
    // in through SetOpacity.
    box.draw(context_of(0.5));
    box.draw(context_of(4.0));
    box.draw(context_of(0.0));
    EXPECT_EQ(log, (std::vector<std::string>{"opacity 0.250000", "enter", "rebuild",
                                             "draw 12,34 1.000000 1.000000", "leave", "opacity 1.000000",
                                             "enter", "draw 12,34 1.000000 1.000000", "leave"}));
    // The hook refers to the local list, so it has to be removed before the test returns.
    widget::toolkit_state_scope::set_hook(nullptr);
}

class gradation : public testing_support::null_device_test {
protected:
    std::vector<platform::d3d9::draw_record_t>& log() { return backend->log; }

    struct tl_vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Splits the record's raw bytes into vertices of 20 bytes; copying them avoids reading floats
    // through a byte pointer.
    std::vector<tl_vertex> drawn(const platform::d3d9::draw_record_t& r) {
        std::vector<tl_vertex> v(r.vertices.size() / sizeof(tl_vertex));
        std::memcpy(v.data(), r.vertices.data(), v.size() * sizeof(tl_vertex));
        return v;
    }
};

TEST_F(gradation, FirstUpdateComputesTheVertices) {
    auto box = std::make_shared<gradation_box_t>(20.0f, widget::rect_t{10, 20, 110, 70}, directional_t::up,
                                                 0xFF000000, 0xFFFFFFFF);
    EXPECT_EQ(box->opacity, 1.0);
    // The cache starts one revision behind the shape, which forces the first update to compute.
    EXPECT_EQ(box->vertices_revision, box->shape_revision - 1);
    for (const auto& v : box->vertices) EXPECT_EQ(v.x, 0.0f);
    box->update_vertices();
    // For the direction up, vertex 1 is the bottom right corner, so its y follows the rectangle's
    // bottom edge.
    EXPECT_EQ(box->vertices[1].y, 70.0f);
    // Unchanged revision: the cache stays even if the rectangle is poked.
    box->rect.bottom = 90.0f;
    box->update_vertices();
    EXPECT_EQ(box->vertices[1].y, 70.0f);
    // The setter moves the shape revision, which the direct write above did not, so this update
    // computes again.
    box->set_rect({10, 20, 110, 95});
    box->update_vertices();
    EXPECT_EQ(box->vertices[1].y, 95.0f);
}

// Vertices 0 to 3 bound the plain part; 3, 4, 5 and 0 bound the gradient, which lies at the edge
// the direction points to. Up with length 20 puts the border at y = 20 + 20 = 40; right puts it at
// x = 110 - 20 = 90. A length that is not a number, or exceeds the side (80 against a height of
// 50), stretches the gradient over the whole box and the plain part collapses to a line.
TEST_F(gradation, VerticesForEveryDirectionAndLength) {
    using V = std::array<std::pair<float, float>, 6>;
    struct Case {
        directional_t dir;
        float length;
        V expected;
    };
    const float nan = std::nanf("");
    // Rectangle (10, 20)-(110, 70): 100 wide, 50 high.
    const Case cases[] = {
        {directional_t::up, 20, {{{110, 40}, {110, 70}, {10, 70}, {10, 40}, {10, 20}, {110, 20}}}},
        {directional_t::up, nan, {{{110, 70}, {110, 70}, {10, 70}, {10, 70}, {10, 20}, {110, 20}}}},
        {directional_t::up, 80, {{{110, 70}, {110, 70}, {10, 70}, {10, 70}, {10, 20}, {110, 20}}}},
        {directional_t::right, 20, {{{90, 70}, {10, 70}, {10, 20}, {90, 20}, {110, 20}, {110, 70}}}},
        {directional_t::right, nan, {{{10, 70}, {10, 70}, {10, 20}, {10, 20}, {110, 20}, {110, 70}}}},
        {directional_t::right, 500, {{{10, 70}, {10, 70}, {10, 20}, {10, 20}, {110, 20}, {110, 70}}}},
        {directional_t::down, 20, {{{10, 50}, {10, 20}, {110, 20}, {110, 50}, {110, 70}, {10, 70}}}},
        {directional_t::down, nan, {{{10, 20}, {10, 20}, {110, 20}, {110, 20}, {110, 70}, {10, 70}}}},
        {directional_t::down, 80, {{{10, 20}, {10, 20}, {110, 20}, {110, 20}, {110, 70}, {10, 70}}}},
        {directional_t::left, 20, {{{30, 20}, {110, 20}, {110, 70}, {30, 70}, {10, 70}, {10, 20}}}},
        {directional_t::left, nan, {{{110, 20}, {110, 20}, {110, 70}, {110, 70}, {10, 70}, {10, 20}}}},
        {directional_t::left, 500, {{{110, 20}, {110, 20}, {110, 70}, {110, 70}, {10, 70}, {10, 20}}}},
    };
    for (const Case& c : cases) {
        gradation_box_t box(c.length, {10, 20, 110, 70}, c.dir, 0xFF000000, 0xFFFFFFFF);
        box.update_vertices();
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(box.vertices[i].x, c.expected[i].first) << int(c.dir) << " " << c.length << " vertex " << i;
            EXPECT_EQ(box.vertices[i].y, c.expected[i].second) << int(c.dir) << " " << c.length << " vertex " << i;
            EXPECT_EQ(box.vertices[i].z, 0.0f);
        }
    }
}

// Each alpha byte is multiplied by opacity times tree opacity, cut to a whole number and limited
// to 255: 0xA0 is 160, and half of it is 80, 0x50. Unlike the balloon box, the product itself may
// exceed 1: 0x80 times 4 reaches 0xFF. The draw is dropped only when both alphas end at 0; the
// first case has one at 0 and still draws.
TEST_F(gradation, ColoursScaledByOpacityAndTree) {
    struct Case {
        D3DCOLOR c1, c2;
        double opacity, tree;
        bool drawn;
        D3DCOLOR e1, e2;
    };
    const Case cases[] = {
        {0xA0000000, 0x00000000, 1.0, 0.5, true, 0x50000000, 0x00000000},
        {0xA0000000, 0x00000000, 1.0, 0.0, false, 0, 0},
        {0xA0123456, 0x40FFFFFF, 0.5, 2.0, true, 0xA0123456, 0x40FFFFFF},  // exactly 1.0: unchanged
        {0x80123456, 0xFF00FF00, 4.0, 1.0, true, 0xFF123456, 0xFF00FF00},  // clamped at 255
        {0x01000000, 0x01000000, 0.5, 1.0, false, 0, 0},                   // both truncate to 0
    };
    for (const Case& c : cases) {
        gradation_box_t box(20.0f, {10, 20, 110, 70}, directional_t::up, c.c1, c.c2, c.opacity);
        box.update_vertices();
        // Emptied just before the draw, so the single record expected below can only be its own.
        log().clear();
        box.draw(context_of(c.tree));
        if (!c.drawn) {
            EXPECT_TRUE(log().empty()) << std::hex << c.c1;
            continue;
        }
        ASSERT_EQ(log().size(), 1u);
        EXPECT_EQ(log()[0].type, D3DPT_TRIANGLEFAN);
        // A fan of six vertices has 6 - 2 = 4 triangles, all sharing vertex 0.
        EXPECT_EQ(log()[0].primitive_count, 4u);
        const auto v = drawn(log()[0]);
        ASSERT_EQ(v.size(), 6u);
        // The first colour belongs to the plain part, the second to the two corners at the far
        // edge, so the blend runs between them.
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, i < 4 ? c.e1 : c.e2) << std::hex << c.c1 << " " << i;
        EXPECT_EQ(v[0].x, 109.5f);  // the pixel-centre offset
        EXPECT_EQ(v[0].y, 39.5f);
        EXPECT_EQ(v[0].rhw, 1.0f);
    }
}

TEST_F(gradation, TransformAndSnapApplyBeforeTheOffset) {
    gradation_box_t box(20.0f, {10.25f, 20.5f, 110, 70}, directional_t::up, 0xFF000000, 0xFF000000);
    box.update_vertices();
    draw::draw_context c = context_of(1.0);
    c.transform = draw::make_translation(100.0f, 0.0f);
    c.point_filter = true;
    box.draw(c);
    ASSERT_EQ(log().size(), 1u);
    const auto v = drawn(log()[0]);
    EXPECT_EQ(v[4].x, 109.5f);  // 110.25 rounded, less half a pixel
    EXPECT_EQ(v[4].y, 19.5f);   // 20.5: ties to even
    const DWORD fvf = now().fvf;
    EXPECT_EQ(fvf, 0u) << "the vertex format is put back";
}

}  // namespace widget_test
