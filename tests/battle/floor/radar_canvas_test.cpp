// The radar's textures on a device of the null backend: the painted radar,
// the open-map mask after a repaint and after SetSeen, the placement of a
// DrawRadar and the rebuild after a lost device.
#include "battle/floor/radar_canvas.h"

#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "support/ascii_map.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace radar_canvas_test {

using ROGUE::CRogueMap;
using ROGUE::radar_canvas_t;

// A4R4G4B4 texels, worked out by hand from the colours.
constexpr uint16_t kNone = 0x0000, kGrey = 0xF666, kWhite = 0xFFFF, kBlue = 0xF44F, kDark = 0xF000;

// Two open patches: (1..2, 1..2) and (3..4, 2..3). The wall at (5, 0) has no
// open neighbour; the wall at (3, 0) touches the floor only at its down-left corner.
const testsupport::ascii_rows kRows = {
    "######",
    "#..###",
    "#..0.#",
    "###00#",
    "######",
};

// Gives each test a map filled from kRows and a canvas that paints real textures on the null
// device. The tests compare three things: the grid's flags, the canvas's CPU texels and the bytes
// in its textures.
class RadarCanvas : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        map = std::make_unique<CRogueMap>();
        testsupport::fill_ascii_map(*map, kRows);
    }
    void TearDown() override {
        // The canvas owned by the map holds textures of the device, so the map has to go before
        // the base class takes the device down.
        map.reset();
        d3d_app_test::TearDown();
    }

    // The cast relies on the factory hook below, which makes the map create its canvas through
    // make_radar_canvas.
    radar_canvas_t& canvas() { return *static_cast<radar_canvas_t*>(map->canvas()); }
    // Takes texel coordinates, not cells: at width 48, (7, 1) is texel 7 + 48 = 55.
    uint16_t radar_at(int x, int y) { return canvas().radar_texels()[static_cast<size_t>(x + y * canvas().width())]; }
    uint16_t mask_at(int x, int y) { return canvas().mask_texels()[static_cast<size_t>(x + y * canvas().width())]; }
    // Every texel of cell (cx, cy) of the mask equals v.
    ::testing::AssertionResult mask_cell_is(int cx, int cy, uint16_t v) {
        // A cell covers a square of s by s texels. With s = 8, cell (2, 1) is x 16 to 23 and y 8
        // to 15.
        const int s = map->radar_cell_size();
        for (int y = cy * s; y < (cy + 1) * s; ++y)
            for (int x = cx * s; x < (cx + 1) * s; ++x)
                if (mask_at(x, y) != v)
                    return ::testing::AssertionFailure() << "cell " << cx << "," << cy << " texel " << x << "," << y
                                                         << " is " << std::hex << mask_at(x, y);
        return ::testing::AssertionSuccess();
    }
    // Replaces the cell's flags and repaints nothing; the mask shows the change after
    // RedrawOpenMap or a SetSeen that covers the cell.
    void set_flags(int x, int y, uint32_t flags) { map->cells[static_cast<size_t>(x + y * map->cellsW)].flags = flags; }

    // Declared before the map, so the factory is in place when the map is created and outlives it.
    dunvel::scoped_hook factory{&ROGUE::set_radar_canvas_factory, &ROGUE::make_radar_canvas};
    std::unique_ptr<CRogueMap> map;
};

