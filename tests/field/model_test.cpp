#include "field/model.h"

#include "device/d3d_object.h"
#include "device/skinning.h"
#include "engine/system_report.h"
#include "field/geometry.h"
#include "field/model_fixtures.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dunvel::field;
using dunvel::field::CModel;  // not the 3D layer's interface of the same name

// What the installed set-up and update callbacks saw.
struct Seen {
    std::vector<int32_t> setups;   // record subsets, in call order
    std::vector<int32_t> updates;  // record subsets, in call order
    std::vector<double> steps;
    HRESULT setup_result = S_OK;
    int32_t pass = 3;
    bool give_update = true;
    std::function<void()> during_update;  // run once, by the next record update
};
Seen* seen = nullptr;

int record_update(CModel*, D3DFrame*, D3DMesh*, SSubsetDraw* record, void*, double step) {
    seen->updates.push_back(record->subset);
    seen->steps.push_back(step);
    if (auto run = std::exchange(seen->during_update, nullptr)) run();
    return 0;
}

HRESULT record_setup(D3DObject*, D3DFrame*, D3DMesh*, SSubsetDraw* record, void* context) {
    auto* s = static_cast<Seen*>(context);
    s->setups.push_back(record->subset);
    record->pass = s->pass;
    record->order = record->subset * 2;  // 0 and 2
    record->flags = 1;
    if (s->give_update) record->update = record_update;
    return s->setup_result;
}

class Models : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModels();
        seen = &seen_;
        SetSubsetSetup(record_setup);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string stem = ::testing::TempDir() + test->name();
        cube_ = stem + "_cube.x";
        skinned_ = stem + "_skinned.x";
        write_cube(cube_);
        write_skinned(skinned_);
    }
    void TearDown() override {
        for (CModel* m : made_) m->Release();
        if (SkinningPending) WaitForSkinningWorkers();
        EXPECT_TRUE(ModelList().empty());
        ResetModels();
        // Advancing skinned models starts the worker pool; it must be gone
        // before the process exits and takes the pool's state with it.
        ReleaseAllMeshes();
        seen = nullptr;
        std::remove(cube_.c_str());
        std::remove(skinned_.c_str());
    }
    CModel* load(const std::string& path, bool private_copy = false, HRESULT want = S_OK) {
        auto* m = new CModel();
        made_.push_back(m);
        EXPECT_EQ(m->Load(path.c_str(), &seen_, nullptr, private_copy, D3DXMESH_SYSTEMMEM), want) << path;
        return m;
    }
    void release(CModel* m) {
        std::erase(made_, m);
        m->Release();
    }
    static D3DMesh* container(const CModel* m) { return static_cast<D3DMesh*>(m->mesh->root->pMeshContainer); }
    static D3DMesh* first_container(D3DFrame* f) {
        for (; f; f = static_cast<D3DFrame*>(f->pFrameSibling)) {
            if (f->pMeshContainer) return static_cast<D3DMesh*>(f->pMeshContainer);
            if (D3DMesh* c = first_container(static_cast<D3DFrame*>(f->pFrameFirstChild))) return c;
        }
        return nullptr;
    }

    Seen seen_;
    std::vector<CModel*> made_;
    std::string cube_, skinned_;
};

// Models leave the list in any order and the others keep their creation
// order, and the advance updates exactly the animating models listed; a
// model the list was reset under leaves nothing behind when it goes.
TEST_F(Models, ReleasedModelsLeaveTheListInAnyOrder) {
    CModel* m[5];
    for (auto& model : m) model = load(cube_);
    release(m[2]);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{m[0], m[1], m[3], m[4]}));
    release(m[0]);
    release(m[4]);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{m[1], m[3]}));
    m[3]->flags &= static_cast<uint8_t>(~CModel::kAnimating);
    CModel* late = load(cube_);
    AdvanceAllModels(0.5);
    EXPECT_EQ(m[1]->time, 0.5);
    EXPECT_EQ(m[3]->time, 0.0) << "not animating";
    EXPECT_EQ(late->time, 0.5);
    release(late);
    ResetModels();
    CModel* after = load(cube_);
    AdvanceAllModels(0.25);
    EXPECT_EQ(m[1]->time, 0.5) << "off the list";
    EXPECT_EQ(after->time, 0.25);
    release(m[3]);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{after}));
    release(after);
    release(m[1]);
    EXPECT_TRUE(ModelList().empty());
}

