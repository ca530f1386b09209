/*
 * Runs the model draw passes on a null device, with a logger in place of each record's draw
 * callback, so a test can compare which models were drawn, in what order and under which cull
 * mode. SetUp points log_ at the fixture's log, writes a cube file and sets the camera; place()
 * loads that file as a new field map, moves it and installs the logger. A test then calls
 * DrawModelsPass or DrawModelsSorted and reads the log. The callbacks are plain functions that
 * reach the log through log_, so it must be set before anything draws.
 */
#include "field/draw_pass.h"

#include "device/d3d_object.h"
#include "engine/graphic_services.h"
#include "field/field_map.h"
#include "field/model_fixtures.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::field::CModel;

// What the draw callbacks and hooks saw, in call order.
struct Log {
    std::vector<const CModel*> drawn;  // one entry per record drawn
    std::vector<DWORD> cull;           // the cull mode at each draw
    // Pairs of (before, pass): true for the call ahead of a model's draw, false for the call after
    // it.
    std::vector<std::pair<bool, int>> hooks;
    int answer = 1;                    // what the draw callback answers
    // Given only to the before call; nonzero refuses the model.
    int hook_answer = 0;
};
Log* log_ = nullptr;

int logging_draw(CModel* model, D3DFrame*, D3DMesh*, SSubsetDraw*, void*) {
    log_->drawn.push_back(model);
    DWORD cull = 0;
    // Read at the moment of the draw, because the pass puts the mode back once the model is done.
    dunvel::graphic_services::d3d().device->GetRenderState(D3DRS_CULLMODE, &cull);
    log_->cull.push_back(cull);
    return log_->answer;
}

int logging_hook(bool before, int pass, void*) {
    log_->hooks.emplace_back(before, pass);
    return before ? log_->hook_answer : 0;
}

class DrawPasses : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        ResetModels();
        log_ = &log;
        path_ = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_cube.x";
        write_cube(path_);
        // The eye sits at the origin and looks along +z with near 1 and far 100, so a model's z is
        // its view depth; the visibility and sorting cases build on these numbers.
        dunvel::graphic_services::D3D_SetPerspective(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
        dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1),
                                                    D3DXVECTOR3(0, 1, 0));
    }
    // Releasing a map takes it off FieldMapList(), which is what ends the loop. The maps go while
    // the device still exists, and log_ is cleared before the log it points to dies with the
    // fixture.
    void TearDown() override {
        while (!FieldMapList().empty()) FieldMapList().front()->Release();
        std::remove(path_.c_str());
        ResetModels();
        log_ = nullptr;
        d3d_app_test::TearDown();
    }
    // A map of the cube placed at (x, y, z), its records drawn by the logger.
    CModel* place(float x, float y, float z) {
        // The pointer is not kept here; the map stays reachable through FieldMapList() until
        // TearDown releases it.
        auto* map = new CFieldMap();
        CModel* model = map->Load(path_.c_str(), nullptr, 0, nullptr, false, D3DXMESH_SYSTEMMEM);
        EXPECT_NE(model, nullptr);
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, x, y, z);
        model->SetWorldMatrix(at);
        model->VisitSubsets(
            [](CModel*, D3DFrame*, D3DMesh*, SSubsetDraw* r, void*) {
                if (r) r->draw = logging_draw;
                return 1;
            },
            nullptr);
        return model;
    }
    platform::d3d9::null_backend_t& backend() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }

    Log log;
    std::string path_;
};

