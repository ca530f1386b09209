// The widget family's property setters and plain widgets: gauges, the
// shared drawing rules, frame and balloon boxes under a transform, and the
// anti-aliased line across a device reset.
#include "ui/widget_boxes.h"

#include "app/frame/balloon.h"
#include "engine/hook_slot.h"
#include "ui/frame_appearance.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace widget_parts_test {

using namespace dunvel;
using widget::directional_t;
using widget::rect_t;

draw::draw_context context_of(double alpha, bool snap = false, draw::matrix_ptr transform = nullptr) {
    draw::draw_context c;
    c.transform = transform ? transform : graphic::default_matrix();
    c.alpha = alpha;
    c.point_filter = snap;
    return c;
}

// Points are row vectors, so the translation sits in the fourth row: (x, y) becomes (x * sx + tx,
// y * sy + ty). For example scaled(2, 2, 5, 7) takes (10, 20) to (25, 47).
draw::matrix_ptr scaled(float sx, float sy, float tx = 0.0f, float ty = 0.0f) {
    auto m = std::make_shared<D3DXMATRIXA16>();
    D3DXMatrixIdentity(m.get());
    m->_11 = sx;
    m->_22 = sy;
    m->_41 = tx;
    m->_42 = ty;
    return m;
}

TEST(widget_properties, SettersMoveOneCounterOnlyOnChangeAndChain) {
    widget::solid_gauge_t gauge({0, 0, 100, 10}, directional_t::right, 0xFFFFFFFF);
    const int32_t shape = gauge.shape_revision, content = gauge.content_revision, tint = gauge.tint_revision;
    widget::solid_gauge_t& same = gauge.set_value(0.5).set_range(0.0, 2.0).set_color(0xFF102030).set_alpha(0.5);
    EXPECT_EQ(&same, &gauge);
    // Value and range each count as content, colour and opacity each as tint, so four setters move
    // two counters by two.
    EXPECT_EQ(gauge.content_revision, content + 2);
    EXPECT_EQ(gauge.tint_revision, tint + 2);
    EXPECT_EQ(gauge.shape_revision, shape);
    // set_dir repeats the direction given to the constructor, so the shape counter has to stay as
    // well.
    gauge.set_value(0.5).set_range(0.0, 2.0).set_color(0xFF102030).set_alpha(0.5).set_dir(directional_t::right);
    EXPECT_EQ(gauge.content_revision, content + 2) << "the same values move nothing";
    EXPECT_EQ(gauge.tint_revision, tint + 2);
    EXPECT_EQ(gauge.shape_revision, shape);
    gauge.set_dir(directional_t::up).set_rect({0, 0, 1, 1});
    EXPECT_EQ(gauge.shape_revision, shape + 2);

    widget::line_segment_t line({0, 0}, {1, 1}, 0xFFFFFFFF, 2.0f);
    const int32_t before = line.content_revision;
    // The first width equals the constructor's 2.0, so only the change to 3.0 counts.
    EXPECT_EQ(&line.set_width(2.0f).set_width(3.0f), &line);
    EXPECT_EQ(line.content_revision, before + 1);
}

class widget_draws : public testing_support::null_device_test {
protected:
    // Must match the bytes of a recorded vertex exactly: four floats and a colour, 20 bytes
    // without padding. The record is divided by this size.
    struct tl_vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Walks the log from its end and skips records that are not draws. With no draw at all the
    // result is empty, so callers check the size before they index it.
    std::vector<tl_vertex> last_fan() {
        for (auto it = backend->log.rbegin(); it != backend->log.rend(); ++it) {
            if (it->kind != platform::d3d9::draw_record_t::kind_t::draw) continue;
            std::vector<tl_vertex> v(it->vertices.size() / sizeof(tl_vertex));
            std::memcpy(v.data(), it->vertices.data(), v.size() * sizeof(tl_vertex));
            return v;
        }
        return {};
    }
    // Counts over the whole log, which the tests here do not clear; compare the count before and
    // after a step.
    size_t draws() const {
        size_t n = 0;
        for (const auto& r : backend->log) n += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
        return n;
    }
};

