// Frame data, standard frames and the background blur on the null device.
#include "ui/frame_appearance.h"

#include "ui/bokeh.h"
#include "ui/draw_state.h"

#include "device/texture.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/d3d_app_fixture.h"
#include "platform/d3d9/d3d9_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace dunvel;

// Writes each value low byte first, whatever the host's byte order. Going through uint32_t keeps
// the shifts well defined for negatives: -2 becomes FE FF FF FF.
std::vector<uint8_t> le_values(const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const uint32_t u = uint32_t(v);
        bytes.insert(bytes.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }
    return bytes;
}

TEST(main_frame_data, ReadsSixteenValuesAndRefusesOtherSizes) {
    testsupport::data_folder content;
    std::vector<int32_t> values(16);
    // Values run from -5 up to 40, so negative numbers must survive the reading too.
    for (int i = 0; i < 16; ++i) values[size_t(i)] = i * 3 - 5;
    values[0] = -2;
    content.write("mainFrame", le_values(values));
    menu2::ReloadMainFrameData();
    // The pointer is fetched once and read again after each later reload, so the test also relies
    // on reloading in place: the sixteen values must stay at the same address.
    const int32_t* md = menu2::GetMainFrameData();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(md[i], values[size_t(i)]) << i;

    // One byte either side of the right size, 16 x 4 = 64. The short file loses its last byte and
    // the long one gains a 7.
    for (size_t size : {size_t(63), size_t(65)}) {
        std::vector<uint8_t> bytes = le_values(values);
        bytes.resize(size, 7);
        content.write("mainFrame", bytes);
        (void)content.take_log();
        // The log was emptied just before this call, so the message found next comes from this
        // reload and not from the earlier size.
        menu2::ReloadMainFrameData();
        EXPECT_NE(content.take_log().find("error: mainFrame size error. 64 != " + std::to_string(size)),
                  std::string::npos);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(md[i], 0) << i;
    }
    content.remove("mainFrame");
    menu2::ReloadMainFrameData();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(md[i], 0) << "a missing file leaves zeros";
}