TEST_F(Models, StaticMeshIsSharedWithItsRecordsAndTheEmptySubsetIsLeftOut) {
    CModel* a = load(cube_);
    CModel* b = load(cube_);
    ASSERT_NE(a->mesh, nullptr);
    EXPECT_EQ(a->mesh, b->mesh);
    EXPECT_EQ(a->mesh->refs, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{a, b}));
    EXPECT_STREQ(a->Name(), (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                              "_cube.x").c_str());
    EXPECT_FALSE(a->HasAnimationController());

    D3DMesh* c = container(a);
    ASSERT_NE(c->subset_draws, nullptr);
    EXPECT_EQ(c->subset_draw_uses, 1);
    // Set up once, for the two materials that have faces.
    EXPECT_EQ(seen_.setups, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(c->subset_draws[0].vertexIndices, (std::vector<DWORD>{0, 1, 2, 3}));
    EXPECT_EQ(c->subset_draws[1].vertexIndices.size(), 8u);
    EXPECT_TRUE(c->subset_draws[2].vertexIndices.empty());
    EXPECT_EQ(c->second_textures.size(), 3u);
    const D3DXVECTOR3 front = c->subset_draws[0].centre;
    EXPECT_EQ(front, D3DXVECTOR3(0, 0, -1));

    const SMeshBounds* bounds = MeshBounds(a->mesh);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->boundsMin, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(bounds->boundsMax, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(bounds->centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_NEAR(bounds->radius, std::sqrt(3.0f), 1e-6f);

    // The unused material's record is never updated, even with a callback
    // and matching flags.
    c->subset_draws[2].update = record_update;
    c->subset_draws[2].flags = 1;
    EXPECT_EQ(AdvanceAllModels(0.5), 0);
    EXPECT_EQ(seen_.updates, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_DOUBLE_EQ(ModelClock(), 0.5);
}

TEST_F(Models, SharedRecordsOutliveTheFirstModel) {
    CModel* a = load(cube_);
    CModel* b = load(cube_);
    const std::string name = a->Name();
    release(a);
    ASSERT_NE(D3DObject::Find(name.c_str()), nullptr);
    D3DMesh* c = container(b);
    ASSERT_NE(c->subset_draws, nullptr);
    EXPECT_EQ(c->subset_draws[0].vertexIndices.size(), 4u);
    EXPECT_EQ(GetPassMaxOrder(3), 2);
    release(b);
    EXPECT_EQ(D3DObject::Find(name.c_str()), nullptr);
    EXPECT_EQ(GetPassMaxOrder(3), -1);
}

// Models sharing a mesh whose updates only pose it: an advance leaves its
// frames as the last animating model's pose would, also when a model goes
// (or the mesh with it) while the advance runs.
TEST_F(Models, SharedStaticMeshEndsPosedForItsLastModel) {
    struct Case {
        const char* what;
        bool last_animating;
        int release_during;  // 0: none, 1: the last model, 2: both models of the cube
    };
    for (const Case& k : {Case{"every model animating", true, 0}, Case{"the last one still", false, 0},
                          Case{"the last released meanwhile", true, 1},
                          Case{"the mesh released meanwhile", true, 2}}) {
        SCOPED_TRACE(k.what);
        seen_.give_update = false;
        CModel* first = load(cube_);
        CModel* last = load(cube_);
        ASSERT_EQ(first->mesh, last->mesh);
        // A model of another mesh whose record update runs after both.
        seen_.give_update = true;
        CModel* other = load(skinned_);
        D3DXMATRIX place;
        D3DXMatrixTranslation(&place, 1, 2, 3);
        first->SetWorldMatrix(place);
        D3DXMatrixRotationY(&place, 0.5f);
        last->SetWorldMatrix(place);
        if (!k.last_animating) last->flags &= static_cast<uint8_t>(~CModel::kAnimating);
        const CModel* posing = k.last_animating ? last : first;
        const D3DXMATRIX local_world = posing->local * posing->world;
        D3DXMATRIX identity, want;
        D3DXMatrixIdentity(&identity);
        D3DXMatrixMultiply(&want, &local_world, &identity);
        D3DFrame* root = last->mesh->root;
        D3DObject* cube = last->mesh;
        // The frames stay to be looked at, unless the mesh is to go.
        if (k.release_during != 2) cube->AddRef();
        if (k.release_during == 1) seen_.during_update = [&] { release(last); };
        if (k.release_during == 2) seen_.during_update = [&] { release(last), release(first); };
        EXPECT_EQ(AdvanceAllModels(0.5), 0);
        if (k.release_during == 2) {
            EXPECT_EQ(ModelList(), (std::list<CModel*>{other}));
        } else {
            EXPECT_EQ(std::memcmp(&root->combined, &want, sizeof want), 0);
            EXPECT_EQ(std::memcmp(&root->TransformationMatrix, &local_world, sizeof local_world), 0);
        }
        EXPECT_EQ(AdvanceAllModels(0.5), 0);  // nothing of the last advance is left waiting
        if (k.release_during != 2) cube->Release();
        for (CModel* m : std::vector<CModel*>(made_)) release(m);
    }
}

TEST_F(Models, AnimatedOrPrivateMeshesAreDuplicatedWithRecordsOfTheirOwn) {
    CModel* a = load(skinned_);
    CModel* b = load(skinned_);
    ASSERT_NE(a->mesh, nullptr);
    ASSERT_NE(b->mesh, nullptr);
    EXPECT_NE(a->mesh, b->mesh);
    EXPECT_TRUE(b->HasAnimationController());
    EXPECT_STREQ(a->Name(), b->Name());
    D3DMesh* ca = first_container(a->mesh->root);
    D3DMesh* cb = first_container(b->mesh->root);
    ASSERT_NE(ca->subset_draws, nullptr);
    ASSERT_NE(cb->subset_draws, nullptr);
    EXPECT_NE(ca->subset_draws, cb->subset_draws);
    EXPECT_EQ(seen_.setups, (std::vector<int32_t>{0, 1, 0, 1}));

    CModel* c = load(cube_);
    CModel* d = load(cube_, true);
    EXPECT_NE(c->mesh, d->mesh);
    EXPECT_NE(container(c)->subset_draws, container(d)->subset_draws);
}

TEST_F(Models, PassTableHoldsTheHighestOrderPerPass) {
    for (int p = 0; p < kPassCount; ++p) EXPECT_EQ(GetPassMaxOrder(p), -1) << p;
    CModel* a = load(cube_);
    EXPECT_EQ(GetPassMaxOrder(3), 2);
    // Records that no set-up touched stay in pass 1 at order 0.
    EXPECT_EQ(GetPassMaxOrder(1), 0);
    EXPECT_EQ(GetPassMaxOrder(0), -1);
    EXPECT_EQ(GetPassMaxOrder(32), -1);
    EXPECT_EQ(GetPassMaxOrder(-1), -1);
    EXPECT_EQ(MeshBounds(a->mesh)->passMaxOrder[3], 2);

    // A moved record shows after the next rebuild.
    D3DMesh* c = container(a);
    c->subset_draws[0].pass = 9;
    c->subset_draws[1].pass = 9;
    c->subset_draws[1].order = 0;
    EXPECT_EQ(GetPassMaxOrder(3), 2);
    AdvanceAllModels(0);
    EXPECT_EQ(GetPassMaxOrder(9), 0);
    EXPECT_EQ(GetPassMaxOrder(3), -1);
}

TEST_F(Models, PassTableCoversSharedAndOwnMeshesInAnyListOrder) {
    // Two models share the cube between a skinned model and a private cube.
    CModel* a = load(cube_);
    CModel* s = load(skinned_);
    CModel* b = load(cube_);
    CModel* d = load(cube_, true);
    ASSERT_EQ(a->mesh, b->mesh);
    for (int p : {5, 7}) EXPECT_EQ(GetPassMaxOrder(p), -1) << p;
    D3DMesh* shared = container(a);
    D3DMesh* own = container(d);
    shared->subset_draws[0].pass = 5;
    shared->subset_draws[0].order = 3;
    own->subset_draws[1].pass = 7;
    own->subset_draws[1].order = 4;
    AdvanceAllModels(0);
    EXPECT_EQ(GetPassMaxOrder(5), 3);
    EXPECT_EQ(GetPassMaxOrder(7), 4);
    EXPECT_EQ(MeshBounds(b->mesh)->passMaxOrder[5], 3);
    EXPECT_EQ(MeshBounds(d->mesh)->passMaxOrder[5], -1);
    EXPECT_EQ(MeshBounds(d->mesh)->passMaxOrder[7], 4);
    EXPECT_EQ(MeshBounds(s->mesh)->passMaxOrder[7], -1);
    // A model that loads again leaves its old mesh's records behind.
    ASSERT_EQ(d->Load(cube_.c_str(), &seen_, nullptr, true, D3DXMESH_SYSTEMMEM), S_OK);
    AdvanceAllModels(0);
    EXPECT_EQ(GetPassMaxOrder(7), -1);
    container(d)->subset_draws[1].pass = 7;
    container(d)->subset_draws[1].order = 6;
    AdvanceAllModels(0);
    EXPECT_EQ(GetPassMaxOrder(7), 6);
    // The table follows each release: the shared cube's pass stays while
    // one of its models does.
    release(d);
    EXPECT_EQ(GetPassMaxOrder(7), -1);
    release(a);
    EXPECT_EQ(GetPassMaxOrder(5), 3);
    release(b);
    EXPECT_EQ(GetPassMaxOrder(5), -1);
}

// A new mesh widens a current table at once; after a release the table is
// rebuilt from the live meshes alone when next read.
TEST_F(Models, PassTableFollowsLoadsAfterAndBetweenReleases) {
    CModel* a = load(cube_);
    CModel* s = load(skinned_);
    for (int p = 0; p < kPassCount; ++p) {
        EXPECT_EQ(GetPassMaxOrder(p),
                  std::max(MeshBounds(a->mesh)->passMaxOrder[p], MeshBounds(s->mesh)->passMaxOrder[p]))
            << p;
    }
    release(s);
    D3DMesh* c = container(a);
    c->subset_draws[0].pass = 5;
    c->subset_draws[0].order = 3;
    AdvanceAllModels(0);
    EXPECT_EQ(GetPassMaxOrder(5), 3);
    release(a);
    CModel* t = load(skinned_);
    for (int p = 0; p < kPassCount; ++p) EXPECT_EQ(GetPassMaxOrder(p), MeshBounds(t->mesh)->passMaxOrder[p]) << p;
    EXPECT_EQ(GetPassMaxOrder(5), -1);
}

// Models leave the list in any order, the rest keep theirs, and a model
// that outlives a reset of the list leaves nothing behind when released.
TEST_F(Models, ListKeepsCreationOrderThroughReleasesAndResets) {
    CModel* a = load(cube_);
    CModel* b = load(cube_);
    CModel* c = load(skinned_);
    CModel* d = load(cube_);
    release(b);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{a, c, d}));
    release(d);
    release(a);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{c}));
    ResetModels();
    EXPECT_TRUE(ModelList().empty());
    SetSubsetSetup(record_setup);
    CModel* e = load(cube_);
    release(c);
    EXPECT_EQ(ModelList(), (std::list<CModel*>{e}));
}