// The fill is (value - low) / (high - low) of the side along the direction and touches the edge
// opposite to it. Left at 0.25 of 100 pixels covers 75 to 100; down at 0.25 of 10 pixels covers 0
// to 2.5. A value that is not a number gives a full gauge.
TEST_F(widget_draws, GaugeFillsTheFractionFromTheOppositeEdge) {
    struct Case {
        directional_t dir;
        double value, low, high;
        rect_t drawn;  // left, top, right, bottom before the half-pixel shift
    };
    const Case cases[] = {
        {directional_t::right, 0.5, 0, 1, {0, 0, 50, 10}},
        {directional_t::up, 0.5, 0, 1, {0, 5, 100, 10}},
        {directional_t::down, 0.25, 0, 1, {0, 0, 100, 2.5f}},
        {directional_t::left, 0.25, 0, 1, {75, 0, 100, 10}},
        {directional_t::right, 3.0, 2, 2, {0, 0, 100, 10}},   // empty range: full
        {directional_t::right, 0.0, 0, 1, {0, 0, 0, 0}},      // at the minimum: nothing visible
        {directional_t::right, 7.0, 0, 1, {0, 0, 100, 10}},   // above the maximum: full
        {directional_t::right, std::nan(""), 0, 1, {0, 0, 100, 10}},
    };
    for (const Case& c : cases) {
        widget::solid_gauge_t gauge({0, 0, 100, 10}, c.dir, 0xFF00FF00);
        gauge.set_range(c.low, c.high).set_value(c.value);
        gauge.prepare(context_of(1.0));
        gauge.draw(context_of(1.0));
        const auto fan = last_fan();
        // Even a gauge at its minimum submits four vertices; they merely coincide on the visible
        // diagonal, with corners 0 and 2 both at (-0.5, -0.5).
        ASSERT_EQ(fan.size(), 4u);
        // Vertices 0 and 2 are the top left and bottom right corners, which is enough to fix an
        // upright rectangle.
        EXPECT_FLOAT_EQ(fan[0].x, c.drawn.left - 0.5f) << int(c.dir) << " " << c.value;
        EXPECT_FLOAT_EQ(fan[0].y, c.drawn.top - 0.5f) << int(c.dir) << " " << c.value;
        EXPECT_FLOAT_EQ(fan[2].x, c.drawn.right - 0.5f) << int(c.dir) << " " << c.value;
        EXPECT_FLOAT_EQ(fan[2].y, c.drawn.bottom - 0.5f) << int(c.dir) << " " << c.value;
    }
}

TEST_F(widget_draws, SnapHalfPixelAndAlphaFollowTheSharedRules) {
    widget::solid_box_t box({10.4f, 20.6f, 30.5f, 40.5f}, 0xFF204060);
    box.prepare(context_of(1.0));
    box.draw(context_of(1.0, true));
    auto fan = last_fan();
    ASSERT_EQ(fan.size(), 4u);
    // Snapping rounds first and takes off the half pixel afterwards: 10.4 gives 10 and then 9.5,
    // 20.6 gives 21 and then 20.5.
    EXPECT_EQ(fan[0].x, 9.5f);
    EXPECT_EQ(fan[0].y, 20.5f);
    EXPECT_EQ(fan[2].x, 29.5f) << "30.5 rounds to the even 30";
    EXPECT_EQ(fan[2].y, 39.5f);
    EXPECT_EQ(fan[0].colour, 0xFF204060u);

    // Drawn again without another prepare, so the tree's opacity is applied in draw itself. 255 *
    // 0.5 = 127.5 is cut to 127, 0x7F, and the other colour bytes stay.
    box.draw(context_of(0.5));
    EXPECT_EQ(last_fan()[0].colour, 0x7F204060u);

    const size_t before = draws();
    const auto state = dump();
    // Two routes to transparency: an opaque colour at opacity 0, then full opacity with a colour
    // whose alpha byte is 0.
    box.set_alpha(0.0).draw(context_of(1.0));
    box.set_alpha(1.0).set_color(0x00FFFFFF).draw(context_of(1.0));
    EXPECT_EQ(draws(), before) << "transparent boxes draw nothing";
    EXPECT_EQ(now().fvf, state.fvf);
}

TEST_F(widget_draws, FrameBoxSizesItsAppearanceInPixelsUnderTheTransform) {
    // Stands in for the real frame and keeps each requested size, so the length of the list tells
    // how often the box resized it.
    struct recording_frame : menu2::CFrameAppearance {
        recording_frame() : CFrameAppearance(0, 0) {}
        RECTF GetBodyRect(menu2::SAppearanceParam&) override { return {}; }
        void SetSize(float w, float h) override { sizes.push_back({w, h}); }
        std::vector<std::pair<float, float>> sizes;
    };
    // Set before the box is built, because the standard frame already exists, with its blur
    // chosen, when the constructor returns.
    widget::frame_blur_flag = 1;
    widget::frame_box_t box({10, 20, 60, 45});
    auto* standard = dynamic_cast<menu2::CStandardFrameAppearance*>(box.frame.get());
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->blur) << "the frame-blur flag is on";
    auto frame = std::make_shared<recording_frame>();
    box.frame = frame;
    box.prepare(context_of(1.0, false, scaled(2.0f, 2.0f, 5.0f, 7.0f)));
    ASSERT_EQ(frame->sizes.size(), 1u);
    // The box is 50 by 25 and the scale is 2.
    EXPECT_EQ(frame->sizes[0], (std::pair<float, float>{100.0f, 50.0f}));
    EXPECT_EQ(box.x, 25.0f);
    EXPECT_EQ(box.y, 47.0f);
    // This matrix is built anew with equal values, and the size is still not set a second time.
    box.prepare(context_of(1.0, false, scaled(2.0f, 2.0f, 5.0f, 7.0f)));
    EXPECT_EQ(frame->sizes.size(), 1u) << "nothing moved: no rebuild";
    box.prepare(context_of(1.0));
    EXPECT_EQ(frame->sizes.back(), (std::pair<float, float>{50.0f, 25.0f}));
}