TEST(appearance_param, TransformIsIdentityOnlyAtTheOriginAndScaleOne) {
    menu2::SAppearanceParam p;
    EXPECT_TRUE(p.is_identity());
    // The last two arguments are a width and a height, not a far corner: 1 + 3 gives the right
    // edge 4.
    const RECTF same = menu2::TransformRect(p, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(same.right, 4.0f);
    menu2::SAppearanceParam q(10.0f, 20.0f, 2.0f, 1.0f);
    // Position is scaled first and then moved: left = 10 + 1 x 2 = 12, and right = 10 + (1 + 3) x
    // 2 = 18.
    const RECTF r = menu2::TransformRect(q, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(r.left, 12.0f);
    EXPECT_EQ(r.top, 24.0f);
    EXPECT_EQ(r.right, 18.0f);
    EXPECT_EQ(r.bottom, 32.0f);
    menu2::SAppearanceParam copy(q);
    EXPECT_NE(copy.GetTransform(), q.GetTransform()) << "a copy keeps no pointer into the original";
}

TEST(appearance_param, QuadAlphaClampsAndRounds) {
    struct Case {
        float alpha;
        D3DCOLOR colour;
    };
    const Case cases[] = {{-1.0f, 0x00FFFFFF}, {0.0f, 0x00FFFFFF}, {0.5f, 0x80FFFFFF},
                          {0.999f, 0xFFFFFFFF}, {1.0f, 0xFFFFFFFF}, {7.0f, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        TVertex v[2]{};
        menu2::SetQuadAlpha(v, 2, c.alpha);
        EXPECT_EQ(v[1].diffuse, c.colour) << c.alpha;
    }
}

// A manager's device on the null backend, with its draw log.
class app_device_test : public testing_support::d3d_app_test {
protected:
    // The base set-up must run first, as it provides the device. The cast gives null for any other
    // backend, and the assertion then keeps the test body from running with a null log.
    void SetUp() override {
        d3d_app_test::SetUp();
        device = d3d_app_test::device();
        backend = dynamic_cast<platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device));
        ASSERT_NE(backend, nullptr);
    }
    // Returns a copy, for comparing the state before and after a draw. now() returns a reference,
    // which follows the device and so cannot serve as a "before".
    platform::d3d9::device_state_t dump() const { return platform::d3d9::state_of(device); }
    const platform::d3d9::device_state_t& now() const { return platform::d3d9::state_of(device); }
    DWORD render(D3DRENDERSTATETYPE state) const { return now().render[state]; }

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
};

class frames : public app_device_test {
protected:
    void SetUp() override {
        app_device_test::SetUp();
        menu2::ResetFrameImages();
        menu2::ReloadMainFrameData();  // no data folder: zeros
    }
    // The images are reset before the base fixture is torn down, the reverse of the order in
    // SetUp.
    void TearDown() override {
        menu2::ResetFrameImages();
        app_device_test::TearDown();
    }
    // The new texture passes straight to a texture_ptr whose releaser gives it up, so callers need
    // no clean-up. If creation fails the test is marked failed but goes on.
    static menu2::texture_ptr image(UINT w, UINT h) {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateEmpty(w, h, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        return menu2::texture_ptr(t, menu2::texture_releaser_t{});
    }
};

TEST_F(frames, CornerImageGivesTheInsetsAndTheBodyStart) {
    menu2::CStandardFrameAppearance f(100.0f, 60.0f);
    // Set explicitly because the expected numbers below are in unscaled pixels.
    f.SetScale(1.0f);
    f.corners.texture = image(32, 32);
    f.body.texture = image(16, 16);
    // Half of the 32-pixel corner image is 16. The left and top insets are one less, 15, while the
    // right and bottom take the full 16; together they make the 31 added to the body's width
    // below.
    const auto in = f.GetBodyInsets();
    EXPECT_EQ(in.left, 15.0f);
    EXPECT_EQ(in.top, 15.0f);
    EXPECT_EQ(in.right, 16.0f);
    EXPECT_EQ(in.bottom, 16.0f);
    f.Update();
    ASSERT_EQ(f.body.count, 1u);
    // The left inset puts the edge at -15, which snaps toward zero to -14; the half-pixel shift
    // then gives -14.5.
    EXPECT_EQ(f.body.positions[0].x, -14.5f);
    EXPECT_EQ(f.body.positions[0].y, -14.5f);
    // The body is 100 + 31 wide and its image repeats every 16 pixels.
    EXPECT_EQ(f.body.positions[2].x, -14.0f + 131.0f - 0.5f);
    EXPECT_EQ(f.body.vertices[2].u, 131.0f / 16.0f);
    ASSERT_EQ(f.corners.count, 4u);
    // Corners are the image's 16 x 16 quarters around the inner rectangle's
    // corners; -16 snaps toward zero to -15.
    EXPECT_EQ(f.corners.positions[0].x, -15.5f);
    // The snapped left edge -15 plus the 16-pixel quarter is 1, less half a pixel.
    EXPECT_EQ(f.corners.positions[2].x, 0.5f);
    EXPECT_EQ(f.corners.vertices[2].u, 0.5f);
    // Each corner takes four vertices, so index 12 opens the fourth quad. Its image quarter starts
    // at u = 0.5, and v reaches 1 at the bottom.
    EXPECT_EQ(f.corners.positions[12].x, 99.5f) << "bottom-right starts at the inner right edge";
    EXPECT_EQ(f.corners.vertices[12].u, 0.5f);
    EXPECT_EQ(f.corners.vertices[14].v, 1.0f);
}

TEST_F(frames, NegativeCoordinatesSnapTowardZero) {
    menu2::CStandardFrameAppearance f(40.0f, 30.0f);
    f.SetScale(1.0f);
    f.border_width = 8;
    f.sides.texture = image(16, 16);
    f.Update();
    ASSERT_EQ(f.sides.count, 2u);
    // The 8-pixel border starts at -8, snaps to -7 and loses half a pixel. The right side starts
    // at 40 - 0.5 and takes the right half of the image.
    EXPECT_EQ(f.sides.positions[0].x, -7.5f);
    EXPECT_EQ(f.sides.positions[1].x, 0.5f);
    EXPECT_EQ(f.sides.positions[0].y, 0.5f) << "the edge starts one pixel below the top";
    EXPECT_EQ(f.sides.positions[4].x, 39.5f);
    EXPECT_EQ(f.sides.vertices[4].u, 0.5f);
}

TEST_F(frames, ZeroWidthSkipsTopAndBottomAndMissingImagesDrawNothing) {
    menu2::CStandardFrameAppearance f(0.0f, 30.0f);
    // This piece has an image, so its zero count comes from the zero width; the body's zero count
    // comes from having no image.
    f.top_bottom.texture = image(16, 16);
    f.Update();
    EXPECT_EQ(f.top_bottom.count, 0u);
    EXPECT_EQ(f.body.count, 0u);
    menu2::SAppearanceParam p;
    const size_t before = backend->log.size();
    f.Draw(p);
    EXPECT_EQ(backend->log.size(), before);
}

TEST_F(frames, SettersDirtyOnlyOnChange) {
    menu2::CStandardFrameAppearance f(10.0f, 10.0f);
    menu2::SAppearanceParam p;
    // The first draw leaves the frame clean, which the checks on the setters need as their
    // starting point.
    menu2::DrawAppearance(f, p);
    EXPECT_FALSE(f.dirty);
    f.SetScale(f.scale);
    f.SetAlpha(1.0f);
    f.SetSize(10.0f, 10.0f);
    EXPECT_FALSE(f.dirty) << "the same values leave the frame clean";
    f.SetScale(1.5f);
    EXPECT_TRUE(f.dirty);
    // Repeating a value must not clear the flag either, or the change still waiting to be built
    // would be lost.
    f.SetScale(1.5f);
    EXPECT_TRUE(f.dirty) << "a dirty frame stays dirty";
}

TEST_F(frames, DrawIssuesOneIndexedCallPerPieceAndRestoresAddressing) {
    menu2::CStandardFrameAppearance f(64.0f, 32.0f);
    f.SetScale(1.0f);
    f.body.texture = image(16, 16);
    f.sides.texture = image(16, 16);
    f.top_bottom.texture = image(16, 16);
    f.corners.texture = image(16, 16);
    const auto before = dump();
    const size_t start = backend->log.size();
    menu2::SAppearanceParam p(100.0f, 50.0f, 1.0f, 0.5f);
    menu2::DrawAppearance(f, p);
    ASSERT_EQ(backend->log.size() - start, 4u);
    // The body goes first as one quad of two triangles; the corners come last, four quads making
    // eight.
    EXPECT_EQ(backend->log[start].primitive_count, 2u);
    EXPECT_EQ(backend->log[start + 3].primitive_count, 8u);
    TVertex v;
    // The log keeps raw vertex bytes, so the vertex is copied out instead of read through a cast
    // pointer.
    std::memcpy(&v, backend->log[start].vertices.data(), sizeof v);
    EXPECT_EQ(v.diffuse, 0x80FFFFFFu);
    // The body's left inset is 8 - 1 = 7; s(-7) snaps toward zero to -6.
    EXPECT_EQ(v.x, 100.0f - 6.0f - 0.5f);
    EXPECT_EQ(now().sampler[0][D3DSAMP_ADDRESSU], before.sampler[0][D3DSAMP_ADDRESSU]);
}

TEST(chrome_placement, ZeroOffsetsCentreTheArrowsAndBadScalesCountAsOne) {
    const int32_t zeros[16] = {};
    menu2::chrome_layout_t l;
    l.px = 100.0f, l.py = 50.0f, l.vw = 201.0f, l.vh = 81.0f, l.aw = 201.0f, l.ah = 81.0f;
    const auto up = menu2::PlaceChromePiece(menu2::chrome_piece_t::up_arrow, l, zeros, {0, 0}, 12.0f, 8.0f);
    // 100 + 201 / 2 = 200.5 is expected as 200, and half the arrow's height comes off y: 50 - 4 =
    // 46. The left arrow swaps the axes: x = 100 - 12 / 2 = 94.
    EXPECT_EQ(up.x, 200.0f);
    EXPECT_EQ(up.y, 46.0f);
    const auto left = menu2::PlaceChromePiece(menu2::chrome_piece_t::left_arrow, l, zeros, {0, 0}, 12.0f, 8.0f);
    EXPECT_EQ(left.y, 90.0f);
    EXPECT_EQ(left.x, 94.0f);
    int32_t m[16] = {};
    m[6] = 4, m[7] = 2;
    l.tv = 10.0f;
    // NaN is listed apart from zero and negatives because every ordered comparison with it is
    // false: a plain "scale <= 0" check would let it through.
    for (float bad : {0.0f, -2.0f, std::nanf("")}) {
        l.scale = bad;
        const auto bar = menu2::PlaceChromePiece(menu2::chrome_piece_t::vertical_bar, l, m, {0, 0});
        EXPECT_EQ(bar.x, 316.0f) << bad;  // round(201 + 10 + 4 + 100 + 0.5)
        EXPECT_EQ(bar.y, 57.0f) << bad;   // 0 + 5 + 2 + 50
    }
    l.mirror_vertical = true;
    // The loop left NaN here. Mirrored, the bar's width and offset count to the left of the view:
    // 100 - 10 - 4 + 0.5 = 86.5, which rounds to 87.
    l.scale = 1.0f;
    EXPECT_EQ(menu2::PlaceChromePiece(menu2::chrome_piece_t::vertical_bar, l, m, {0, 0}).x, 87.0f);
}

// Converting an out-of-range or NaN double straight to int is undefined in C++, so the limits and
// zero are pinned here. In range, the fraction is dropped toward zero: -7.9 gives -7, not -8.
TEST(chrome_placement, ExtremeValuesSaturate) {
    EXPECT_EQ(menu2::saturate_int(1e30), INT32_MAX);
    EXPECT_EQ(menu2::saturate_int(-1e30), INT32_MIN);
    EXPECT_EQ(menu2::saturate_int(std::nan("")), 0);
    EXPECT_EQ(menu2::saturate_int(-7.9), -7);
}

// ---------------------------------------------------------------- blur

class blur : public app_device_test {
protected:
    // The effect is let go before the base fixture is torn down.
    void TearDown() override {
        holder.reset();
        app_device_test::TearDown();
    }
    // The tap-0 quad's top-left corner of the last draw.
    TVertex first_vertex() {
        // Needs at least one logged record, so call it only after a draw has succeeded.
        TVertex v;
        std::memcpy(&v, backend->log.back().vertices.data(), sizeof v);
        return v;
    }
    // Counts draw records alone, since the log can hold other kinds that would upset a
    // before-and-after comparison.
    size_t draws() const {
        size_t n = 0;
        for (const auto& r : backend->log) n += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
        return n;
    }
    std::shared_ptr<menu2::CVirtual> holder;
};

TEST_F(blur, ClampedToTheScreenWithAScissorMargin) {
    // The left edge is clamped from -100 to 0 and has no room for the margin. The top has room, so
    // the 4-pixel margin moves it from 10 to 6.
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{-100, 10, 200, 110}, 1.0f));
    ASSERT_EQ(backend->log.back().primitive_count, 18u);
    const TVertex v = first_vertex();
    EXPECT_EQ(v.x, -0.5f) << "clamped, the margin cannot leave the screen";
    EXPECT_EQ(v.y, 10.0f - 4.0f - 0.5f);
    EXPECT_EQ(v.diffuse, 0xFFB2B2B2u);
    auto* effect = dynamic_cast<menu2::bokeh_t*>(holder.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->shared->texture->texture_width, 512u);
    EXPECT_EQ(render(D3DRS_SCISSORTESTENABLE), DWORD(FALSE)) << "states come back";
}

