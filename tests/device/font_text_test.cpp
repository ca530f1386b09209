// Text tags, drawing and measuring: what reaches the device (quads, their
// colours and places, through the null backend's log), what is measured and
// stripped, and hostile text that ends inside a tag, an escape or a
// double-byte character.
#include "device/font.h"

#include "device/font_desc.h"
#include "engine/string.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/font_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace font_text_test {

using dunvel::testing_support::font_test;

// The converted text is copied through c_str() before the temporary engine string dies, so a NUL
// inside the text would end the copy.
std::string sjis(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }

struct quad_t {
    // Vertices 0 and 3 of the quad, opposite corners as drawn. For a turned glyph these are two
    // corners of the turned shape and no bounding box, but their midpoint is still its centre.
    float left, top, right, bottom;
    D3DCOLOR colour;
    bool axis_aligned;
};

class font_text_test : public font_test {
protected:
    void SetUp() override {
        font_test::SetUp();
        // Full-width characters of this font advance by 20 pixels and the letter A by 10; the
        // widths expected below are worked out from these two.
        font = make(desc(20), 256);
        ASSERT_TRUE(font);
        log().clear();
    }

    // The cast is unchecked, so the device has to run on the null backend here. The log is handed
    // out by reference because quads() and the tests empty it.
    std::vector<platform::d3d9::draw_record_t>& log() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device())).log;
    }

    // The quads drawn since the last call (strips of 4 and indexed lists).
    std::vector<quad_t> quads() {
        std::vector<quad_t> out;
        for (const auto& r : log()) {
            if (r.kind != platform::d3d9::draw_record_t::kind_t::draw || r.stride != sizeof(TVertex)) continue;
            const auto* v = reinterpret_cast<const TVertex*>(r.vertices.data());
            const size_t n = r.vertices.size() / sizeof(TVertex);
            // Vertices are taken in whole groups of four and a remainder is dropped: 8 vertices
            // give quads at 0 and 4, 6 vertices one quad at 0.
            for (size_t i = 0; i + 3 < n + 0 && i + 4 <= n; i += 4) {
                // The vertex order is top left, top right, bottom left, bottom right. The
                // comparison is exact: an upright quad repeats its y along the top edge and its x
                // along the left edge.
                quad_t q{v[i].x, v[i].y, v[i + 3].x, v[i + 3].y, v[i].diffuse,
                         v[i].y == v[i + 1].y && v[i].x == v[i + 2].x};
                out.push_back(q);
            }
        }
        // Emptying the log is what limits the next call to newer draws. A test that also wants the
        // raw records has to copy the log before it calls this.
        log().clear();
        return out;
    }

    // The font's own draw flags are added to those of the test, and its pending colour is passed
    // by address, so a draw uses it up.
    HRESULT draw(const std::string& text, uint32_t flags = 0, int32_t x = 10, int32_t y = 10,
                 D3DCOLOR base = 0xFFFFFFFF) {
        D3DCOLOR current = 0;
        return D3DFont::Draw(font->shared.get(), x, y, nullptr, 0, text.data(), text.data() + text.size(), 1.0f,
                             1.0f, flags | font->draw_flags, base, &font->pending_colour, &current,
                             &font->user_icons);
    }

    // Gives the width first and the height second, with the line count through the optional
    // pointer. Unlike draw(), it passes the flags as given, without the font's own.
    std::pair<int32_t, int32_t> measure(const std::string& text, uint32_t flags = 0, int32_t* lines = nullptr) {
        return D3DFont::MeasureText(font->shared.get(), text.data(), text.data() + text.size(), flags, lines,
                                    &font->user_icons);
    }

    int32_t line_height() const {
        const RECT r = font->shared->ansi_table[0];
        return r.bottom - r.top;
    }

    D3DFont* font = nullptr;
};