TEST_F(DrawPasses, AnEmptyPassDrawsNothingAndCallsNoHook) {
    CModel* model = place(0, 0, 10);
    model->part_callback = logging_hook;
    // Without an extension the cube's materials land in pass 1, so pass 5 has no records and its
    // highest order is -1.
    EXPECT_EQ(GetPassMaxOrder(5), -1);
    DrawModelsPass(5, kAllOrders, 0xFFFFFFFFu, nullptr);
    DrawModelsSorted(true, 5, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_TRUE(log.drawn.empty());
    EXPECT_TRUE(log.hooks.empty());
    DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(log.drawn.size(), 2u);  // the cube's two used materials
    // One pair surrounds both records: the unsorted pass calls the hook per model, not per record.
    EXPECT_EQ(log.hooks, (std::vector<std::pair<bool, int>>{{true, 1}, {false, 1}}));
    log.drawn.clear();
    DrawModelsPass(1, kAllOrders, 0x4, nullptr);  // no record meets the mask
    EXPECT_TRUE(log.drawn.empty());
}

TEST_F(DrawPasses, ModelsBeyondNearFarOrFogEndByMoreThanTheirRadiusAreSkipped) {
    // The cube's radius is sqrt(3).
    struct Case {
        float z;
        bool fog;
        bool drawn;
    } cases[] = {
        {-1.0f, false, false}, {0.0f, false, true},    // behind the near plane / straddling it
        {101.5f, false, true}, {102.0f, false, false},  // straddling / beyond the far plane
        {51.5f, true, true},   {52.0f, true, false},   // straddling / beyond the fog end at 50
        {52.0f, false, true},
    };
    for (const Case& c : cases) {
        CModel* model = place(0, 0, c.z);
        float end = 50.0f;
        DWORD bits;
        // The render state takes a DWORD holding the float's bit pattern, so the bits are copied;
        // a plain conversion would store the integer 50.
        std::memcpy(&bits, &end, sizeof bits);
        device()->SetRenderState(D3DRS_FOGEND, bits);
        device()->SetRenderState(D3DRS_FOGENABLE, c.fog);
        EXPECT_EQ(model->IsVisible(), c.drawn) << c.z << (c.fog ? " fog" : "");
        log.drawn.clear();
        DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
        EXPECT_EQ(!log.drawn.empty(), c.drawn) << c.z;
        // Each case needs the scene to itself, or a model left from the case before could fill the
        // log.
        FieldMapList().front()->Release();
    }
}

// Mirroring reverses the winding of the triangles, so CW and CCW trade places during the draw,
// while D3DCULL_NONE has nothing to swap.
TEST_F(DrawPasses, MirroredModelsSwapClockwiseCullingOnlyWhileTheyDraw) {
    CModel* model = place(0, 0, 10);
    model->flags |= CModel::kMirrored;
    for (auto [mode, inside] : {std::pair<DWORD, DWORD>{D3DCULL_CW, D3DCULL_CCW}, {D3DCULL_CCW, D3DCULL_CW},
                                {D3DCULL_NONE, D3DCULL_NONE}}) {
        device()->SetRenderState(D3DRS_CULLMODE, mode);
        log.cull.clear();
        DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
        ASSERT_FALSE(log.cull.empty());
        EXPECT_EQ(log.cull[0], inside) << mode;
        DWORD after = 0;
        device()->GetRenderState(D3DRS_CULLMODE, &after);
        EXPECT_EQ(after, mode);
    }
}

TEST_F(DrawPasses, SortedDrawsGoFarToNearAndEqualDepthsKeepListOrder) {
    CModel* near_model = place(0, 0, 5);
    CModel* first = place(0, 0, 20);
    CModel* second = place(0, 0, 20);
    // The side faces' centre is the cube's centre, the front face's 1 nearer:
    // records of all models interleave by depth, ties in model-list order.
    DrawModelsSorted(true, 1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(log.drawn, (std::vector<const CModel*>{first, second, first, second, near_model, near_model}));
    log.drawn.clear();
    DrawModelsSorted(false, 1, kAllOrders, 0xFFFFFFFFu, nullptr);
    // Near to far is the exact reverse of the list above, so ties turn round as well: depths 4, 5,
    // then 19 and 20 with second ahead of first.
    EXPECT_EQ(log.drawn, (std::vector<const CModel*>{near_model, near_model, second, first, second, first}));
}

// Records of the two models alternate, so the world matrix has to be set again for each record;
// setting it once per run of the shared mesh would draw both at one place.
TEST_F(DrawPasses, SortedModelsSharingOneMeshDrawEachAtItsOwnPlace) {
    place(-3, 0, 20);
    place(3, 0, 20);
    // Static because a lambda without captures can reach it, and cleared because it outlives the
    // test.
    static std::vector<float> xs;
    xs.clear();
    for (CModel* model : ModelList()) {
        model->VisitSubsets(
            [](CModel*, D3DFrame*, D3DMesh*, SSubsetDraw* r, void*) {
                if (r) {
                    r->draw = [](CModel*, D3DFrame*, D3DMesh*, SSubsetDraw*, void*) {
                        D3DMATRIX world;
                        dunvel::graphic_services::d3d().device->GetTransform(D3DTS_WORLD, &world);
                        xs.push_back(world._41);
                        return 1;
                    };
                }
                return 1;
            },
            nullptr);
    }
    DrawModelsSorted(true, 1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(xs, (std::vector<float>{-3, 3, -3, 3}));
}

TEST_F(DrawPasses, AHookThatRefusesSuppressesTheModelAndItsAfterCall) {
    CModel* refused = place(0, 0, 10);
    refused->part_callback = logging_hook;
    log.hook_answer = 1;
    DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_TRUE(log.drawn.empty());
    EXPECT_EQ(log.hooks, (std::vector<std::pair<bool, int>>{{true, 1}}));
    log.hooks.clear();
    DrawModelsSorted(true, 1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_TRUE(log.drawn.empty());
    EXPECT_EQ(log.hooks, (std::vector<std::pair<bool, int>>{{true, 1}, {true, 1}}));  // once per record
}

TEST_F(DrawPasses, ACallbackAnsweringZeroIsFollowedByThePlainDraw) {
    place(0, 0, 10);
    log.answer = 1;
    // The counter is a running total, so the test compares against its value before the pass. The
    // logger issues no device draw itself: answer 1 leaves the count alone, and answer 0 adds one
    // plain draw for each of the cube's two records.
    const size_t before = backend().draw_count();
    DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(backend().draw_count(), before);
    log.answer = 0;
    DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(backend().draw_count(), before + 2);
}

}  // namespace
