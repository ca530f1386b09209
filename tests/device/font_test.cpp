// Font objects: description normalisation, sharing, texture sizes, gamma,
// the glyph cache's slots, shared objects kept after their last font, pixel
// conversion and GDI+ start-up.
#include "device/font.h"

#include "device/font_desc.h"
#include "device/texture.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "support/font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using dunvel::testing_support::font_test;

TEST_F(font_test, EqualDescriptionsShareOneObject) {
    D3DFont::SDesc d = desc(-20);
    d.logfont.lfWidth = 0;
    d.logfont.lfQuality = 0;
    D3DFont* first = make(d);
    ASSERT_TRUE(first && first->shared);
    const D3DFont::SDesc& stored = first->shared->desc;
    EXPECT_EQ(stored.logfont.lfHeight, 20);
    EXPECT_EQ(stored.logfont.lfWidth, 10);
    EXPECT_EQ(stored.logfont.lfQuality, ANTIALIASED_QUALITY);
    EXPECT_EQ(first->shared->texture_size, 256u);

    D3DFont* second = make(d, 256);
    D3DFont* smaller = make(d, 128);
    EXPECT_EQ(second->shared, first->shared);
    EXPECT_EQ(smaller->shared, first->shared);
    EXPECT_EQ(LiveSharedObjectCount(), 1u);
    // A larger texture than the shared one builds its own.
    D3DFont* larger = make(d, 512);
    EXPECT_NE(larger->shared, first->shared);
    EXPECT_EQ(LiveFontCount(), 4u);
}

TEST_F(font_test, TextureSizeFollowsHeightAndFlags) {
    struct Case {
        int32_t height;
        uint32_t flags;
        uint32_t size;
    };
    const Case cases[] = {{20, 0, 256}, {50, 0, 768}, {20, 3, 512}, {10, 0, 256}, {200, 0, 2048}, {100, 3, 2048}};
    for (const Case& c : cases) {
        D3DFont::SDesc d = desc(c.height);
        d.flags = c.flags;
        D3DFont* font = make(d);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->shared->texture_size, c.size) << c.height << " flags " << c.flags;
    }
}

TEST_F(font_test, GammaFallsWithHeightAndWeight) {
    struct Case {
        int32_t height;
        int index;  // in the Gothic set: 0 regular, 1 bold, 2 not anti-aliased
        int32_t gamma;
    };
    const Case cases[] = {{25, 0, 60}, {26, 0, 64}, {34, 0, 96}, {35, 0, 0}, {12, 0, 60}, {20, 1, 0}, {20, 2, 0}};
    for (const Case& c : cases) {
        D3DFont* font = make(desc(c.height, DefaultFontSet::gothic, c.index), 256);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->shared->gamma_percent, c.gamma) << c.height << " " << c.index;
        EXPECT_EQ(font->shared->rendering_hint, c.index == 2 ? 1 : 4);
    }
}

TEST_F(font_test, AnsiFontWithAnsiTextureHasNoGlyphCache) {
    D3DFont* font = make(desc(20, DefaultFontSet::latin));
    ASSERT_TRUE(font);
    EXPECT_NE(font->shared->ansi_texture, nullptr);
    EXPECT_EQ(font->shared->glyph_texture, nullptr);
    EXPECT_EQ(font->shared->slot_count, 0u);
    EXPECT_TRUE(font->shared->slots.empty());
    // Every printable character has its rectangle, two pixels wider than its advance.
    const RECT a = font->shared->ansi_table['A' - 0x20];
    EXPECT_GT(a.right - a.left, 2);
    EXPECT_GT(a.bottom, a.top);
}

TEST_F(font_test, ShiftJisFontHasCellsAndSlots) {
    D3DFont* font = make(desc(20), 256);
    ASSERT_TRUE(font);
    const D3DFont::SSharedObject& s = *font->shared;
    ASSERT_NE(s.glyph_texture, nullptr);
    EXPECT_EQ(s.cell_width, 20);
    EXPECT_GE(s.cell_height, 20);
    EXPECT_EQ(s.slot_count, static_cast<uint32_t>((256 / s.cell_width) * (256 / s.cell_height)));
    EXPECT_EQ(s.slots.size(), s.slot_count);
    EXPECT_GE(s.ansi_height, s.cell_height);
}