TEST_F(RadarCanvas, PaintsFloorAndWallEdgesFromTheGrid) {
    ASSERT_TRUE(map->BuildRadar(8, true));
    // Six columns and five rows of 8 texels give 48 by 40.
    ASSERT_EQ(canvas().width(), 48);
    ASSERT_EQ(canvas().height(), 40);
    EXPECT_EQ(canvas().radar_texture()->name, "RadarMap");
    EXPECT_EQ(canvas().open_map_texture()->name, "OpenMap");
    EXPECT_NE(canvas().radar_texture()->backup, nullptr) << "a system-memory copy survives device resets";

    // Open cell (1, 1): blue everywhere.
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) ASSERT_EQ(radar_at(x, y), kBlue) << x << "," << y;
    // Wall (5, 0) with no open neighbour: transparent.
    for (int y = 0; y < 8; ++y)
        for (int x = 40; x < 48; ++x) ASSERT_EQ(radar_at(x, y), kNone) << x << "," << y;
    // Wall (0, 1), open to its right: columns 5 grey, 6 and 7 white, 0 to 4 clear.
    struct Case { int x, y; uint16_t texel; };
    const Case cases[] = {
        {0, 12, kNone}, {4, 12, kNone}, {5, 12, kGrey}, {6, 12, kWhite}, {7, 12, kWhite},
        // Wall (1, 0), open below: rows 5 grey, 6 and 7 white, above clear.
        {12, 4, kNone}, {12, 5, kGrey}, {12, 6, kWhite}, {12, 7, kWhite},
        // Wall (3, 0): only its bottom-left corner pieces (3 x 3 grey under 2 x 2 white).
        {24, 7, kWhite}, {25, 6, kWhite}, {26, 7, kGrey}, {24, 5, kGrey}, {26, 5, kGrey},
        {27, 7, kNone}, {24, 4, kNone}, {30, 7, kNone},
        // Wall (0, 0): only the corner towards (1, 1).
        {7, 7, kWhite}, {5, 5, kGrey}, {4, 7, kNone}, {7, 4, kNone},
    };
    // Dividing by 8 finds the cell: texel (26, 7) belongs to wall (3, 0), whose texels start at x
    // = 24. Its grey corner covers x 24 to 26 and y 5 to 7, the white one x 24 to 25 and y 6 to 7,
    // so (26, 7) is grey and (27, 7) is clear.
    for (const Case& c : cases) EXPECT_EQ(radar_at(c.x, c.y), c.texel) << c.x << "," << c.y;
}

TEST_F(RadarCanvas, CellSizeZeroOrNegativeIsEight) {
    // The second pass builds over an existing radar, so the sizes must come out right on a rebuild
    // too.
    for (const int size : {0, -3}) {
        ASSERT_TRUE(map->BuildRadar(size, false)) << size;
        EXPECT_EQ(map->radar_cell_size(), 8);
        EXPECT_EQ(canvas().width(), 48);
        EXPECT_EQ(canvas().height(), 40);
        EXPECT_EQ(canvas().open_map_texture(), nullptr) << "no mask asked for";
    }
}

TEST_F(RadarCanvas, MapWithoutCellsMakesNothing) {
    CRogueMap empty;
    EXPECT_FALSE(empty.BuildRadar(8, true));
    // The canvas exists even though the build failed, so callers have to ask has_radar() and not
    // test the pointer.
    EXPECT_FALSE(empty.canvas()->has_radar());
}

TEST_F(RadarCanvas, RedrawOpenMapFollowsTheFlags) {
    ASSERT_TRUE(map->BuildRadar(8, true));
    map->RedrawOpenMap();
    for (const uint16_t t : canvas().mask_texels()) ASSERT_EQ(t, kNone) << "no flags: nothing known";

    // The cell carries both flags, and trodden wins: it is painted white, not the dark of a cell
    // that was only seen.
    set_flags(1, 1, CRogueMap::kFlagTrodden | CRogueMap::kFlagSeen);
    set_flags(2, 1, CRogueMap::kFlagSeen);
    set_flags(4, 3, CRogueMap::kFlagRevealed);
    map->RedrawOpenMap();
    EXPECT_TRUE(mask_cell_is(1, 1, kWhite)) << "trodden";
    EXPECT_TRUE(mask_cell_is(2, 1, kDark)) << "seen";
    EXPECT_TRUE(mask_cell_is(4, 3, kDark)) << "revealed";
    EXPECT_TRUE(mask_cell_is(0, 0, kWhite)) << "a wall beside a flagged cell";
    EXPECT_TRUE(mask_cell_is(3, 0, kWhite)) << "a wall diagonally beside a flagged cell";
    EXPECT_TRUE(mask_cell_is(5, 4, kWhite)) << "a wall beside the revealed cell";
    // Of its neighbours (4, 0), (4, 1) and (5, 1) none has a flag. Walls turn white through any of
    // their eight neighbours, whereas floor such as (1, 2) depends on its own flags.
    EXPECT_TRUE(mask_cell_is(5, 0, kNone)) << "a wall beside nothing flagged";
    EXPECT_TRUE(mask_cell_is(1, 2, kNone)) << "floor nobody knows";
}

