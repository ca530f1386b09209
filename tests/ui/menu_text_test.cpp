// Item text: placement by the narrowed trailing punctuation, the cached
// offsets and their refresh on a new cell size, the outline and its alpha,
// nothing at alpha 0, and the font request's scale and variant.
#include "ui/menu_text.h"

#include "ui/grid_menu.h"

#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace menu2;
using dunvel::testing_support::fake_text_services;

class menu_text : public ::testing::Test {
protected:
    void SetUp() override {
        font = MakeFont(20, 1, false, 0, std::nanf(""));
        ASSERT_NE(font, nullptr);
        fonts.draws.clear();
    }
    // Draws the item in a 100 x 30 cell at (10, 20) and returns the x of the last draw.
    int32_t place(CMenu2Item& item, float width = 100.0f) {
        fonts.draws.clear();
        const SDrawParam p{font.get(), &item, 0, 0, 0, 10.0f, 20.0f, width, 30.0f};
        CDefaultDraw{}(dummy, p);
        return fonts.draws.empty() ? INT32_MIN : fonts.draws.back().x;
    }

    fake_text_services fonts;
    font_ptr font;
    CMenu2 dummy;
};

TEST_F(menu_text, RightAlignedFullStopHangsPastTheEdge) {
    // Shift-JIS: "あ" 82 A0, "。" 81 42, "、" 81 41; the fake font is 10 pixels a byte.
    struct Case {
        const char* text;
        uint32_t flags;
        int32_t x;
    };
    const Case cases[] = {
        {"\x82\xa0\x81\x42", 0x20400, 10 + 100 - 30},      // placed as "あ｡" (3 bytes)
        {"\x82\xa0\x81\x42", 0x20000, 10 + 100 - 40},      // without 0x400: as it is
        {"\x82\xa0\x81\x42  ", 0x20400, 10 + 100 - 50},    // trailing blanks kept: "あ｡  "
        {"\x82\xa0\x81\x41", 0x20400, 10 + 100 - 30},      // the comma likewise
        {"\x81\x42\x82\xa0", 0x20400, 10 + 100 - 40},      // a full stop inside changes nothing
        {"a\n\x81\x42", 0x20400, 10 + 100 - 40},           // the pattern does not cross a line end
    };
    for (const Case& c : cases) {
        CMenu2Item item(0, c.text, any::CAny());
        item.state = int32_t(c.flags);
        EXPECT_EQ(place(item), c.x) << c.text;
        EXPECT_EQ(fonts.draws.back().text, c.text) << "the text drawn is the text as it is";
    }
}

TEST_F(menu_text, CachedOffsetsFollowTheCellSizeNotEveryDraw) {
    CMenu2Item item(0, "abcd", any::CAny());
    item.state = 0x10000;  // centred
    EXPECT_EQ(place(item), 10 + 30);
    const size_t measured = fonts.measured.size();
    EXPECT_EQ(place(item), 10 + 30);
    EXPECT_EQ(fonts.measured.size(), measured) << "the cache is reused";
    EXPECT_EQ(place(item, 140.0f), 10 + 50) << "a new cell size re-centres";
    EXPECT_EQ(fonts.measured.size(), measured + 1);
    item.text = "ab";
    item.set_color(0xFF00FF00);  // a change of the item moves its revision
    EXPECT_EQ(place(item, 140.0f), 10 + 60);

    CMenu2Item top_left(0, "abcd", any::CAny());
    top_left.state = 0x100000;
    EXPECT_EQ(place(top_left), 10);
    EXPECT_EQ(top_left.layout, nullptr) << "top-left needs no cache";
    EXPECT_EQ(fonts.draws.back().y, 20);
}

TEST_F(menu_text, OutlineAndAlpha) {
    CMenu2Item item(0, "x", 0xFF102030, any::CAny());
    place(item);
    ASSERT_EQ(fonts.draws.size(), 1u) << "shadow 0: no outline";

    item.set_shadow_color(0x80445566);
    place(item);
    ASSERT_EQ(fonts.draws.size(), 2u);
    EXPECT_EQ(fonts.draws[0].offsets, 8u);
    EXPECT_EQ(fonts.draws[0].colour, 0x5A445566u) << "alpha 255 x 0.35355 = 90, the shadow's own alpha dropped";
    EXPECT_EQ(fonts.draws[0].flags & 0x900u, 0x900u);
    EXPECT_EQ(fonts.draws[1].colour, 0xFF102030u);

    item.set_color(0x80102030);  // (128/255)^1.68 x 128 x 0.35355 = 14.8
    place(item);
    EXPECT_EQ(fonts.draws[0].colour >> 24, 14u);

    item.set_color(0x00102030);
    EXPECT_EQ(place(item), INT32_MIN) << "alpha 0 draws nothing, not even the outline";
}

TEST_F(menu_text, FontRequestsPickKindVariantAndScale) {
    struct Case {
        FontRequest request;
        float scale;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{18, 2, false, true, 0, nan, 0}, FontKindVariant(2, 0).vertical_offset},
        {{18, 2, true, false, 512, 0.5f, 0x10000}, 0.5f},
        {{18, 1, false, true, 0, nan, 0}, FontKindVariant(1, 0).vertical_offset},
    };
    for (const Case& c : cases) {
        fonts.descs.clear();
        fonts.sizes.clear();
        const font_ptr f = CreateSharedFont(c.request);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fonts.descs.size(), 1u);
        const D3DFont::SDesc& d = fonts.descs[0];
        EXPECT_EQ(d.vertical_offset, c.scale);
        EXPECT_EQ(d.logfont.lfHeight, 18);
        const int variant = (c.request.variant_b ? 0 : 2) + (c.request.variant_a ? 1 : 0);
        const D3DFont::SDesc& v = FontKindVariant(c.request.kind, variant);
        EXPECT_EQ(d.logfont.lfWeight, v.logfont.lfWeight);
        EXPECT_EQ(d.flags, (v.flags & 3u) | c.request.extra_flags);
        EXPECT_EQ(fonts.sizes[0], UINT(c.request.texture_size));
    }
    EXPECT_EQ(CreateSharedFont({18, 4, false, true, 0, nan, 0}), nullptr) << "no fifth kind";
    const int live = fonts.live;
    { const font_ptr f = MakeFont(12, 0, false, 0, nan); }
    EXPECT_EQ(fonts.live, live) << "the last owner releases the font";
}

TEST_F(menu_text, DefaultBalloonAsksTheRegistryWithTheHelpText) {
    CMenu2Item item(0, "x", any::CAny());
    EXPECT_EQ(CDefaultBalloon{}(dummy, {&item, 0, 0.0f, 0.0f, 50.0f, 40.0f}), 0u) << "no help text";
    EXPECT_EQ(CDefaultBalloon{}(dummy, {nullptr, 0, 0.0f, 0.0f, 50.0f, 40.0f}), 0u);
    item.text2 = "help";
    EXPECT_NE(CDefaultBalloon{}(dummy, {&item, 0, 10.0f, 10.0f, 50.0f, 40.0f}), 0u);
    CWidgets::GetInstance().ClearBalloon();
}

}  // namespace