TEST_F(font_test, OldestSlotIsReplaced) {
    // 64 / 20 = 3 cells a row, 3 rows of 21 or more: 9 slots at most.
    D3DFont* font = make(desc(20), 64);
    ASSERT_TRUE(font);
    D3DFont::SSharedObject& s = *font->shared;
    ASSERT_GT(s.slot_count, 1u);
    // Fill every slot with a different kanji (lead 0x88, trail 0x9F onwards).
    for (uint32_t i = 0; i < s.slot_count; ++i) {
        const int32_t code = 0x88 | ((0x9F + static_cast<int32_t>(i)) << 8);
        EXPECT_EQ(RasterizeGlyph(&s, code), i);
    }
    EXPECT_EQ(s.ages[0], 32766 - static_cast<int32_t>(s.slot_count) + 1);
    // The first slot is the oldest: the next new character takes it.
    const int32_t fresh = 0x89 | (0x9F << 8);
    EXPECT_EQ(RasterizeGlyph(&s, fresh), 0u);
    EXPECT_EQ(s.slots[0].code, fresh);
    EXPECT_EQ(s.ages[0], 32766);
    // Then the second, although its character was just looked up.
    EXPECT_EQ(RasterizeGlyph(&s, 0x89 | (0xA0 << 8)), 1u);
}

TEST_F(font_test, NewGlyphTakesTheFirstFreeSlotElseTheFirstOfTheOldest) {
    D3DFont* font = make(desc(20), 64);
    ASSERT_TRUE(font);
    D3DFont::SSharedObject& s = *font->shared;
    ASSERT_GE(s.slot_count, 5u);
    // An odd number of slots, so that the last one is looked at alone.
    s.slots.resize(5);
    s.ages.resize(5);
    const size_t last = 4;
    // Ages before the call, by slot (the rest 100); a slot of age 1 frees
    // itself as every slot ages.
    struct Case {
        std::vector<std::pair<size_t, int32_t>> ages;
        size_t expected;
    };
    const Case cases[] = {
        {{{2, 5}, {3, 5}}, 2},          // equal oldest, even and odd: the first
        {{{1, 5}, {4, 5}}, 1},          // the same, the first one odd
        {{{1, 7}, {2, 6}}, 2},          // the oldest after an older-looking one
        {{{last, 3}}, last},            // the last slot
        {{{1, 1}, {3, 0}}, 1},          // aged to free before a free slot
        {{{3, 0}, {2, 4}}, 3},          // a free slot beats the oldest
        {{{0, 50}, {last, 0}}, last},   // the last slot free
    };
    for (const Case& c : cases) {
        std::fill(s.ages.begin(), s.ages.end(), 100);
        for (const auto& [slot, age] : c.ages) s.ages[slot] = age;
        EXPECT_EQ(RasterizeGlyph(&s, 0x88 | (0x9F << 8)), c.expected) << "case expecting " << c.expected;
        for (size_t i = 0; i < s.slots.size(); ++i) {
            if (i == c.expected) continue;
            EXPECT_LT(s.ages[i], 100) << i;
        }
    }
}

// Bytes a texel of the glyph texture formats.
int texel_bytes(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8:
        case D3DFMT_A4L4: return 1;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2B10G10R10: return 4;
        default: return 2;
    }
}