TEST_F(RadarCanvas, SetSeenOutsideTheGridDarkensOnlyTheClippedRectangle) {
    ASSERT_TRUE(map->BuildRadar(8, true));
    // The corners are inclusive and are clipped to the grid, so -2 to 1 becomes cells 0 to 1 on
    // both axes and four cells get the flag.
    map->SetSeen(-2, -2, 1, 1);
    for (int y = 0; y < map->cellsH; ++y)
        for (int x = 0; x < map->cellsW; ++x)
            EXPECT_EQ(map->cell_at(x, y).flags, x <= 1 && y <= 1 ? CRogueMap::kFlagSeen : 0u) << x << "," << y;
    EXPECT_EQ(canvas().mask_texels().size(), 48u * 40u);
    EXPECT_TRUE(mask_cell_is(1, 1, kDark)) << "the seen floor cell";
    // This wall has the seen flag itself and still turns white; the dark colour is for floor.
    EXPECT_TRUE(mask_cell_is(0, 0, kWhite)) << "walls beside it are repainted white";
    // Lies outside the rectangle but touches the seen cell (1, 1), so the repaint has to reach one
    // cell beyond the rectangle.
    EXPECT_TRUE(mask_cell_is(2, 0, kWhite));
    EXPECT_TRUE(mask_cell_is(2, 1, kNone)) << "outside the rectangle, unflagged floor";
    // A wall two columns from the nearest flagged cell, so it has no flagged neighbour.
    EXPECT_TRUE(mask_cell_is(3, 1, kNone));
    EXPECT_TRUE(mask_cell_is(0, 3, kNone));
}

// A canvas that records where the map asks it to draw.
struct placement_canvas : ROGUE::radar_canvas_i {
    // Static because the map owns the canvas and the test has no typed handle to it; the last
    // rectangle is read from here.
    static inline std::vector<float> last;
    bool build(const CRogueMap&, int, bool) override { return true; }
    void redraw_open_map(const CRogueMap&) override {}
    void seen(const CRogueMap&, int, int, int, int) override {}
    void release() override {}
    bool has_radar() const override { return true; }
    void draw(float left, float top, float width, float height) override { last = {left, top, width, height}; }
};