TEST_F(font_text_test, ColourTagsMixWithTheBaseColour) {
    struct Case {
        std::string text;
        uint32_t flags;
        D3DCOLOR base;
        std::vector<D3DCOLOR> colours;
    };
    // Six digits take the alpha of the base colour, and eight bring their own, which is multiplied
    // with it: 0x80 over a base of 0x80 gives 128 * 128 / 255 = 64, or 0x40. A tag of all zeros
    // gives the base colour back, as the empty tag does, and draw_keep_colour eats the tag but
    // leaves the base colour.
    const Case cases[] = {
        {"[FF0000]A[]B", 0, 0x80FFFFFF, {0x80FF0000, 0x80FFFFFF}},
        {"[80FF0000]A", 0, 0xFFFFFFFF, {0x80FF0000}},
        {"[80FF0000]A", 0, 0x80FFFFFF, {0x40FF0000}},
        {"[000000]A", 0, 0xFF123456, {0xFF123456}},
        {"[FF0000]A", D3DFont::draw_keep_colour, 0xFF00FF00, {0xFF00FF00}},
        {"[ff0000]A", 0, 0xFFFFFFFF, {0xFFFF0000}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(draw(c.text, c.flags, 10, 10, c.base), S_OK);
        const auto q = quads();
        ASSERT_EQ(q.size(), c.colours.size()) << c.text;
        for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].colour, c.colours[i]) << c.text << " glyph " << i;
    }
}