// The texels of the glyph cache's cell for `code` as the 5-6-5 drawing makes
// them: the character drawn white on black by GDI+ where the cache draws it,
// then converted.
std::vector<uint8_t> drawn_cell(const D3DFont::SSharedObject& s, int32_t code, D3DFORMAT format) {
    const int32_t cw = s.cell_width, ch = s.cell_height, size = texel_bytes(format);
    const char bytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    WCHAR wide[2] = {};
    const int n = MultiByteToWideChar(932, 0, bytes, code > 255 ? 2 : 1, wide, 2);
    std::shared_ptr<Gdiplus::Font> font = GetGdiplusFont(s.desc);
    std::shared_ptr<Gdiplus::Bitmap> bitmap = GetGlyphBitmap(static_cast<UINT>(cw), static_cast<UINT>(ch));
    std::vector<uint8_t> out(static_cast<size_t>(cw * ch * size), 0xCD);
    if (!font || !bitmap) return out;
    Gdiplus::Graphics graphics(bitmap.get());
    graphics.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(s.rendering_hint));
    const Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFFu)), black(Gdiplus::Color(0xFF000000u));
    const Gdiplus::StringFormat string_format(Gdiplus::StringFormatFlagsNoFontFallback);
    EXPECT_EQ(graphics.FillRectangle(&black, 0, 0, cw, ch), Gdiplus::Ok);
    const Gdiplus::RectF layout{-static_cast<float>(s.desc.logfont.lfHeight) / 6.0f, 0.0f, static_cast<float>(cw),
                                static_cast<float>(ch)};
    if (n > 0) {
        EXPECT_EQ(graphics.DrawString(wide, n, font.get(), layout, &string_format, &white), Gdiplus::Ok);
    }
    Gdiplus::BitmapData bits{};
    const Gdiplus::Rect rect{0, 0, cw, ch};
    if (bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat16bppRGB565, &bits) != Gdiplus::Ok)
        return out;
    EXPECT_EQ(ConvertGlyphPixels(bits.Scan0, bits.Stride, static_cast<UINT>(cw), static_cast<UINT>(ch), out.data(),
                                 cw * size, format, s.gamma_percent),
              S_OK);
    bitmap->UnlockBits(&bits);
    return out;
}

// The texels of one slot's cell in the glyph texture.
std::vector<uint8_t> cached_cell(const D3DFont::SSharedObject& s, uint32_t slot) {
    D3DTexture* texture = s.glyph_copy ? s.glyph_copy : s.glyph_texture;
    const RECT& r = s.slots[slot].rect;
    const int32_t size = texel_bytes(texture->format), row = (r.right - r.left) * size;
    std::vector<uint8_t> out;
    auto* t = static_cast<IDirect3DTexture9*>(texture->texture);
    D3DLOCKED_RECT locked{};
    if (FAILED(t->LockRect(0, &locked, &r, D3DLOCK_READONLY))) return out;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y - r.top) * locked.Pitch;
        out.insert(out.end(), from, from + row);
    }
    t->UnlockRect(0);
    return out;
}

TEST_F(font_test, CachedGlyphIsTheDrawnAndConvertedGlyph) {
    struct Case {
        int32_t height;
        int index;  // in the Gothic set: 0 regular, 1 bold, 2 not anti-aliased
        bool italic;
        bool a8;  // the device has the per-stage constant (A8 textures)
    };
    // Gamma 60 and none; one-byte and two-byte texels; an italic that leans
    // out of its cell.
    const Case cases[] = {{20, 0, false, true},  {20, 0, false, false}, {20, 2, false, true}, {21, 2, false, false},
                          {30, 1, false, false}, {13, 0, true, true},   {48, 0, true, false}};
    // あ, 漢, half-width ｱ, g, the ideographic space, and a code of two
    // single-byte characters (A, B) that the cache draws as one cell.
    const int32_t codes[] = {0xA082, 0xBF8A, 0xB1, 0x67, 0x4081, 0x4241};
    const DWORD caps = app().caps.PrimitiveMiscCaps;
    std::set<D3DFORMAT> formats;
    for (const Case& c : cases) {
        ReleaseAllFonts();
        if (c.a8) {
            app().caps.PrimitiveMiscCaps = caps | D3DPMISCCAPS_PERSTAGECONSTANT;
        } else {
            app().caps.PrimitiveMiscCaps = caps & ~D3DPMISCCAPS_PERSTAGECONSTANT;
        }
        D3DFont::SDesc d = desc(c.height, DefaultFontSet::gothic, c.index);
        d.logfont.lfItalic = c.italic ? 1 : 0;
        D3DFont* font = make(d, 256);
        ASSERT_TRUE(font && font->shared->glyph_texture);
        D3DFont::SSharedObject& s = *font->shared;
        const D3DFORMAT format = s.glyph_texture->format;
        formats.insert(format);
        for (int32_t code : codes) {
            const uint32_t slot = RasterizeGlyph(&s, code);
            ASSERT_EQ(s.slots[slot].code, code);
            const std::vector<uint8_t> drawn = drawn_cell(s, code, format);
            EXPECT_EQ(cached_cell(s, slot), drawn) << "height " << c.height << " index " << c.index << " italic "
                                                   << c.italic << " code " << std::hex << code;
            // The ink the slot reports is that of the texels it holds.
            const RECT ink = GlyphSlotInk(s, slot);
            const RECT scanned = GlyphInk(drawn.data(), s.cell_width * texel_bytes(format), s.cell_width,
                                          s.cell_height, format);
            EXPECT_TRUE(ink.left == scanned.left && ink.top == scanned.top && ink.right == scanned.right &&
                        ink.bottom == scanned.bottom)
                << "code " << std::hex << code << std::dec << " ink " << ink.left << "," << ink.top << ","
                << ink.right << "," << ink.bottom << " scanned " << scanned.left << "," << scanned.top << ","
                << scanned.right << "," << scanned.bottom;
            if (code != 0x4081) {  // ink, and room around it
                const auto clear = std::count(drawn.begin(), drawn.end(), 0);
                EXPECT_GT(clear, 0) << std::hex << code;
                EXPECT_LT(clear, std::ssize(drawn)) << std::hex << code;
            }
        }
    }
    app().caps.PrimitiveMiscCaps = caps;
    EXPECT_TRUE(formats.count(D3DFMT_A8) && formats.count(D3DFMT_A8L8));
}