TEST(RadarPlacement, CornerAndCentreOfTheScreenArea) {
    const dunvel::scoped_hook factory(&ROGUE::set_radar_canvas_factory,
                                      [](CRogueMap&) -> std::unique_ptr<ROGUE::radar_canvas_i> {
                                          return std::make_unique<placement_canvas>();
                                      });
    // Created after the hook, so the map gets the recording canvas and is destroyed while the hook
    // is still in force.
    CRogueMap map;
    testsupport::fill_ascii_map(map, kRows);
    ASSERT_TRUE(map.BuildRadar(8, true));
    auto& device = dunvel::graphic_services::d3d();
    // The device object is shared, so its real back-buffer size is put back at the end.
    const UINT saved_w = device.back_buffer_width, saved_h = device.back_buffer_height;
    struct Case {
        UINT w, h;
        int mode;
        std::vector<float> rect;  // left, top, width, height
    };
    // 6 x 5 cells of 8 pixels at 5 design pixels a cell: 30 x 25 at scale 1.
    // 1920 x 1200 has scale 1.5 and a 1920 x 1080 area 60 pixels down.
    const Case cases[] = {
        {1280, 720, 0, {1250.0f, 695.0f, 30.0f, 25.0f}},
        {1280, 720, 1, {625.0f, 347.5f, 30.0f, 25.0f}},
        {1920, 1200, 0, {1875.0f, 1102.5f, 45.0f, 37.5f}},
        {1920, 1200, 1, {937.5f, 581.25f, 45.0f, 37.5f}},
    };
    // Mode 0 is the bottom right corner: 1280 - 30 = 1250 and 720 - 25 = 695. Mode 1 is the
    // centre: (1280 - 30) / 2 = 625 and (720 - 25) / 2 = 347.5. At scale 1.5 the size is 45 by
    // 37.5, and the 60 pixels are added to the top: 60 + 1080 - 37.5 = 1102.5 and 60 + (1080 -
    // 37.5) / 2 = 581.25.
    for (const Case& c : cases) {
        device.back_buffer_width = c.w;
        device.back_buffer_height = c.h;
        // Emptied so that a call that draws nothing fails the comparison instead of passing on the
        // previous case's rectangle.
        placement_canvas::last.clear();
        map.DrawRadar(5.0f, c.mode);
        // Exact comparison works because the expected values are multiples of a quarter, which a
        // float holds without rounding.
        EXPECT_EQ(placement_canvas::last, c.rect) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(map.radar_mode(), c.mode);
    }
    device.back_buffer_width = saved_w;
    device.back_buffer_height = saved_h;
}