TEST_F(font_text_test, PendingColourIsUsedOnce) {
    font->pending_colour = 0xFF0000FF;
    const std::string text = "A";
    ASSERT_EQ(font->Draw(0, 0, text.data(), text.data() + 1), S_OK);
    ASSERT_EQ(font->Draw(0, 0, text.data(), text.data() + 1), S_OK);
    const auto q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].colour, 0xFF0000FFu);
    EXPECT_EQ(q[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(font->pending_colour, 0u);
}

TEST_F(font_text_test, TagsOffDrawsTheTagAsText) {
    // With tags off the eight characters of the tag are eight glyphs, and a backslash is drawn as
    // well, so the two characters of the escape give two quads; with tags on they give one, the
    // bracket.
    EXPECT_EQ(draw("[FF0000]", D3DFont::draw_tags_off), S_OK);
    EXPECT_EQ(quads().size(), 8u);
    EXPECT_EQ(draw("\\[", D3DFont::draw_tags_off), S_OK);
    EXPECT_EQ(quads().size(), 2u);
    EXPECT_EQ(draw("\\["), S_OK);
    EXPECT_EQ(quads().size(), 1u);
    EXPECT_EQ(draw("[FF0000]A", D3DFont::draw_keep_colour), S_OK);
    EXPECT_EQ(quads().size(), 1u);
}

TEST_F(font_text_test, TransformTagsTurnAndLowerGlyphs) {
    const std::string text = sjis(u"<45:50>あ<>い");
    ASSERT_EQ(draw(text, D3DFont::draw_transforms, 10, 10), S_OK);
    const auto q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FALSE(q[0].axis_aligned);
    EXPECT_TRUE(q[1].axis_aligned);
    // Turned about its centre, lowered by half the character height (the
    // half-pixel shift of drawn vertices turns with the quad).
    const float centre_y0 = (q[0].top + q[0].bottom) / 2.0f, centre_y1 = (q[1].top + q[1].bottom) / 2.0f;
    // 50 percent of 20 pixels is 10. Half a pixel along both axes, turned by 45 degrees, becomes
    // about 0.71 along one, 0.21 off, which the tolerance of 0.25 lets through.
    EXPECT_NEAR(centre_y0 - centre_y1, 10.0f, 0.25f);
    // Without the flag the tag is text: "<45:50>" and "<>" are nine more glyphs.
    ASSERT_EQ(draw(text, 0), S_OK);
    EXPECT_EQ(quads().size(), 11u);
}

TEST_F(font_text_test, LineBreaksMoveThePenDown) {
    ASSERT_EQ(draw("A\r\nB\nC\rD"), S_OK);
    const auto q = quads();
    ASSERT_EQ(q.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(q[i].left, q[0].left);
        EXPECT_EQ(q[i].top - q[i - 1].top, static_cast<float>(line_height()));
    }
    struct Case {
        std::string text;
        int32_t lines, line_heights;
    };
    // The line count is the number of breaks plus one, while the height counts the lines that hold
    // a character: two breaks in a row give 3 lines but 2 heights, and a lone break gives 2 lines
    // and no height.
    const Case cases[] = {{"A\r\nB", 2, 2}, {"A\nB", 2, 2}, {"A\rB", 2, 2}, {"A\n\nB", 3, 2}, {"", 1, 0}, {"\n", 2, 0}};
    for (const Case& c : cases) {
        int32_t lines = 0;
        EXPECT_EQ(measure(c.text, 0, &lines).second, c.line_heights * line_height()) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST_F(font_text_test, VoicedSignsJoinThePreviousCharacter) {
    const std::string ka = sjis(u"か"), joined = sjis(u"か゛");
    EXPECT_EQ(measure(joined, D3DFont::draw_join_voiced).first, measure(ka).first);
    EXPECT_EQ(measure(joined).first, 2 * measure(ka).first);
    ASSERT_EQ(draw(joined, D3DFont::draw_join_voiced, 10, 10), S_OK);
    const auto q = quads();
    ASSERT_EQ(q.size(), 2u);
    // A quarter of its advance left of the pen after "か".
    EXPECT_FLOAT_EQ(q[1].left - q[0].left, 20.0f * 0.75f);
}

TEST_F(font_text_test, IconTagsNeedATexture) {
    // No default icons: nothing drawn, nothing advanced.
    ASSERT_EQ(draw("{3}A"), S_OK);
    auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(measure("{3}", D3DFont::draw_measure_icons).first, 0);
}

TEST_F(font_text_test, DoubleByteTrailBytesAreNeverTags) {
    // "ソ" is 0x83 0x5C: its trail byte is the backslash.
    const std::string so = sjis(u"ソ");
    ASSERT_EQ(so, "\x83\x5C");
    EXPECT_EQ(measure(so + "A").first, 20 + 10);
    // Were the trail byte read as an escape, the bracket would be text and widen the line. It
    // opens a tag that the text ends inside, so it measures nothing.
    EXPECT_EQ(measure(so + "[").first, 20);
    char out[8];
    EXPECT_STREQ(D3DFont::StripTags(out, so.data(), so.data() + 2, 0), so.c_str());
    ASSERT_EQ(draw(so + "A"), S_OK);
    EXPECT_EQ(quads().size(), 2u);
}

TEST_F(font_text_test, StripTagsKeepsTheText) {
    struct Case {
        std::string in;
        uint32_t flags;
        std::string out;
    };
    // Colour and icon tags go, line breaks stay in the form they had, an escape becomes the
    // character it protects, and an embedded NUL is dropped. A tag in angle brackets is text
    // unless draw_transforms is given. A lone lead byte at the end is kept.
    const Case cases[] = {
        {"[FF0000]A[]B", 0, "AB"},
        {"{3}X", 0, "X"},
        {"\\[x\\\\", 0, "[x\\"},
        {"A\r\nB\rC\nD", 0, "A\r\nB\rC\nD"},
        {std::string("A\0B", 3), 0, "AB"},
        {"<45>A", 0, "<45>A"},
        {"<45>A", D3DFont::draw_transforms, "A"},
        {"[FF]\\", D3DFont::draw_tags_off, "[FF]\\"},
        // Text that ends inside a tag, an escape or a character.
        {"A\\", 0, "A"},
        {"A[12", 0, "A"},
        {"A{", 0, "A"},
        {"A<1:2,", D3DFont::draw_transforms, "A"},
        {"A\x82", 0, "A\x82"},
        // A tag without its closing bracket eats the character after its digits.
        {"[12 X", 0, "X"},
    };
    for (const Case& c : cases) {
        // Stripping does not lengthen a text, so the input's size and a terminator are enough. The
        // filler is not zero, so a terminator that was not written would not be hidden by chance.
        std::vector<char> out(c.in.size() + 1, '\x7F');
        D3DFont::StripTags(out.data(), c.in.data(), c.in.data() + c.in.size(), c.flags);
        EXPECT_EQ(std::string(out.data()), c.out) << c.in;
    }
}

TEST_F(font_text_test, HostileEndingsReadNothingBeyondTheText) {
    // Each text is copied into a buffer of exactly its size (the sanitizer
    // build catches a read past it).
    const std::string texts[] = {"\\", "[", "[FF", "{", "{1", "<", "<-", "<1:", "<1:2,", "\x82", "A\x83"};
    for (const std::string& t : texts) {
        // A vector has no terminator behind its data as a std::string does, so reading the byte at
        // e is already outside the allocation.
        std::vector<char> exact(t.begin(), t.end());
        const char* b = exact.data();
        const char* e = b + exact.size();
        for (uint32_t flags : {0u, D3DFont::draw_transforms, D3DFont::draw_tags_off}) {
            EXPECT_EQ(D3DFont::Draw(font->shared.get(), 0, 0, nullptr, 0, b, e, 1, 1, flags, 0xFFFFFFFF, nullptr,
                                    nullptr, nullptr),
                      S_OK)
                << t;
            int32_t lines = 0;
            D3DFont::MeasureText(font->shared.get(), b, e, flags, &lines, nullptr);
            EXPECT_EQ(lines, 1);
        }
    }
}

TEST_F(font_text_test, GlyphsAreCutAtTheTarget) {
    // 20 pixels of "A" from y = -5: the quad starts at the top with its texture cut to match.
    ASSERT_EQ(draw("A", 0, 10, -5), S_OK);
    // quads() empties the log, and the pointer to the vertices below needs bytes that stay alive.
    auto log_copy = log();
    const auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    // Drawn vertices lie half a pixel up and left of the pixel edge, so the top row of the target
    // is at -0.5.
    EXPECT_FLOAT_EQ(q[0].top, -0.5f);
    const auto* v = reinterpret_cast<const TVertex*>(log_copy.back().vertices.data());
    const RECT a = font->shared->ansi_table['A' - 0x20];
    const float th = static_cast<float>(font->shared->ansi_texture->texture_height);
    // Five rows are above the target, so the texture starts five rows further down in the cell,
    // while its lower end stays where it was.
    EXPECT_FLOAT_EQ(v[0].v, (static_cast<float>(a.top) + 5.0f) / th);
    EXPECT_FLOAT_EQ(v[3].v, static_cast<float>(a.bottom) / th);
    // Starts beyond the target's right or bottom edge draw nothing and succeed.
    EXPECT_EQ(draw("A", 0, 1281, 0), S_OK);
    EXPECT_EQ(draw("A", 0, 0, 721), S_OK);
    EXPECT_TRUE(quads().empty());
}

TEST_F(font_text_test, MeasureMatchesDrawnAdvance) {
    const std::string text = sjis(u"AあBいC");
    ASSERT_EQ(draw(text + "|", 0, 0, 0), S_OK);
    const auto q = quads();
    // Five characters and the bar. Its left edge lies half a pixel before the pen, and adding 0.5
    // undoes that before the cast cuts the fraction: 69.5 gives 70.
    ASSERT_EQ(q.size(), 6u);
    // The bar is drawn where the measured text ends (its cell starts at the pen).
    EXPECT_EQ(static_cast<int32_t>(q.back().left + 0.5f), measure(text).first);
}

TEST_F(font_text_test, OffsetsDrawEveryGlyphInOneBatch) {
    const D3DXVECTOR2 offsets[3] = {{1, 1}, {-1, 0}, {0, 0}};
    const std::string text = "AB";
    ASSERT_EQ(D3DFont::Draw(font->shared.get(), 10, 10, offsets, 3, text.data(), text.data() + 2, 1, 1, 0,
                            0xFFFFFFFF, nullptr, nullptr, nullptr),
              S_OK);
    size_t draws = 0;
    for (const auto& r : log()) {
        if (r.kind != platform::d3d9::draw_record_t::kind_t::draw) continue;
        ++draws;
        EXPECT_EQ(r.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(r.primitive_count, 6u);
    }
    // One draw for each of the two glyphs, where one for each copy would make six.
    EXPECT_EQ(draws, 2u);
}

// What a text leaves bound on the device.
struct bindings_t {
    IDirect3DBaseTexture9* texture = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexBuffer9* stream = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    bool operator==(const bindings_t&) const = default;
};

bindings_t bindings(IDirect3DDevice9* d) {
    bindings_t b;
    UINT offset = 0, stride = 0;
    EXPECT_EQ(d->GetTexture(0, &b.texture), D3D_OK);
    EXPECT_EQ(d->GetFVF(&b.fvf), D3D_OK);
    EXPECT_EQ(d->GetStreamSource(0, &b.stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(d->GetIndices(&b.indices), D3D_OK);
    // Only compared: the device's own references keep them.
    if (b.texture) b.texture->Release();
    if (b.stream) b.stream->Release();
    if (b.indices) b.indices->Release();
    return b;
}

TEST_F(font_text_test, AnUnreadDeviceGetsNoGlyphQuadsButIsLeftAsADrawnTextLeavesIt) {
    // Each text is drawn twice from the same scrambled bindings, first with recording on and then
    // with it off. The second run may skip the glyph quads, but the bindings, the whole device
    // state, the colour handed back and the used-up pending colour must come out as in the first.
    IDirect3DDevice9* d = device();
    auto& backend = static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(d));
    struct recording_t {
        // Runs on an early return by a failed assertion too; recording left off would empty the
        // logs of later tests.
        ~recording_t() { platform::testing::record_null_draws(true); }
    } restore;
    // Bindings no text makes, so that a text that leaves one alone shows.
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* index_buffer = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &index_buffer, nullptr), D3D_OK);
    auto icons = std::make_shared<D3DFont_UserIcon>();
    D3DTexture* icon_copy = nullptr;
    ASSERT_EQ(CreateGlyphTextures(&icons->texture, &icon_copy, 32, 32, true), S_OK);
    if (icon_copy) icon_copy->Release();
    icons->columns = icons->rows = 2;
    // Called before both runs: without the second call the unread run would start with the
    // bindings of the first and match them without setting anything.
    auto scramble = [&] {
        ASSERT_EQ(d->SetTexture(0, icons->texture->texture), D3D_OK);
        ASSERT_EQ(d->SetStreamSource(0, buffer, 0, 12), D3D_OK);
        ASSERT_EQ(d->SetIndices(index_buffer), D3D_OK);
        ASSERT_EQ(d->SetFVF(D3DFVF_XYZ), D3D_OK);
    };
    const D3DXVECTOR2 stamps[3] = {{1, 1}, {-1, 0}, {0, 1}};
    struct Case {
        std::string text;
        const D3DXVECTOR2* offsets;
        UINT count;
        // Counted for one offset; draw_icons_at_offsets draws the icon again at each of the
        // offsets, so three stamps make it 3.
        size_t icon_draws;  // made either way
        bool glyph_draws;   // some glyph drawn when read
    };
    const Case cases[] = {
        {"AB", nullptr, 0, 0, true},
        {"AB", stamps, 3, 0, true},
        {"[FF0000]A" + sjis(u"あい") + "[]B", stamps, 3, 0, true},
        {"A" + sjis(u"う"), nullptr, 0, 0, true},
        {"AB{1}", stamps, 3, 1, true},
        {"{1}", nullptr, 0, 1, false},
        {"A{1}B", nullptr, 0, 1, true},
        {sjis(u"え"), stamps, 3, 0, true},
        {"   ", nullptr, 0, 0, true},
        {"A", nullptr, 0, 0, false},  // drawn wholly past the target's right edge below
    };
    for (const Case& c : cases) {
        // The last case is recognised by its address, so the loop has to bind by reference and
        // that case has to stay last.
        const int32_t x = &c == &cases[std::size(cases) - 1] ? 100000 : 10;
        auto draw_once = [&](bool recorded, D3DCOLOR& current) {
            platform::testing::record_null_draws(recorded);
            font->pending_colour = 0xFF00FF00;
            return D3DFont::Draw(font->shared.get(), x, 10, c.offsets, c.count, c.text.data(),
                                 c.text.data() + c.text.size(), 1.0f, 1.0f, font->draw_flags | D3DFont::draw_icons_at_offsets,
                                 0xFFFFFFFF, &font->pending_colour, &current, &icons);
        };
        D3DCOLOR drawn_colour = 0, unread_colour = 0;
        scramble();
        size_t before = backend.draw_count();
        ASSERT_EQ(draw_once(true, drawn_colour), S_OK) << c.text;
        const size_t drawn = backend.draw_count() - before;
        const bindings_t after_drawn = bindings(d);
        const platform::d3d9::device_state_t drawn_state = platform::d3d9::state_of(d);
        log().clear();

        scramble();
        before = backend.draw_count();
        ASSERT_EQ(draw_once(false, unread_colour), S_OK) << c.text;
        EXPECT_EQ(backend.draw_count() - before, c.icon_draws * (c.offsets ? c.count : 1)) << c.text;
        EXPECT_TRUE(bindings(d) == after_drawn) << c.text;
        EXPECT_TRUE(platform::d3d9::state_of(d) == drawn_state) << "the whole device state: " << c.text;
        EXPECT_EQ(unread_colour, drawn_colour) << c.text;
        EXPECT_EQ(font->pending_colour, 0u) << c.text;
        if (c.glyph_draws) {
            EXPECT_GT(drawn, c.icon_draws) << c.text;
        } else {
            EXPECT_EQ(drawn, c.icon_draws * (c.offsets ? c.count : 1)) << c.text;
        }
    }

    // A glyph first met while nobody reads is still put into the cache.
    const std::string fresh = sjis(u"ぬ");
    // The lead byte is the low one: 0x82 0xCA becomes 0xCA82. The casts keep a signed char from
    // spreading its sign over the upper bits.
    const int32_t code = static_cast<uint8_t>(fresh[0]) | (static_cast<uint8_t>(fresh[1]) << 8);
    auto cached = [&] {
        const D3DFont::SSharedObject& s = *font->shared;
        for (size_t i = 0; i < s.slots.size(); ++i)
            if (s.ages[i] != 0 && s.slots[i].code == code) return true;
        return false;
    };
    ASSERT_FALSE(cached());
    // Recording is still off from the last unread run, here and in the checks below.
    ASSERT_EQ(draw(fresh), S_OK);
    EXPECT_TRUE(cached());

    // Where the quads are gathered or checked, they are drawn.
    size_t before = backend.draw_count();
    {
        DrawnTextArea area;
        ASSERT_EQ(draw("AB"), S_OK);
        EXPECT_FALSE(area.area().left >= area.area().right);
    }
    EXPECT_EQ(backend.draw_count() - before, 2u);
    // It does nothing; being set is enough to have the quads made.
    auto observer = [](const DrawnTextInk&, void*) {};
    const auto previous = font_testing::SetDrawnTextObserver(observer, nullptr);
    before = backend.draw_count();
    ASSERT_EQ(draw("AB"), S_OK);
    EXPECT_EQ(backend.draw_count() - before, 2u);
    (void)font_testing::SetDrawnTextObserver(previous.first, previous.second);
    before = backend.draw_count();
    ASSERT_EQ(draw("AB"), S_OK);
    EXPECT_EQ(backend.draw_count(), before);

    // The device holds references to what is bound, so the bindings are taken away before the test
    // gives up its own.
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    ASSERT_EQ(d->SetIndices(nullptr), D3D_OK);
    ASSERT_EQ(d->SetTexture(0, nullptr), D3D_OK);
    buffer->Release();
    index_buffer->Release();
}

TEST(TextTags, Helpers) {
    EXPECT_EQ(TextIconColour(0x80102030, false), 0x80FFFFFFu);
    EXPECT_EQ(TextIconColour(0x80FF2000, true), 0x807F7F7Fu);  // (255 + 0) / 2
    struct Case {
        const char* text;
        float value;
        size_t used;
    };
    // A sign is used up even when no digit follows, with the value 0, and reading stops at the
    // first character that does not belong to the number or at the end.
    const Case cases[] = {{"45>", 45, 2}, {"-12:", -12, 3}, {"+7", 7, 2}, {">", 0, 0}, {"-", 0, 1}, {"", 0, 0}};
    for (const Case& c : cases) {
        const char* p = c.text;
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(ParseTagNumber(&p, end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.used) << c.text;
        EXPECT_EQ(SkipTagNumber(c.text, end), c.text + c.used) << c.text;
    }
}

}  // namespace