TEST_F(font_test, AReusedSlotReportsItsNewGlyphsInk) {
    // One slot: every glyph goes to it, and the ink asked for before must
    // not outlive the glyph it was found for.
    D3DFont* font = make(desc(20), 256);
    ASSERT_TRUE(font);
    D3DFont::SSharedObject& s = *font->shared;
    const D3DFORMAT format = s.glyph_texture->format;
    s.slots.resize(1);
    s.ages.assign(1, 0);
    RECT last{};
    for (int32_t code : {0xA082, 0xB1, 0x4081, 0xBF8A}) {  // あ, half-width ｱ, the ideographic space, 漢
        ASSERT_EQ(RasterizeGlyph(&s, code), 0u);
        const std::vector<uint8_t> drawn = drawn_cell(s, code, format);
        const RECT want =
            GlyphInk(drawn.data(), s.cell_width * texel_bytes(format), s.cell_width, s.cell_height, format);
        const RECT ink = GlyphSlotInk(s, 0);
        EXPECT_TRUE(ink.left == want.left && ink.top == want.top && ink.right == want.right &&
                    ink.bottom == want.bottom)
            << std::hex << code;
        EXPECT_FALSE(ink.left == last.left && ink.right == last.right && ink.top == last.top &&
                     ink.bottom == last.bottom)
            << std::hex << code << ": the same ink as the glyph before";
        last = ink;
    }
}

TEST_F(font_test, ACellLargerThanTheTextureGivesNoSlots) {
    D3DFont* font = make(desc(80), 64);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->shared->slot_count, 0u);
    const char text[] = "\x82\xa0";  // あ
    // Drawing and measuring skip the character and only advance.
    EXPECT_EQ(font->Draw(0, 0, text, text + 2), S_OK);
    EXPECT_EQ(D3DFont::MeasureText(font->shared.get(), text, text + 2, 0, nullptr, nullptr).first, 80);
}

TEST_F(font_test, ReleasingTheLastReferenceFreesTheSharedObject) {
    D3DFont* font = make(desc(20), 256);
    ASSERT_TRUE(font);
    EXPECT_EQ(LiveSharedObjectCount(), 1u);
    smart_ptr::releaser_t()(font);
    EXPECT_EQ(LiveSharedObjectCount(), 0u);
    EXPECT_EQ(LiveFontCount(), 0u);
}

TEST_F(font_test, ReleaseAllFontsReleasesFontsWithManyReferences) {
    D3DFont* font = make(desc(20), 256);
    font->refcount = 5;
    make(desc(24), 256);
    ASSERT_TRUE(LoadUserIconTexture("missing.png", 4, 4, 16) == false);
    InsertUserIconSet(16, std::make_shared<D3DFont_UserIcon>());
    ReleaseAllFonts();
    EXPECT_EQ(LiveFontCount(), 0u);
    EXPECT_EQ(LiveSharedObjectCount(), 0u);
    EXPECT_TRUE(UserIconMap().empty());
}

TEST_F(font_test, FontRefForgetsFontsReleasedByReleaseAll) {
    D3DFont* font = make(desc(20), 256);
    font_ref held(font);
    EXPECT_EQ(held.get(), font);
    ReleaseAllFonts();
    EXPECT_EQ(held.get(), nullptr);
    held.reset();  // must not touch the freed font
}