TEST_F(RadarCanvas, DrawLeavesTextureStageOneAsItFoundIt) {
    ASSERT_TRUE(map->BuildRadar(8, true));
    ASSERT_EQ(device()->BeginScene(), S_OK);
    map->DrawRadar(5.0f, 0);
    device()->EndScene();
    // None of the expected values is 0, so a query that fails to write its result makes the test
    // fail.
    DWORD colour = 0, alpha = 0, index = 0;
    device()->GetTextureStageState(1, D3DTSS_COLOROP, &colour);
    device()->GetTextureStageState(1, D3DTSS_ALPHAOP, &alpha);
    device()->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(colour, DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(alpha, DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(index, 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    device()->GetTexture(1, &bound);
    EXPECT_EQ(bound, nullptr);
    // Five design pixels on cells of 8 texels: 5 / 8 = 0.625.
    EXPECT_EQ(map->radar_scale(), 0.625f);
    EXPECT_EQ(take_log(), "");
}

// Level 0 of a default-pool texture as its bytes.
std::vector<uint8_t> texels(D3DTexture* texture) {
    auto* plain = static_cast<IDirect3DTexture9*>(texture->texture);
    D3DLOCKED_RECT locked{};
    // A failed lock gives an empty vector, which cannot equal the bytes of a built texture.
    if (FAILED(plain->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return {};
    std::vector<uint8_t> out;
    for (UINT y = 0; y < texture->texture_height; ++y) {
        // Rows lie Pitch bytes apart, which may be more than their texels need. Copying width * 2
        // bytes from each row leaves the padding out; a texel has two bytes.
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
        out.insert(out.end(), row, row + texture->texture_width * 2);
    }
    plain->UnlockRect(0);
    return out;
}

// The mask's CPU texels as the bytes of its texture rows.
std::vector<uint8_t> mask_bytes(const radar_canvas_t& canvas) {
    std::vector<uint8_t> out;
    for (const uint16_t t : canvas.mask_texels()) {
        // Low byte first, as the texel lies in the texture's memory: 0xF44F becomes 4F, then F4.
        out.push_back(static_cast<uint8_t>(t));
        out.push_back(static_cast<uint8_t>(t >> 8));
    }
    return out;
}

TEST_F(RadarCanvas, EverySightingLeavesTheMaskTextureEqualToItsTexels) {
    // A sighting uploads only the rows it painted: the texture must still
    // hold every texel, across repaints, edges and a lost device.
    ASSERT_TRUE(map->BuildRadar(8, true));
    // An inclusive rectangle to be seen, and one cell marked as trodden just before it.
    struct sight_t {
        int x0, y0, x1, y1;
        uint32_t trodden_x, trodden_y;
    };
    const sight_t sights[] = {{1, 1, 2, 2, 1, 1}, {3, 2, 4, 3, 4, 3}, {0, 0, 5, 0, 2, 1},
                              {4, 4, 5, 4, 4, 2}, {-2, -2, 1, 1, 1, 2}, {3, 3, 9, 9, 3, 3}};
    int step = 0;
    for (const sight_t& s : sights) {
        SCOPED_TRACE(step);
        // Some of these cells lie outside their rectangle, such as (4, 2) with a sighting of row
        // 4. That is no problem: the texture is compared with the CPU texels, not with the flags.
        set_flags(static_cast<int>(s.trodden_x), static_cast<int>(s.trodden_y), CRogueMap::kFlagTrodden);
        map->SetSeen(s.x0, s.y0, s.x1, s.y1);
        ASSERT_EQ(texels(canvas().open_map_texture()), mask_bytes(canvas()));
        // A full repaint in the middle of the sequence; the partial uploads that follow must build
        // on it correctly.
        if (step == 2) {
            map->RedrawOpenMap();
            ASSERT_EQ(texels(canvas().open_map_texture()), mask_bytes(canvas()));
        }
        // The device is lost between two sightings, so the last two steps upload rows into the
        // rebuilt texture.
        if (step == 3) {
            platform::testing::d3d9_lose_device(device());
            platform::testing::d3d9_restore_device(device());
            ASSERT_EQ(app().Reset(nullptr), S_OK);
            ASSERT_NE(canvas().open_map_texture(), nullptr);
            ASSERT_EQ(texels(canvas().open_map_texture()), mask_bytes(canvas()));
        }
        ++step;
    }
    // Guards against an empty success: two masks that are zero throughout would have matched at
    // each step.
    EXPECT_NE(mask_bytes(canvas()), std::vector<uint8_t>(mask_bytes(canvas()).size(), 0)) << "something was seen";
}

TEST_F(RadarCanvas, LostDeviceReleasesAndRestoresBothTextures) {
    ASSERT_TRUE(map->BuildRadar(8, true));
    set_flags(1, 1, CRogueMap::kFlagTrodden);
    map->SetSeen(1, 1, 2, 2);
    // Byte copies, taken now because the textures themselves do not survive the reset.
    const std::vector<uint8_t> radar = texels(canvas().radar_texture());
    const std::vector<uint8_t> mask = texels(canvas().open_map_texture());
    ASSERT_EQ(radar.size(), 48u * 40u * 2u);
    const size_t listed = D3DTexture::List().size();

    platform::testing::d3d9_lose_device(device());
    platform::testing::d3d9_restore_device(device());
    // Counts the listed textures in phase 0, before the device is reset. The callback gets this
    // local object as a plain pointer, so it has to be removed before the test returns.
    struct watch_t {
        size_t during = 0;
        static void record(int phase, int, void* self) {
            if (phase == 0) static_cast<watch_t*>(self)->during = D3DTexture::List().size();
        }
    } watch;
    // Told after the radar's own callback, which released both textures.
    D3DApp::AddResetCallback(&watch_t::record, &watch);
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    (void)D3DApp::RemoveResetCallback(&watch_t::record, &watch);
    EXPECT_EQ(watch.during, listed - 2) << "both textures let go before the reset";

    ASSERT_TRUE(canvas().has_radar());
    ASSERT_NE(canvas().open_map_texture(), nullptr);
    // The grid is untouched by the loss, so painting from it again must give the same bytes.
    EXPECT_EQ(texels(canvas().radar_texture()), radar) << "rebuilt pixel-identical";
    EXPECT_EQ(texels(canvas().open_map_texture()), mask) << "the mask repainted from the flags";
    // Both textures are back in the list, and no stale entry was left beside them.
    EXPECT_EQ(D3DTexture::List().size(), listed);
}

}  // namespace radar_canvas_test
