// Title drawing on the null backend's recording device: the easing table,
// what tracks make of an item, and which quads the title draws in what order.
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/texture.h"
#include "system/title_draw.h"
#include "title_fixture.h"

#include <cmath>
#include <cstring>

namespace title_draw_test {

using platform::d3d9::draw_record_t;

// Runs each easing code at four inputs. The 2e-6 tolerance covers the seven-digit literals and
// float rounding, while the negative-input check below is exact, because a root of a negative
// number would otherwise come out as NaN.
TEST(TitleEase, TableAtFourPoints) {
    struct Case {
        int code;
        float at[4];  // x = 0, 0.25, 0.5, 1
    };
    // Codes 0, 8 and 19 stay at 1. The other codes up to 11 climb from 0 to 1, and the rest peak
    // at x = 0.5 and are back at 0 by x = 1. Many values fit powers of x: at 0.25, code 9 gives
    // 0.25 squared = 0.0625 and code 4 its square root, 0.5. The there-and-back codes double x on
    // the way up, so code 20 at 0.25 gives 0.5 squared = 0.25.
    const Case cases[] = {
        {0, {1, 1, 1, 1}},
        {1, {0, 0.25f, 0.5f, 1}},
        {2, {0, 0.3826834f, 0.7071068f, 1}},
        {3, {0, 0.1464466f, 0.5f, 1}},
        {4, {0, 0.5f, 0.7071068f, 1}},
        {5, {0, 0.7071068f, 0.8408964f, 1}},
        {6, {0, 0.8408964f, 0.917004f, 1}},
        {7, {0, 0.917004f, 0.9576033f, 1}},
        {8, {1, 1, 1, 1}},
        {9, {0, 0.0625f, 0.25f, 1}},
        {10, {0, 0.015625f, 0.125f, 1}},
        {11, {0, 0.00390625f, 0.0625f, 1}},
        {12, {0, 0.5f, 1, 0}},
        {13, {0, 0.7071068f, 1, 0}},
        {14, {0, 0.5f, 1, 0}},
        {15, {0, 0.7071068f, 1, 0}},
        {16, {0, 0.8408964f, 1, 0}},
        {17, {0, 0.917004f, 1, 0}},
        {18, {0, 0.9576033f, 1, 0}},
        {19, {1, 1, 1, 1}},
        {20, {0, 0.25f, 1, 0}},
        {21, {0, 0.125f, 1, 0}},
        {22, {0, 0.0625f, 1, 0}},
    };
    const float xs[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(title_ease(c.code, xs[i]), c.at[i], 2e-6f) << c.code << " at " << xs[i];
    // The root curves hold a negative input at 0.
    for (int code : {4, 5, 6, 7, 15, 16, 17, 18}) EXPECT_EQ(title_ease(code, -0.5f), 0.0f) << code;
}

// Builds a track in one expression. By default it runs forwards and takes part through state mask
// bit 0. The copy loop has no bounds check, so a caller must not pass more values than
// title_track_t::values holds.
title_track_t track(int kind, int easing, float delay, float duration, float elapsed, std::initializer_list<float> values,
                    int reverse = 0, uint32_t mask = 1) {
    title_track_t t;
    t.kind = kind;
    t.easing = easing;
    t.delay = delay;
    t.duration = duration;
    t.elapsed = elapsed;
    t.reverse = reverse;
    t.state_mask = mask;
    int i = 0;
    for (float v : values) t.values[i++] = v;
    return t;
}

TEST(TitlePose, TracksShapeTheItem) {
    title_item_t item;
    // A reversed colour track to alpha 0 fades the item in.
    for (auto [elapsed, alpha] : {std::pair{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}}) {
        // The fourth value is the alpha target. Played forwards the track would go from 1 to 0;
        // reversed it goes from 0 to 1, so at 0.25 of 0.5 s the alpha is halfway, 0.5.
        item.tracks = {track(4, 1, 0.0f, 0.5f, elapsed, {1, 1, 1, 0}, 1)};
        EXPECT_FLOAT_EQ(title_item_pose(item, 0).a, alpha) << elapsed;
    }
    // Eased value x value 1 = -1 turn leaves the item unrotated; half a turn is pi.
    item.tracks = {track(3, 0, 0.0f, 1.0f, 0.5f, {-1})};
    // Easing code 0 gives 1 at every x, so the elapsed time plays no part here. The comparison is
    // exact: a whole turn must come out as 0, not as 2 pi.
    EXPECT_EQ(title_item_pose(item, 0).angle, 0.0f);
    item.tracks = {track(3, 0, 0.0f, 1.0f, 0.5f, {-0.5f})};
    EXPECT_FLOAT_EQ(title_item_pose(item, 0).angle, 3.14159265f);
    // A 2 s move track runs its whole way over its 2 s, after its delay.
    for (auto [elapsed, x] : {std::pair{0.5f, 0.0f}, {1.5f, 50.0f}, {2.5f, 100.0f}}) {
        // The elapsed time includes the delay. At 1.5 s, taking off 0.5 s leaves 1 s of the 2 s,
        // so the linear easing gives half of 100, which is 50.
        item.tracks = {track(1, 1, 0.5f, 2.0f, elapsed, {100, -40})};
        EXPECT_FLOAT_EQ(title_item_pose(item, 0).move_x, x) << elapsed;
    }
    // Of a run of one kind only the first taking part counts; a later run overwrites it.
    item.tracks = {track(2, 0, 0, 1, 0, {2, 2}), track(2, 0, 0, 1, 0, {3, 3}), track(1, 0, 0, 1, 0, {5, 5}),
                   track(2, 0, 0, 1, 0, {4, 4})};
    // The move track splits the scale tracks into two runs. The first run gives 2 and ignores 3,
    // then the second overwrites it with 4. Without the last track the answer falls back to 2.
    EXPECT_EQ(title_item_pose(item, 0).scale_x, 4.0f);
    item.tracks.pop_back();
    EXPECT_EQ(title_item_pose(item, 0).scale_x, 2.0f);
    // The state mask: bit 0 for normal and hovered, bit 1 for pressed; a finished track is out.
    item.tracks = {track(1, 0, 0, 1, 0, {7, 0}, 0, 2)};
    // Mask 2 has only bit 1 set, so the hovered state, which tests bit 0, gets no movement.
    EXPECT_EQ(title_item_pose(item, 1).move_x, 0.0f);
    EXPECT_EQ(title_item_pose(item, 2).move_x, 7.0f);
    // A duration of 0 is how a finished track is marked. It then adds nothing, not even its end
    // value.
    item.tracks[0].duration = 0.0f;
    EXPECT_EQ(title_item_pose(item, 2).move_x, 0.0f);
}

// Adds items with real textures to the title on the recording device. The fixture keeps its own
// reference to each texture, so the textures can be released here however the items come and go.
class TitleDrawTest : public title_fixture::TitleDeviceTest {
protected:
    void SetUp() override {
        TitleDeviceTest::SetUp();
        InitTitle();
    }
    // The title's state goes first, then the fixture's own references, and the base class takes
    // down D3DApp last, so no texture is released after it.
    void TearDown() override {
        ResetTitleState();
        for (D3DTexture* t : textures) t->Release();
        TitleDeviceTest::TearDown();
    }

    // Returns a fresh 64 x 32 texture holding two references, one for the textures list and one
    // for the item. Since no two images share a texture, comparing pointers is enough to tell
    // which image was drawn.
    D3DTexture* texture() {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateEmpty(64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        textures.push_back(t);
        t->AddRef();  // the item releases its own
        return t;
    }
    // An item at (x, 100) of 40 x 20 with images for the given states.
    title_item_t& add(LONG x, std::initializer_list<int> states, int layer = 0, int style = 0) {
        auto item = std::make_unique<title_item_t>();
        for (int s : states) {
            item->textures[s] = texture();
            // Each state reads its own strip of 32 x 8 texels; state 1 starts at row 8.
            item->source[s] = RECT{0, 8 * s, 32, 8 * s + 8};
        }
        item->screen = RECT{x, 100, x + 40, 120};
        item->layer = layer;
        item->style = style;
        item->click_id = 1;
        TitleManager()->items.push_back(std::move(item));
        // The manager owns the item through a pointer, so this reference stays good when a later
        // add makes the vector grow.
        return *TitleManager()->items.back();
    }
    // Copies only the draw records, in the order they were made. The log keeps growing across
    // draws, so a test that draws twice must clear it in between.
    std::vector<draw_record_t> draws() {
        std::vector<draw_record_t> out;
        for (const draw_record_t& r : backend->log)
            if (r.kind == draw_record_t::kind_t::draw) out.push_back(r);
        return out;
    }
    // Copies the vertex out of the raw bytes, which avoids reading them through a wrongly typed or
    // misaligned pointer. The index is not checked against the record's size.
    static TVertex vertex(const draw_record_t& r, int i) {
        TVertex v;
        std::memcpy(&v, r.vertices.data() + i * sizeof(TVertex), sizeof v);
        return v;
    }
    // Reads the device's state as it stands now, not the state stored with a draw, to show what
    // the title leaves behind for later drawing.
    DWORD now_destblend() const { return platform::d3d9::state_of(device).render[D3DRS_DESTBLEND]; }
    IDirect3DBaseTexture9* of(int item, int state) {
        D3DTexture* t = TitleManager()->items[size_t(item)]->textures[state];
        return t ? t->texture : nullptr;
    }

    std::vector<D3DTexture*> textures;
};

TEST_F(TitleDrawTest, AHoveredItemWithoutHoverImageStaysInItsLayerUnlit) {
    add(0, {0}, 5);
    add(100, {0}, 2);
    title_manager_t& m = *TitleManager();
    m.hovered = 0;
    // The pulse follows |cos 3t|, so at 0.1 s it would give an alpha of about 243. The full 0xFF
    // expected below shows that the item does not pulse without a hover image.
    m.hover_time = 0.1;
    m.draw();
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].state->textures[0], of(1, 0));  // layer 2 before layer 5
    EXPECT_EQ(d[1].state->textures[0], of(0, 0));
    EXPECT_EQ(vertex(d[1], 0).diffuse, 0xFFFFFFFFu);
}

TEST_F(TitleDrawTest, TheHoveredItemPulsesAboveEveryLayerAndGlows) {
    add(0, {0, 1}, 0, 2);
    add(100, {0}, 15);
    title_manager_t& m = *TitleManager();
    m.hovered = 0;
    m.hover_time = 0.5;  // |cos 1.5| x 255 = 18
    m.draw();
    const auto d = draws();
    // Three draws and no more: the hover image takes the place of the normal one instead of being
    // laid over it. The layer 15 item comes first although the hovered item is in layer 0.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].state->textures[0], of(1, 0));
    EXPECT_EQ(d[1].state->textures[0], of(0, 1));
    EXPECT_EQ(d[2].state->textures[0], nullptr);  // the glow: additive, blue
    EXPECT_EQ(d[2].state->render[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    // The alpha 0x12 is the 18 worked out above, so the glow fades in step with the pulse.
    EXPECT_EQ(vertex(d[2], 0).diffuse, 0x1200009Fu);
    // The additive blend must be undone after the glow, or whatever is drawn next would be added
    // to the screen too.
    EXPECT_EQ(now_destblend(), DWORD(D3DBLEND_INVSRCALPHA));
}

TEST_F(TitleDrawTest, APressedDrawFallsBackToHoverThenNormal) {
    add(0, {0, 1});
    add(100, {0});
    title_manager_t& m = *TitleManager();
    m.decided = 0;
    (void)DrawTitleItem(*m.items[0], 0.0, 2, 255);
    (void)DrawTitleItem(*m.items[1], 0.0, 2, 255);
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    // The first item has a hover image and uses it. The second has only the normal one, and each
    // item still makes just one draw.
    EXPECT_EQ(d[0].state->textures[0], of(0, 1));
    EXPECT_EQ(d[1].state->textures[0], of(1, 0));
}

TEST_F(TitleDrawTest, ScaleOneSamplesByPointOnIntegerEdges) {
    add(10, {0});
    TitleManager()->draw();
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state->sampler[0][D3DSAMP_MINFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(d[0].state->sampler[0][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_POINT));
    // vertex() steps through the bytes by sizeof(TVertex), so the corner checks below rely on the
    // stride agreeing with it.
    EXPECT_EQ(d[0].stride, 28u);
    EXPECT_EQ(d[0].type, D3DPT_TRIANGLESTRIP);
    // In strip order: top left, top right, bottom left, bottom right. Direct3D 9 has pixel centres
    // at whole coordinates, so edges move back by half a pixel: 10 becomes 9.5 and 10 + 40 becomes
    // 49.5. The source is 32 of 64 texels wide and 8 of 32 high, hence 0.5 and 0.25.
    const float corners[4][4] = {{9.5f, 99.5f, 0, 0}, {49.5f, 99.5f, 0.5f, 0}, {9.5f, 119.5f, 0, 0.25f},
                                 {49.5f, 119.5f, 0.5f, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        const TVertex v = vertex(d[0], i);
        EXPECT_EQ(v.x, corners[i][0]);
        EXPECT_EQ(v.y, corners[i][1]);
        EXPECT_EQ(v.u, corners[i][2]);
        EXPECT_EQ(v.v, corners[i][3]);
    }
    // Another scale: linear sampling, right and bottom widened by half a pixel.
    backend->log.clear();
    // The corners stay in unscaled coordinates: the right edge goes from 49.5 to 50, not to 1.5
    // times that. The base fixture puts the old application state back afterwards.
    dunvel::startup::AppState().content_scale = 1.5;
    TitleManager()->draw();
    d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state->sampler[0][D3DSAMP_MINFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(vertex(d[0], 3).x, 50.0f);
    EXPECT_EQ(vertex(d[0], 3).y, 120.0f);
}

TEST_F(TitleDrawTest, AShadowIsMultipliedInAndDimmingHalvesTheNormalLook) {
    add(0, {0}, 0, 1 | 4);
    TitleManager()->draw();
    const auto d = draws();
    // The shadow's two strips come before the image.
    ASSERT_EQ(d.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        // Source factor zero with destination factor source colour multiplies what is already
        // there: 0x9F is 159, so the background keeps 159 / 255, about 62 %, of its brightness.
        EXPECT_EQ(d[size_t(i)].state->render[D3DRS_SRCBLEND], DWORD(D3DBLEND_ZERO));
        EXPECT_EQ(d[size_t(i)].state->render[D3DRS_DESTBLEND], DWORD(D3DBLEND_SRCCOLOR));
        EXPECT_EQ(vertex(d[size_t(i)], 0).diffuse, 0xFF9F9F9Fu);
    }
    // The strip begins at the item's right edge, 40 - 0.5, and 6 pixels below its top, 100 + 6 -
    // 0.5, which sets the shadow off down and to the right.
    EXPECT_EQ(vertex(d[0], 0).x, 39.5f);   // right edge, 6 pixels wide
    EXPECT_EQ(vertex(d[0], 0).y, 105.5f);
    EXPECT_EQ(vertex(d[1], 3).y, 125.5f);  // under the bottom edge
    EXPECT_EQ(d[2].state->render[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
    // 0x80 is about half of 0xFF, and the alpha stays full, so dimming darkens the item without
    // making it transparent.
    EXPECT_EQ(vertex(d[2], 0).diffuse, 0xFF808080u);
}

}  // namespace title_draw_test
