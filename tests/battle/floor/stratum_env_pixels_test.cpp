// The scenery of a small fixture floor (two rooms, a corridor with a bend,
// walls, the margin bands and a see-through water surface) built by the
// environment loader and drawn by the field scene's model drawing from a
// fixed camera on a headless OpenGL device, against a golden image. Tiles
// are coloured by their vertices: room floor grey, corridor pieces sand by
// piece, walls brown boxes, the solid tile 14 a grey box in two variants.
// Skips where no headless OpenGL context can be made. Set DV_UPDATE_GOLDEN=1
// to write the image anew.
#include "battle/floor/stratum_env.h"

#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "engine/field_view.h"
#include "engine/graphic_services.h"
#include "field/draw_pass.h"
#include "field/field_map.h"
#include "platform/testing.h"
#include "support/ascii_map.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

// The projection takes its aspect ratio from these, 4 to 3. The golden image depends on both, so
// changing either calls for a new one.
constexpr UINT width = 240, height = 180;

struct rgba {
    float r, g, b, a;
};

// Writes one entry for each vertex, numbered from 0, so the colours must come in the same order as
// the mesh's vertices. Values are rounded to two decimals.
std::string colour_list(const std::vector<rgba>& colours) {
    std::string out = "    MeshVertexColors { " + std::to_string(colours.size()) + ";\n";
    for (size_t i = 0; i < colours.size(); ++i) {
        char line[96];
        // Entries are parted by a comma; the last takes a semicolon instead, which closes the
        // list.
        std::snprintf(line, sizeof line, "      %zu; %.2f; %.2f; %.2f; %.2f;;%s\n", i, colours[i].r, colours[i].g,
                      colours[i].b, colours[i].a, i + 1 == colours.size() ? ";" : ",");
        out += line;
    }
    return out + "    }\n";
}

// A flat square from (x0, z0) to (x1, z1) at height y, in one colour.
std::string quad(float x0, float z0, float x1, float z1, float y, rgba colour, const char* material) {
    // snprintf cuts off longer text without a word, so a longer header or larger coordinates would
    // need a larger buffer.
    char text[512];
    // The corners run round the square, (x0, z0), (x0, z1), (x1, z1), (x1, z0), so that one
    // four-cornered face covers it.
    std::snprintf(text, sizeof text,
                  "xof 0303txt 0032\nFrame Tile {\n  Mesh tile {\n    4;\n"
                  "    %.1f;%.2f;%.1f;, %.1f;%.2f;%.1f;, %.1f;%.2f;%.1f;, %.1f;%.2f;%.1f;;\n"
                  "    1;\n    4; 0, 1, 2, 3;;\n",
                  x0, y, z0, x0, y, z1, x1, y, z1, x1, y, z0);
    // The material's name comes from the caller because a model's side text file can address a
    // material by it, as the water's does.
    return std::string(text) + colour_list({colour, colour, colour, colour}) + "    MeshMaterialList { 1; 1; 0;; Material " +
           material + " { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }\n  }\n}\n";
}

// A box over the whole cell, `h` high: the top in `top`, the sides darker.
std::string box(float h, rgba top) {
    const rgba side{top.r * 0.6f, top.g * 0.6f, top.b * 0.6f, 1.0f};
    // Half the side of a cell, which is 5 units wide.
    const float e = 2.5f;
    const float corners[4][2] = {{-e, -e}, {-e, e}, {e, e}, {e, -e}};
    std::string v;
    std::vector<rgba> colours;
    char line[96];
    for (const auto& c : corners) {
        std::snprintf(line, sizeof line, "    %.1f;%.1f;%.1f;,\n", c[0], h, c[1]);
        v += line;
        colours.push_back(top);
    }
    // Each side gets four vertices of its own, 20 in all with the top's four. Colours belong to
    // vertices, so sharing corners with the top would blend the two shades across the faces.
    for (int s = 0; s < 4; ++s) {
        const auto& a = corners[s];
        // The fourth side wraps round to the first corner.
        const auto& b = corners[(s + 1) % 4];
        for (const auto& [p, y] : {std::pair{a, 0.0f}, {a, h}, {b, h}, {b, 0.0f}}) {
            std::snprintf(line, sizeof line, "    %.1f;%.1f;%.1f;,\n", p[0], y, p[1]);
            v += line;
            colours.push_back(side);
        }
    }
    // Each vertex line ends in a semicolon, a comma and a line break. The last two characters are
    // cut and a second semicolon added, because the vertex list has to end in two.
    v.resize(v.size() - 2);
    v += ";\n";
    return "xof 0303txt 0032\nFrame Wall {\n  Mesh wall {\n    20;\n" + v +
           "    5;\n    4; 0, 1, 2, 3;,\n    4; 4, 5, 6, 7;,\n    4; 8, 9, 10, 11;,\n    4; 12, 13, 14, 15;,\n"
           "    4; 16, 17, 18, 19;;\n" +
           colour_list(colours) +
           "    MeshMaterialList { 1; 1; 0;; Material wall { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; "
           "} }\n  }\n}\n";
}

class SceneryPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before anything is created, so a machine without a context leaves nothing
        // behind.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        graphic_services::reset();
        field::ResetModels();
        ASSERT_TRUE(testing_support::make_pixel_device(width, height, true));
        data_ = std::make_unique<testsupport::data_folder>();
        reload_floor_tables();
    }
    void TearDown() override {
        // Models and maps are released while the device still exists. The loop below ends only if
        // releasing a map takes it off the list, and it also covers a map left by a test that
        // stopped early.
        for (CModel* m : models_) m->Release();
        models_.clear();
        while (!field::FieldMapList().empty()) field::FieldMapList().front()->Release();
        field::ResetModels();
        reload_floor_tables();
        data_.reset();
        // TearDown also runs after a skipped or failed SetUp, when there may be no device to
        // destroy.
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
    }
    void write(const std::string& suffix, const std::string& text) const {
        data_->folder().write("mesh/map/fx/fx_" + suffix, text);
    }

    std::unique_ptr<testsupport::data_folder> data_;
    // Filled by load_env through the holder; the test owns a reference to each and gives it back
    // in TearDown.
    std::vector<CModel*> models_;
};

TEST_F(SceneryPixels, AFixtureFloorsSceneryFromAFixedCamera) {
    // The last number is the camera's distance, read back below as 90.
    write("env.txt", "@camera 0 0 0 0 40 90\n");
    write("05a.x", quad(-2.5f, -2.5f, 2.5f, 2.5f, 0.0f, {0.55f, 0.55f, 0.55f, 1.0f}, "floor"));
    for (int i = 1; i <= 13; ++i) {
        // Tile 5 is the room floor, written above as a flat square.
        if (i == 5) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%02da.x", i);
        // Red rises by 0.02 with each index, from 0.52 for tile 1 to 0.76 for tile 13, so a
        // wrongly chosen wall tile changes the image.
        write(name, box(2.0f, {0.5f + 0.02f * float(i), 0.35f, 0.25f, 1.0f}));
    }
    write("14a.x", box(2.5f, {0.32f, 0.32f, 0.36f, 1.0f}));
    // The variants differ in height and shade, so the image also pins which letter was drawn for
    // each cell.
    write("14b.x", box(3.0f, {0.40f, 0.40f, 0.44f, 1.0f}));
    // The four bends share one colour, so the image shows that a bend was placed but not which.
    // The floor below has no corridor cell open on three sides, so no bg04 pieces are written.
    const struct {
        const char* name;
        rgba colour;
    } pieces[] = {{"bg01a", {0.85f, 0.75f, 0.45f, 1.0f}}, {"bg01b", {0.95f, 0.85f, 0.5f, 1.0f}},
                  {"bg01c", {0.75f, 0.65f, 0.4f, 1.0f}},  {"bg02a", {0.8f, 0.7f, 0.35f, 1.0f}},
                  {"bg02b", {0.9f, 0.8f, 0.4f, 1.0f}},    {"bg02c", {0.7f, 0.6f, 0.3f, 1.0f}},
                  {"bg03a", {0.8f, 0.55f, 0.3f, 1.0f}},   {"bg03b", {0.8f, 0.55f, 0.3f, 1.0f}},
                  {"bg03c", {0.8f, 0.55f, 0.3f, 1.0f}},   {"bg03d", {0.8f, 0.55f, 0.3f, 1.0f}},
                  {"bg05a", {0.6f, 0.5f, 0.35f, 1.0f}}};
    for (const auto& p : pieces)
        write(std::string(p.name) + ".x", quad(-2.5f, -2.5f, 2.5f, 2.5f, 0.0f, p.colour, "piece"));
    // One surface covers 6 x 6 cells from the centre of its first cell.
    write("water01a.x", quad(-2.5f, -27.5f, 27.5f, 2.5f, 0.0f, {0.2f, 0.45f, 0.85f, 0.3f}, "water"));
    // The material's name must match the one in the water mesh. The blend setting goes with the
    // vertices' alpha of 0.3.
    write("water01a.txt", "@material water\n\t@blend alpha\n\t@zwrite false\n");

    const testsupport::ascii_rows rows = {
        "############",  //
        "#000########",  //
        "#000a...####",  //
        "#000###.####",  //
        "#######.####",  //
        "####111b####",  //
        "####111#####",  //
        "####111#####",  //
        "############",
    };
    implement_t floor(nullptr, nullptr, testsupport::ascii_generator(rows));
    // No member keeps this pointer; TearDown finds the map through the field map list and releases
    // it there.
    auto* map = new field::CFieldMap();
    FieldViewSettings settings;
    const field_holder_t holder{&settings, map, &models_};
    // The seed and the mode decide which variants are drawn, so the golden image holds only for
    // these values.
    ASSERT_TRUE(load_env(floor, holder, xor128_engine{5u, 6u, 7u, 8u}, 2, "fx\\fx"));
    EXPECT_FLOAT_EQ(settings.camera.distance, 90.0f);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 95.0f, -45.0f), D3DXVECTOR3(0.0f, 0.0f, -3.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.8f, static_cast<float>(width) / height, 1.0f, 300.0f);
    // With lighting off the vertex colours reach the pixels unchanged, and with culling off the
    // winding of the faces above does not matter.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Colour and alpha are both taken from the vertices alone; no texture takes part.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101820u, 1.0f, 0);
    d->BeginScene();
    // The solid models go first and fill the depth buffer, so that the water drawn afterwards
    // blends over what lies beneath it and is hidden by what stands in front.
    field::DrawModelsPass(1, field::kAllOrders, 0xFFFFFFFFu, nullptr);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Depth is still tested but no longer written, so one see-through surface cannot hide another.
    // At alpha 0.3 a pixel becomes 0.3 of the water plus 0.7 of what was there.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    field::DrawModelsSorted(true, 9, field::kAllOrders, 0xFFFFFFFFu, nullptr);
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "floor_scenery.png");
}

}  // namespace