// Every texel of a texture, row by row.
std::vector<uint8_t> all_texels(D3DTexture* texture) {
    std::vector<uint8_t> out;
    if (!texture || !texture->texture) return out;
    auto* t = static_cast<IDirect3DTexture9*>(texture->texture);
    D3DLOCKED_RECT locked{};
    if (FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return out;
    const auto row = static_cast<size_t>(texture->texture_width) * static_cast<size_t>(texel_bytes(texture->format));
    for (UINT y = 0; y < texture->texture_height; ++y) {
        const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
        out.insert(out.end(), from, from + row);
    }
    t->UnlockRect(0);
    return out;
}

TEST_F(font_test, EverySlotAgesOnceWhateverItsPlaceInAPass) {
    // Slots are aged several at a time: each count ends its pass at another
    // place, and the chosen slot must be the one a slot-by-slot pass picks.
    D3DFont* font = make(desc(20), 256);
    ASSERT_TRUE(font);
    D3DFont::SSharedObject& s = *font->shared;
    ASSERT_GE(s.slot_count, 40u);
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (size_t count : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 21u, 31u, 32u, 33u, 39u, 40u, 41u, 63u, 64u, 65u}) {
        s.slots.resize(count);
        s.ages.resize(count);
        for (int round = 0; round < 20; ++round) {
            // Ages from few values, so that ties and free slots come often.
            for (int32_t& age : s.ages) age = static_cast<int32_t>(next() % 5) * (round % 2 ? 3 : 1000);
            std::vector<int32_t> expected = s.ages;
            size_t want = 0;
            for (size_t i = 0; i < count; ++i) {
                if (expected[i] != 0) --expected[i];
                if (expected[i] < expected[want]) want = i;
            }
            const uint32_t chosen = RasterizeGlyph(&s, 0x88 | (0x9F << 8));
            EXPECT_EQ(chosen, want) << count << " slots, round " << round;
            expected[want] = 32766;
            EXPECT_EQ(s.ages, expected) << count << " slots, round " << round;
        }
    }
}

// What a shared object holds that drawing reads.
struct object_state {
    std::vector<uint8_t> ansi, glyphs;
    std::vector<RECT> ansi_table, ansi_ink;
    std::vector<std::pair<int32_t, int32_t>> slots;  // age, code
    int32_t ansi_height, cell_width, cell_height;
    bool update_pending;

    explicit object_state(const D3DFont::SSharedObject& s)
        : ansi(all_texels(s.ansi_copy ? s.ansi_copy : s.ansi_texture)),
          glyphs(all_texels(s.glyph_copy ? s.glyph_copy : s.glyph_texture)), ansi_table(s.ansi_table),
          ansi_ink(s.ansi_ink), ansi_height(s.ansi_height), cell_width(s.cell_width), cell_height(s.cell_height),
          update_pending(s.update_pending) {
        for (size_t i = 0; i < s.slots.size(); ++i) slots.emplace_back(s.ages.at(i), s.slots[i].code);
    }
};

bool same_rects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RECT& x, const RECT& y) {
               return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
           });
}