TEST(balloon_box_blur, TheBlurRectangleReaches12PixelsBeyondTheBox) {
    widget::balloon_box_t box;
    box.set_rect({100, 50, 200, 90}).set_blur(true);
    // prepare alone fills in the backdrop rectangle; nothing has to be drawn.
    box.prepare(context_of(1.0));
    // Centre (150, 70); half sizes 50 and 20, plus 12.
    EXPECT_EQ(box.backdrop_outer.left, 88);
    EXPECT_EQ(box.backdrop_outer.top, 38);
    EXPECT_EQ(box.backdrop_outer.right, 212);
    EXPECT_EQ(box.backdrop_outer.bottom, 102);
}

// A balloon stand-in that records what the box asks of it.
struct placing_access : widget::balloon_access_t {
    uint32_t flags(const CBalloon& b) const override { return b.flags; }
    void set_flags(CBalloon& b, uint32_t f) override { b.flags = f; }
    void set_colour(CBalloon&, D3DCOLOR) override {}
    int draw(CBalloon&) override { return 0; }
    // Keeps the requested style as the flags, where the test can read it. The balloon belongs to
    // the caller until it comes back through destroy.
    CBalloon* create(uint32_t style) override {
        auto* b = new CBalloon();
        b->flags = style;
        return b;
    }
    void destroy(CBalloon* b) override {
        ++destroyed;
        delete b;
    }
    // A fixed size, so the expected margins are plain numbers: 64 / 4 = 16 and 48 / 4 = 12.
    std::pair<int32_t, int32_t> frame_size(const CBalloon&) override { return {64, 48}; }
    void place(CBalloon&, const RECT& r, int32_t x, int32_t y) override {
        rect = r;
        anchor = {x, y};
    }
    scoped_hook installed{&widget::set_balloon_access, this};
    RECT rect{};
    std::pair<int32_t, int32_t> anchor{};
    int destroyed = 0;
};

TEST(balloon_box_layout, ItsOwnBalloonIsSizedAndCentredOnTheBox) {
    placing_access access;
    {
        widget::balloon_box_t box({100, 50, 200, 90});
        ASSERT_NE(box.balloon, nullptr);
        EXPECT_EQ(box.balloon->flags, 0x4010004u);
        box.prepare(context_of(1.0, false, scaled(2.0f, 2.0f)));
        // 200 x 80 pixels at (200, 100): margins 64 / 4 and 48 / 4, two rows of
        // margin for a centred balloon.
        EXPECT_EQ(access.rect.right, 200 + 2 * 16);
        EXPECT_EQ(access.rect.bottom, 2 * 12 + 80);
        // The centre of the scaled box, not its corner: (200 + 400) / 2 = 300 and (100 + 180) / 2
        // = 140.
        EXPECT_EQ(access.anchor, (std::pair<int32_t, int32_t>{300, 140}));
    }
    // Checked after the inner block, when the box is gone but the access is still hooked in.
    // Exactly one also rules out a double delete.
    EXPECT_EQ(access.destroyed, 1) << "the box's own balloon goes with it";
}

TEST_F(widget_draws, LineDrawsUnlessTransparentAndSurvivesAReset) {
    widget::line_segment_t line({10, 10}, {50, 10}, 0xFFFF0000, 3.0f);
    ASSERT_NE(line.line(), nullptr);
    line.draw(context_of(1.0));
    // The number of draws one line takes is left open; later checks only ask whether the count has
    // grown.
    const size_t one = draws();
    EXPECT_GT(one, 0u);
    line.set_alpha(0.0).draw(context_of(1.0));
    EXPECT_EQ(draws(), one) << "alpha factor 0 draws nothing";
    // Opacity goes back to 1 first, so that the silence after the next call can only come from the
    // lost line.
    line.set_alpha(1.0);

    // The cast hands over the address of the aa_line_drawer_t part, which may differ from that of
    // the whole line. After the call with 0, 0 the line is gone; the call with 1, 1 below brings
    // it back.
    widget::aa_line_drawer_t::on_reset(0, 0, static_cast<widget::aa_line_drawer_t*>(&line));
    line.draw(context_of(1.0));
    EXPECT_EQ(draws(), one) << "a lost line draws nothing";
    widget::aa_line_drawer_t::on_reset(1, 1, static_cast<widget::aa_line_drawer_t*>(&line));
    line.draw(context_of(1.0));
    EXPECT_GT(draws(), one) << "the line is back after the reset";
}

}  // namespace