TEST_F(blur, OffScreenOrEmptyDrawsNothing) {
    const size_t before = draws();
    // The first region lies wholly to the right of the screen; the second is on it but one pixel
    // wide, which already counts as empty.
    EXPECT_FALSE(menu2::DrawBokeh(holder, RECT{1300, 10, 1400, 110}, 1.0f));
    EXPECT_FALSE(menu2::DrawBokeh(holder, RECT{10, 10, 11, 110}, 1.0f));
    EXPECT_EQ(draws(), before);
}

TEST_F(blur, WithoutScissorTheSourceShrinksByFourScaledPixels) {
    // Pretends the device cannot scissor, and is undone at the end. The quad then starts 4 pixels
    // inside the region, at 104, where the scissored path starts 4 outside.
    platform::testing::d3d9_clear_scissor_cap(device, true);
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{100, 100, 300, 200}, 0.5f));
    const TVertex v = first_vertex();
    EXPECT_EQ(v.x, 104.0f - 0.5f);
    EXPECT_EQ(v.y, 104.0f - 0.5f);
    // Unlike SetQuadAlpha, which rounds 127.5 up to 0x80, the blur cuts it to 0x7F.
    EXPECT_EQ(v.diffuse >> 24, 0x7Fu) << "alpha = trunc(255 x 0.5)";
    platform::testing::d3d9_clear_scissor_cap(device, false);
}