TEST_F(font_test, AKeptObjectComesBackAsANewOneWouldBe) {
    // あ, 漢, half-width ｱ, and two single-byte characters drawn as one cell.
    const int32_t codes[] = {0xA082, 0xBF8A, 0xB1, 0x4241};
    const DWORD caps = app().caps.PrimitiveMiscCaps;
    for (bool a8 : {true, false}) {
        ReleaseAllFonts();
        app().caps.PrimitiveMiscCaps = a8 ? caps | D3DPMISCCAPS_PERSTAGECONSTANT : caps & ~D3DPMISCCAPS_PERSTAGECONSTANT;
        D3DFont* font = make(desc(20), 256);
        ASSERT_TRUE(font && font->shared->ansi_texture && font->shared->glyph_texture);
        D3DFont::SSharedObject* first = font->shared.get();
        const object_state fresh(*first);
        std::vector<uint32_t> fresh_slots;
        for (int32_t code : codes) fresh_slots.push_back(RasterizeGlyph(first, code));
        // More glyphs than the text needs, so that cells beyond its own hold ink.
        for (int32_t i = 0; i < 12; ++i) RasterizeGlyph(first, 0x88 | ((0x9F + i) << 8));
        smart_ptr::releaser_t()(font);
        EXPECT_EQ(LiveSharedObjectCount(), 0u);
        ASSERT_EQ(RetiredSharedObjectCount(), 1u);

        D3DFont* again = make(desc(20), 256);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->shared.get(), first) << "the kept object is taken back";
        EXPECT_EQ(RetiredSharedObjectCount(), 0u);
        EXPECT_EQ(LiveSharedObjectCount(), 1u);
        const object_state back(*again->shared);
        EXPECT_TRUE(back.ansi == fresh.ansi && back.glyphs == fresh.glyphs) << "a8 " << a8;
        EXPECT_TRUE(same_rects(back.ansi_table, fresh.ansi_table) && same_rects(back.ansi_ink, fresh.ansi_ink));
        EXPECT_EQ(back.slots, fresh.slots);
        EXPECT_EQ(back.update_pending, fresh.update_pending);
        EXPECT_EQ(std::tie(back.ansi_height, back.cell_width, back.cell_height),
                  std::tie(fresh.ansi_height, fresh.cell_width, fresh.cell_height));
        // The same glyphs land in the same cells with the same texels.
        D3DFont::SSharedObject& s = *again->shared;
        for (size_t i = 0; i < std::size(codes); ++i) {
            EXPECT_EQ(RasterizeGlyph(&s, codes[i]), fresh_slots[i]);
            EXPECT_EQ(cached_cell(s, fresh_slots[i]), drawn_cell(s, codes[i], s.glyph_texture->format))
                << std::hex << codes[i];
        }
    }
    app().caps.PrimitiveMiscCaps = caps;
}

TEST_F(font_test, AKeptObjectIsTakenOnlyForTheSameBuild) {
    D3DFont::SDesc bold = desc(20);
    bold.logfont.lfWeight = 700;
    const DWORD caps = app().caps.PrimitiveMiscCaps;
    struct Case {
        const char* what;
        D3DFont::SDesc d;
        UINT size;
        DWORD caps;
    };
    // Another texture size (smaller or larger), height or weight, or the
    // glyph formats of other caps: each builds its own.
    const Case cases[] = {{"smaller", desc(20), 128, caps},
                          {"larger", desc(20), 512, caps},
                          {"height", desc(21), 256, caps},
                          {"bold", bold, 256, caps},
                          {"caps", desc(20), 256, caps ^ D3DPMISCCAPS_PERSTAGECONSTANT},
                          {"same", desc(20), 256, caps}};
    for (const Case& c : cases) {
        ReleaseAllFonts();
        smart_ptr::releaser_t()(make(desc(20), 256));
        ASSERT_EQ(RetiredSharedObjectCount(), 1u);
        app().caps.PrimitiveMiscCaps = c.caps;
        ASSERT_TRUE(make(c.d, c.size));
        app().caps.PrimitiveMiscCaps = caps;
        EXPECT_EQ(RetiredSharedObjectCount(), std::string_view(c.what) == "same" ? 0u : 1u) << c.what;
        EXPECT_EQ(LiveSharedObjectCount(), 1u) << c.what;
    }
}

TEST_F(font_test, KeptObjectsAreFewAndTheOldestGoFirst) {
    for (int32_t h = 12; h < 24; ++h) smart_ptr::releaser_t()(make(desc(h), 256));
    const size_t kept = RetiredSharedObjectCount();
    EXPECT_GE(kept, 1u);
    EXPECT_LE(kept, 8u);
    // The newest is still there; the oldest went first.
    ASSERT_TRUE(make(desc(23), 256));
    EXPECT_EQ(RetiredSharedObjectCount(), kept - 1);
    ASSERT_TRUE(make(desc(12), 256));
    EXPECT_EQ(RetiredSharedObjectCount(), kept - 1);
    ReleaseAllFonts();
    EXPECT_EQ(RetiredSharedObjectCount(), 0u);
}

