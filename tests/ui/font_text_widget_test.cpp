// The font text widget: shared fonts by pixel size, the pixel size under a
// scaling transform, alignment offsets, edge sets and their scaling, the
// edge pass's alpha, and formatted texts longer than a stack buffer.
#include "ui/font_text.h"

#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace dunvel;

// A null transform is swapped for graphic::default_matrix(), so tests that pass nullptr lay out
// and draw under the default matrix. Every other field keeps the value a fresh draw_context gives
// it.
draw::draw_context context_with(draw::matrix_ptr transform) {
    draw::draw_context c;
    c.transform = transform ? transform : graphic::default_matrix();
    return c;
}

// Only the x and y diagonal terms change; depth and translation stay as the identity has them.
draw::matrix_ptr scaled(float s) {
    auto m = std::make_shared<D3DXMATRIXA16>();
    D3DXMatrixIdentity(m.get());
    m->_11 = s;
    m->_22 = s;
    return m;
}

TEST(font_text_widget, TextsOfOneSizeShareAFontThatGoesWithTheLast) {
    // Declared outside the inner block so that it outlives both widgets: their destruction at the
    // closing brace must still be counted for live to drop from 1 to 0.
    testing_support::fake_text_services fonts;
    {
        auto a = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2{0, 0}, 0xFFFFFFFFu);
        auto b = std::make_shared<widget::font_text_t>(20u, D3DXVECTOR2{0, 0}, 0xFFFFFFFFu);
        a->layout(context_with(nullptr));
        b->layout(context_with(nullptr));
        EXPECT_EQ(a->font, b->font);
        EXPECT_EQ(fonts.live, 1);
        EXPECT_EQ(a->shared, b->shared);
    }
    EXPECT_EQ(fonts.live, 0);
}

TEST(font_text_widget, PixelSizeFollowsTheTransformsVerticalScale) {
    testing_support::fake_text_services fonts;
    widget::font_text_t text(20u, {0, 0}, 0xFFFFFFFFu);
    text.layout(context_with(scaled(1.5f)));
    ASSERT_NE(text.font, nullptr);
    // 20 pixels x 1.5 = 30: the font is made at the scaled size.
    EXPECT_EQ(text.font->shared->desc.logfont.lfHeight, 30);
    EXPECT_EQ(fonts.sizes.back(), 512u);
}

TEST(font_text_widget, AlignmentPlacesTheMeasuredText) {
    testing_support::fake_text_services fonts;
    widget::font_text_t text(24u, {100, 100}, 0xFFFFFFFFu);
    text.set_text(string_t("abcd"));  // 40 x 24 with the fake fonts
    struct Case {
        int32_t h, v;
        float x, y;
    };
    // P = 24 / 4 = 6, H = 24 x 0.625 = 15; bottom alignment stands the whole
    // 24-pixel line above the point, more than P + H = 21.
    const Case cases[] = {{-1, -1, 0, -6}, {0, 0, -20, -13}, {1, 1, -40, -18}, {2, 2, -40, -24}};
    // One widget goes through all the cases, so each layout has to replace the offsets of the
    // last. Horizontally the 40-pixel text moves by nothing, by half (-20) or by its full width,
    // and 1 and 2 give the same -40.
    for (const Case& c : cases) {
        text.set_align(c.h, c.v);
        text.layout(context_with(nullptr));
        EXPECT_EQ(text.offset_x, c.x) << c.h;
        EXPECT_EQ(text.offset_y, c.y) << c.v;
    }
}