TEST_F(blur, RemadeAfterAResetAndGrownForLargerRegions) {
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{0, 0, 200, 200}, 1.0f));
    auto* effect = dynamic_cast<menu2::bokeh_t*>(holder.get());
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{0, 0, 300, 300}, 1.0f));
    // The target is kept at half the region's size: 300 / 2 = 150. The same effect object grows,
    // so the pointer taken above still serves.
    EXPECT_EQ(effect->shared->needed_width, 150);
    ASSERT_EQ(app().Reset(nullptr), D3D_OK) << "a forced device reset";
    EXPECT_EQ(effect->shared->texture, nullptr) << "the render target is dropped before the reset";
    EXPECT_TRUE(effect->shared->needs_recreate);
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{0, 0, 200, 200}, 1.0f));
    ASSERT_NE(effect->shared->texture, nullptr);
    EXPECT_FALSE(effect->shared->needs_recreate);
    // 200 / 2 = 100: the earlier need of 150 is forgotten with the lost texture.
    EXPECT_EQ(effect->shared->needed_width, 100) << "made again for the region drawn now";
    std::shared_ptr<menu2::CVirtual> other;
    // A second, empty holder gets its own effect but the same shared target. Half of 1280 is 640,
    // more than 512, so the texture has to grow for both.
    ASSERT_TRUE(menu2::DrawBokeh(other, RECT{0, 0, 1280, 720}, 1.0f));
    EXPECT_EQ(dynamic_cast<menu2::bokeh_t*>(other.get())->shared, effect->shared) << "one render target";
    EXPECT_EQ(effect->shared->texture->texture_width, 1024u) << "doubled from 512 to hold 640";
}

TEST_F(blur, ZeroAlphaMakesEveryTapTransparent) {
    ASSERT_TRUE(menu2::DrawBokeh(holder, RECT{10, 10, 100, 100}, 0.0f));
    const auto& bytes = backend->log.back().vertices;
    // 18 triangles of three vertices make 54. With zero alpha the call still succeeds and draws,
    // so transparency has to show in each vertex.
    for (size_t i = 0; i < 54; ++i) {
        TVertex v;
        std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
        EXPECT_EQ(v.diffuse >> 24, 0u) << i;
    }
}

}  // namespace