TEST_F(font_test, AKeptObjectGoesWithItsDevice) {
    struct Case {
        const char* what;
        void (*device_goes)();
    };
    const Case cases[] = {
        {"reset", [] { EXPECT_EQ(D3DApp::instance()->Reset(nullptr), S_OK); }},
        {"new device",
         [] {
             D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
             EXPECT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
         }},
        {"manager destroyed",
         [] {
             D3DApp::Destroy();
             ASSERT_TRUE(D3DApp::Create(false));
             D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters();
             EXPECT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
         }},
    };
    for (const Case& c : cases) {
        smart_ptr::releaser_t()(make(desc(20), 256));
        ASSERT_EQ(RetiredSharedObjectCount(), 1u) << c.what;
        c.device_goes();
        EXPECT_EQ(RetiredSharedObjectCount(), 0u) << c.what;
        // The next font builds its textures on the device of the moment.
        D3DFont* font = make(desc(20), 256);
        ASSERT_TRUE(font && font->shared->glyph_texture && font->shared->ansi_texture) << c.what;
        const auto& listed = D3DTexture::List();
        EXPECT_NE(std::find(listed.begin(), listed.end(), font->shared->ansi_texture), listed.end()) << c.what;
        const char text[] = "A\x82\xa0";
        EXPECT_EQ(font->Draw(0, 0, text, text + 3), S_OK) << c.what;
        ReleaseAllFonts();
    }
}

TEST_F(font_test, GdiPlusStartsOnce) {
    GdiPlusShutDown();
    EXPECT_TRUE(GdiPlusStartUp());
    EXPECT_FALSE(GdiPlusStartUp());
    GdiPlusShutDown();
    EXPECT_TRUE(GdiPlusStartUp());
    EXPECT_EQ(take_log(), "");
}

TEST(GdiPlusStatus, Texts) {
    EXPECT_STREQ(GdiPlusStatusText(0), "Ok");
    EXPECT_STREQ(GdiPlusStatusText(2), "Invalid Parameter");
    EXPECT_STREQ(GdiPlusStatusText(11), "Value Overflow");
    EXPECT_STREQ(GdiPlusStatusText(17), "Unsupported Gdiplus Version");
    EXPECT_STREQ(GdiPlusStatusText(21), "Profile Not Found");
    EXPECT_STREQ(GdiPlusStatusText(22), "Unknown Status");
    EXPECT_STREQ(GdiPlusStatusText(-1), "Unknown Status");
}

TEST(ConvertGlyphPixels, CoverageBecomesAlphaOfEachFormat) {
    // Green channels 0, 1, 32 and 63 of white-on-black 5-6-5 pixels.
    const uint16_t source[4] = {0x0000, 0x0020, 0x0400, 0x07E0};
    struct Case {
        D3DFORMAT format;
        int size;
        int32_t gamma;
        uint32_t expect[4];
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0, {0, 0x07FFFFFF, 0x83FFFFFF, 0xFFFFFFFF}},
        {D3DFMT_A8, 1, 0, {0, 7, 131, 255}},
        {D3DFMT_A8L8, 2, 0, {0, 0x07FF, 0x83FF, 0xFFFF}},
        {D3DFMT_A4R4G4B4, 2, 0, {0, 0x0FFF, 0x8FFF, 0xFFFF}},
        {D3DFMT_A4L4, 1, 0, {0, 0x0F, 0x8F, 0xFF}},
        {D3DFMT_A2B10G10R10, 4, 0, {0, 0x3FFFFFFF, 0xBFFFFFFF, 0xFFFFFFFF}},
        {D3DFMT_A1R5G5B5, 2, 0, {0, 0x7FFF, 0xFFFF, 0xFFFF}},
        // Gamma 60 on 6 bits: trunc((c / 64)^0.6 * 64): 1 -> 5, 32 -> 42, 63 -> 63.
        {D3DFMT_A8, 1, 60, {0, 23, 171, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        ASSERT_EQ(ConvertGlyphPixels(source, 8, 4, 1, out, 16, c.format, c.gamma), S_OK);
        for (int i = 0; i < 4; ++i) {
            uint32_t v = 0;
            for (int b = 0; b < c.size; ++b) v |= uint32_t{out[i * c.size + b]} << (8 * b);
            EXPECT_EQ(v, c.expect[i]) << "format " << c.format << " pixel " << i;
        }
    }
    uint8_t out[8];
    EXPECT_EQ(ConvertGlyphPixels(source, 8, 4, 1, out, 8, D3DFMT_R5G6B5, 0), E_FAIL);
}

}  // namespace