TEST(font_text_widget, EdgeSetsAndTheirScalingBySize) {
    struct Case {
        int32_t mode;
        float height;
        size_t count;
        float first_x, first_y;  // the first offset scaled
    };
    const Case cases[] = {
        {2, 24, 8, 0.0f, -1.0f},     // the cross, x 1
        {2, 16, 8, 0.0f, -2.0f},     // the cross, doubled
        {2, 48, 8, -1.84f, -0.76f},  // the other eight, key 40: x 2
        {1, 24, 5, -0.75f, -0.75f},
        {3, 16, 16, 0.0f, -2.0f},
    };
    for (const Case& c : cases) {
        // The height counts twice: here it helps to choose the set, and in scaled_for it sets the
        // factor. Mode 2 shows both, since 24 and 16 share a set with different factors while 48
        // gets another set.
        widget::edge_set_t* set = widget::edge_set_for(c.mode, c.height);
        ASSERT_NE(set, nullptr);
        const auto& offsets = set->scaled_for(c.height);
        // An assertion rather than an expectation, because offsets[0] is read next and must exist.
        ASSERT_EQ(offsets.size(), c.count) << c.mode << " " << c.height;
        EXPECT_NEAR(offsets[0].x, c.first_x, 1e-5) << c.mode << " " << c.height;
        EXPECT_NEAR(offsets[0].y, c.first_y, 1e-5) << c.mode << " " << c.height;
    }
    EXPECT_EQ(widget::edge_set_for(3, 30)->offsets.size(), 43u) << "rings of 8, 10, 12 and 13";
    EXPECT_EQ(widget::edge_set_for(0, 30), nullptr);
}

TEST(font_text_widget, TheEdgePassDrawsFirstWithItsOwnAlpha) {
    testing_support::fake_text_services fonts;
    widget::font_text_t text(24u, {100, 100}, 0x80FFFFFFu);
    text.set_text(string_t("edge"));
    text.edge_mode = 1;
    text.draw(context_with(nullptr));
    ASSERT_EQ(fonts.draws.size(), 2u);
    // 128 is the text's own alpha, 0x80, and 5 the number of offsets in the edge set. The power
    // gives about 0.357, so 128 x 0.357 / 2.236 is about 20.4, which the cast below cuts to 20.
    const double expected = 128.0 * std::pow(128.0 / 255.0, std::pow(5.0, 0.25)) / std::sqrt(5.0);
    EXPECT_EQ(fonts.draws[0].colour >> 24, uint32_t(int32_t(expected)));
    EXPECT_EQ(fonts.draws[0].offsets, 5u);
    EXPECT_EQ(fonts.draws[0].flags & 0x300u, 0x300u);
    EXPECT_EQ(fonts.draws[1].colour, 0x80FFFFFFu);
    EXPECT_EQ(fonts.draws[1].flags, 0x10C00u & ~7u);

    // Emptied so that the count below covers the second draw alone. edge_mode is still 1, so only
    // the colour can have stopped the edge pass.
    fonts.draws.clear();
    text.edge_colour = 0x00000000;
    text.draw(context_with(nullptr));
    EXPECT_EQ(fonts.draws.size(), 1u) << "a transparent edge colour switches the edge off";
}

TEST(font_text_widget, SameTextKeepsTheRevisionAndLongFormatsStayWhole) {
    testing_support::fake_text_services fonts;
    widget::font_text_t text(20u, {0, 0}, 0xFFFFFFFFu);
    const int32_t start = text.content_revision;
    // Two setters with equal text raise the revision once: the second finds nothing changed. The
    // formatted "abc" below must compare equal as well.
    text.set_text(string_t("abc")).set_text_copy(string_t("abc"));
    EXPECT_EQ(text.content_revision, start + 1);
    text.set_text_format("%s", "abc");
    EXPECT_EQ(text.content_revision, start + 1);
    const std::string long_text(5000, 'x');
    text.set_text_format("<%s>", long_text.c_str());
    EXPECT_EQ(text.text.size(), 5002u) << "kept whole beyond 4,095 bytes";
    // An empty result is a real change and has to replace the 5,002 characters, not be passed
    // over.
    text.set_text_format("%s", "");
    EXPECT_TRUE(text.text.empty());
}

}  // namespace