TEST_F(Models, FailingSetUpStopsTheRemainingSubsets) {
    seen_.setup_result = E_FAIL;
    CModel* a = load(cube_, false, E_FAIL);
    ASSERT_NE(a->mesh, nullptr);
    EXPECT_EQ(seen_.setups, (std::vector<int32_t>{0}));
    D3DMesh* c = container(a);
    ASSERT_NE(c->subset_draws, nullptr);
    EXPECT_TRUE(c->subset_draws[1].vertexIndices.empty());
    // The records made so far go with the mesh (the leak checker of the
    // sanitizer build holds this).
}

TEST_F(Models, MissingFileLeavesTheModelWithoutAMesh) {
    CModel* a = load(cube_ + ".missing", false, E_FAIL);
    EXPECT_EQ(a->mesh, nullptr);
    EXPECT_EQ(a->Name(), nullptr);
    EXPECT_EQ(a->SetAnimation(0), E_FAIL);
    a->Update(0.1, nullptr);
    EXPECT_EQ(a->SetWorldMatrix(D3DXMATRIX()), nullptr);
}

TEST_F(Models, ClockFollowerNeverStepsBackwards) {
    CModel* a = load(cube_);
    a->flags |= CModel::kFollowsClock;
    a->speed = 2.0;
    ModelClock() = 5.0;
    a->Update(0.1, nullptr);
    EXPECT_DOUBLE_EQ(a->time, 5.0);
    ModelClock() = 2.0;
    a->Update(0.1, nullptr);
    EXPECT_DOUBLE_EQ(a->time, 2.0);
    ModelClock() = 2.5;
    a->Update(0.1, nullptr);
    // Steps handed to the records: clock advance x speed.
    EXPECT_EQ(seen_.steps, (std::vector<double>{10.0, 10.0, 0.0, 0.0, 1.0, 1.0}));

    // A free-running model: its own time scaled by speed, the step as given.
    CModel* b = load(cube_);
    b->speed = 0.5;
    seen_.steps.clear();
    b->Update(0.25, nullptr);
    EXPECT_DOUBLE_EQ(b->time, 0.125);
    EXPECT_EQ(seen_.steps, (std::vector<double>{0.125, 0.125}));
}

// Where the skinned container's vertex 0 is now.
D3DXVECTOR3 first_vertex(D3DMesh* c) {
    void* data = nullptr;
    EXPECT_EQ(c->MeshData.pMesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
    D3DXVECTOR3 v;
    std::memcpy(&v, data, sizeof v);
    c->MeshData.pMesh->UnlockVertexBuffer();
    return v;
}

TEST_F(Models, AdvanceByZeroPosesAnimatingModelsOnly) {
    CModel* moving = load(skinned_);
    CModel* frozen = load(skinned_);
    frozen->flags &= static_cast<uint8_t>(~CModel::kAnimating);
    D3DXMATRIX to_the_right;
    D3DXMatrixTranslation(&to_the_right, 5, 0, 0);
    for (CModel* m : {moving, frozen}) {
        ASSERT_EQ(m->SetAnimation(0), S_OK);
        EXPECT_EQ(m->SetWorldMatrix(to_the_right), m->mesh);
    }
    const D3DXVECTOR3 before = first_vertex(first_container(frozen->mesh->root));
    EXPECT_EQ(AdvanceAllModels(0), 0);
    const D3DXVECTOR3 posed = first_vertex(first_container(moving->mesh->root));
    // The object transform (scale 2, a quarter turn, then (1, 2, 3)) and the
    // placement carry the bind-pose vertex (-1, 0, 0).
    D3DXVECTOR3 want;
    D3DXVECTOR3 rest(-1, 0, 0);
    D3DXMATRIX whole = moving->local * to_the_right;
    D3DXVec3TransformCoord(&want, &rest, &whole);
    EXPECT_NEAR(posed.x, want.x, 1e-4f);
    EXPECT_NEAR(posed.y, want.y, 1e-4f);
    EXPECT_NEAR(posed.z, want.z, 1e-4f);
    EXPECT_GT(posed.x, 4.0f);
    EXPECT_EQ(first_vertex(first_container(frozen->mesh->root)), before);
}

TEST_F(Models, BoundsOfATurnedBoxHoldAllItsCorners) {
    CModel* a = load(cube_);
    D3DXMATRIX quarter_turn;
    D3DXMatrixRotationY(&quarter_turn, 0.78539816f);
    a->SetWorldMatrix(quarter_turn);
    a->Update(0, nullptr);
    D3DXVECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    ASSERT_EQ(ComputeBoundingBoxMesh(a->mesh, a->mesh->root, &min, &max), S_OK);
    const float r = std::sqrt(2.0f);
    EXPECT_NEAR(min.x, -r, 1e-5f);
    EXPECT_NEAR(max.x, r, 1e-5f);
    EXPECT_NEAR(min.z, -r, 1e-5f);
    EXPECT_NEAR(max.z, r, 1e-5f);
    EXPECT_NEAR(min.y, -1.0f, 1e-6f);
    EXPECT_NEAR(max.y, 1.0f, 1e-6f);
}

TEST_F(Models, VisitWalksFramesContainersAndRecordsUntilAVisitEnds) {
    CModel* a = load(cube_);
    struct Walk {
        std::vector<std::string> steps;
        int end_at = -1;
        int containers = 1;
    } walk;
    const auto visit = [](CModel*, D3DFrame* frame, D3DMesh* container, SSubsetDraw* record, void* argument) {
        auto* w = static_cast<Walk*>(argument);
        w->steps.push_back(record ? "record " + std::to_string(record->subset)
                           : container ? "container"
                                       : std::string("frame ") + (frame->Name ? frame->Name : ""));
        if (container && !record) return w->containers;
        return static_cast<int>(w->steps.size()) == w->end_at ? 0 : 1;
    };
    EXPECT_EQ(a->VisitSubsets(visit, &walk), 1);
    EXPECT_EQ(walk.steps, (std::vector<std::string>{"frame Box", "container", "record 0", "record 1", "record 2"}));
    walk = Walk{{}, 3};
    EXPECT_EQ(a->VisitSubsets(visit, &walk), 0);
    EXPECT_EQ(walk.steps.size(), 3u);
    walk = Walk{{}, -1, -1};
    EXPECT_EQ(a->VisitSubsets(visit, &walk), 1);
    EXPECT_EQ(walk.steps, (std::vector<std::string>{"frame Box", "container"}));
}

TEST_F(Models, WideIndexMeshCollectsTheSameVertices) {
    CModel* a = load(cube_);
    D3DMesh* narrow = container(a);
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(narrow->MeshData.pMesh->CloneMeshFVF(D3DXMESH_32BIT | D3DXMESH_SYSTEMMEM,
                                                   narrow->MeshData.pMesh->GetFVF(), nullptr, &clone),
              S_OK);
    ASSERT_TRUE(clone->GetOptions() & D3DXMESH_32BIT);
    auto* wide = new D3DMesh();
    wide->MeshData.pMesh = clone;
    wide->attribute_table = narrow->attribute_table;
    for (DWORD id : {0u, 1u, 2u}) {
        std::vector<DWORD> from_narrow, from_wide;
        ASSERT_EQ(CollectSubsetVertices(narrow, id, &from_narrow), S_OK);
        ASSERT_EQ(CollectSubsetVertices(wide, id, &from_wide), S_OK);
        EXPECT_EQ(from_wide, from_narrow) << id;
    }
    std::vector<DWORD> front;
    ASSERT_EQ(CollectSubsetVertices(wide, 0, &front), S_OK);
    EXPECT_EQ(front, (std::vector<DWORD>{0, 1, 2, 3}));
    D3DXVECTOR3 min, max;
    ASSERT_EQ(SubsetBoundingBox(wide, front, &min, &max), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(max, D3DXVECTOR3(1, 1, -1));
    // An empty list keeps the inverted box; an index past the vertices is
    // left out.
    ASSERT_EQ(SubsetBoundingBox(wide, {}, &min, &max), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(max, D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    ASSERT_EQ(SubsetBoundingBox(wide, {6, 70000}, &min, &max), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(max, D3DXVECTOR3(1, 1, 1));
    wide->Release();
}

TEST_F(Models, MeshBoundingBoxWithAndWithoutAMatrix) {
    CModel* a = load(cube_);
    ID3DXMesh* mesh = container(a)->MeshData.pMesh;
    D3DXVECTOR3 min, max;
    ASSERT_EQ(MeshBoundingBox(mesh, &min, &max, nullptr), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(max, D3DXVECTOR3(1, 1, 1));
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    ASSERT_EQ(MeshBoundingBox(mesh, &min, &max, &moved), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(9, -1, -1));
    EXPECT_EQ(max, D3DXVECTOR3(11, 1, 1));
}

// Many skinned models advanced with the work spread over the workers, frame
// after frame, while the main thread poses the next models; the threaded
// build runs this under ThreadSanitizer.
TEST_F(Models, SkinningOnTheWorkersMatchesSkinningInline) {
    seen_.give_update = false;
    platform::testing::system_facts facts;
    facts.processors = 5;
    facts.affinity = 0x1F;
    platform::testing::set_system_facts(facts);
    ResetSystemReport();
    std::vector<CModel*> models;
    for (int i = 0; i < 12; ++i) {
        CModel* m = load(skinned_);
        ASSERT_EQ(m->SetAnimation(static_cast<UINT>(i % 2)), S_OK);
        models.push_back(m);
    }
    for (int frame = 0; frame < 10; ++frame) AdvanceAllModels(1.0 / 30);
    EXPECT_GE(SkinningWorkerCount(), 2);
    EXPECT_FALSE(SkinningPending);
    std::vector<D3DXVECTOR3> threaded;
    for (CModel* m : models) threaded.push_back(first_vertex(first_container(m->mesh->root)));
    for (size_t i = 0; i < models.size(); ++i) {
        D3DMesh* c = first_container(models[i]->mesh->root);
        ASSERT_EQ(SkinMeshContainer(c), S_OK);
        EXPECT_EQ(first_vertex(c), threaded[i]) << i;
    }
    for (CModel* m : models) release(m);
    ReleaseAllMeshes();
    platform::testing::set_system_facts({});
    ResetSystemReport();
}

}  // namespace
