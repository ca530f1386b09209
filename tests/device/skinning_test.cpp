#include "device/skinning.h"

#include "engine/system_report.h"
#include "platform/testing.h"
#include "platform/xfile_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Skinning : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run in parallel processes: each loads a file of its own.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + test->test_suite_name() + "." + test->name() + ".x";
        std::ofstream(path_, std::ios::binary) << kTwoBoneModel;
    }
    void TearDown() override {
        ThreadedSkinningDepth = 0;
        ReleaseAllMeshes();
        platform::testing::set_system_facts({});
        ResetSystemReport();
        std::remove(path_.c_str());
    }
    D3DObject* load() {
        D3DObject* object = nullptr;
        EXPECT_EQ(D3DObject::Create(&object, path_.c_str(), D3DXMESH_SYSTEMMEM), S_OK);
        if (!object) throw std::runtime_error("the model did not load");
        // Bone 1 moves one unit along x; bone 2 stays in its bind pose.
        auto* bone1 = static_cast<D3DFrame*>(D3DXFrameFind(object->root, "Bone1"));
        auto* bone2 = static_cast<D3DFrame*>(D3DXFrameFind(object->root, "Bone2"));
        D3DXMatrixTranslation(&bone1->combined, 1, 1, 0);
        D3DXMatrixTranslation(&bone2->combined, 0, 2, 0);
        return object;
    }
    static D3DMesh* body(D3DObject* object) { return static_cast<D3DMesh*>(object->root->pMeshContainer); }
    static float x_of(D3DMesh* m, DWORD vertex) {
        void* p = nullptr;
        m->MeshData.pMesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
        const float x = static_cast<float*>(p)[vertex * 8];
        m->MeshData.pMesh->UnlockVertexBuffer();
        return x;
    }
    std::string path_;
};

TEST(SkinningPool, TwoToEightWorkersFromTheAffinityMask) {
    const struct {
        uint32_t processors;
        int workers;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {9, 8}, {16, 8}, {64, 8}};
    for (const auto& c : cases) EXPECT_EQ(SkinningPoolSize(c.processors), c.workers) << c.processors;
}

// The waiting thread skins beside the woken workers, so a batch runs on no
// more threads than processors and wakes none that would find nothing left.
TEST(SkinningPool, BatchWorkersLeaveTheWaitingThreadAProcessor) {
    const struct {
        int pool, processors;
        size_t jobs;
        int woken;
    } cases[] = {{8, 4, 100, 3}, {8, 16, 100, 8}, {2, 4, 100, 2}, {8, 1, 100, 0}, {8, 0, 100, 0},
                 {8, 16, 3, 2},  {8, 16, 1, 0},   {8, 16, 0, 0},  {0, 16, 100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SkinningBatchWorkers(c.pool, c.processors, c.jobs), c.woken)
            << c.pool << " " << c.processors << " " << c.jobs;
    }
}

TEST_F(Skinning, DepthZeroSkinsAtOnceWithoutThreads) {
    D3DObject* object = load();
    EXPECT_EQ(x_of(body(object), 0), -1.0f);
    EXPECT_EQ(QueueSkinning(object, body(object)), S_OK);
    EXPECT_EQ(SkinningWorkerCount(), 0);
    EXPECT_FALSE(SkinningPending);
    EXPECT_NEAR(x_of(body(object), 0), 0.0f, 1e-5f);   // bone 1 alone
    EXPECT_NEAR(x_of(body(object), 2), 1.5f, 1e-5f);   // half of each bone
    EXPECT_EQ(QueueSkinning(object, nullptr), S_OK);
    object->Release();
}

TEST_F(Skinning, WorkersSkinEveryQueuedContainerAndKeepReleasedObjectsAlive) {
    platform::testing::system_facts facts;
    facts.processors = 16;
    facts.affinity = 0xFFFF;  // 16 processors
    platform::testing::set_system_facts(facts);
    ResetSystemReport();
    const size_t before = D3DObject::List().size();
    std::vector<D3DObject*> objects;
    for (int i = 0; i < 24; ++i) objects.push_back(load());
    static std::vector<float> at_death;
    at_death.clear();
    ThreadedSkinningDepth = 1;
    for (D3DObject* o : objects) {
        QueueSkinning(o, body(o));
        QueueSkinning(o, body(o));  // queued twice: still one job
    }
    EXPECT_EQ(SkinningWorkerCount(), 8);
    EXPECT_TRUE(SkinningPending);
    // The owner lets go of the last object while its job may still be queued.
    D3DObject* last = objects.back();
    objects.pop_back();
    last->destroy_callback = [](D3DObject* o, void*) { at_death.push_back(x_of(body(o), 0)); };
    last->Release();
    WaitForSkinningWorkers();
    ThreadedSkinningDepth = 0;
    EXPECT_FALSE(SkinningPending);
    ASSERT_EQ(at_death.size(), 1u);
    EXPECT_NEAR(at_death[0], 0.0f, 1e-5f);  // died after its job was done
    EXPECT_EQ(D3DObject::List().size(), before + objects.size());
    for (D3DObject* o : objects) {
        EXPECT_NEAR(x_of(body(o), 0), 0.0f, 1e-5f);
        EXPECT_NEAR(x_of(body(o), 4), 0.0f, 1e-5f);
    }
    for (D3DObject* o : objects) o->Release();
    ReleaseAllMeshes();
    EXPECT_EQ(SkinningWorkerCount(), 0);
    // With no pool, waiting returns at once.
    WaitForSkinningWorkers();
}

// Batches of every size, back to back, each posed differently: every
// container ends as skinning it inline would leave it, and no worker that
// wakes late touches the next batch's jobs before they are handed out.
TEST_F(Skinning, BackToBackBatchesOfEverySizeMatchInlineSkinning) {
    platform::testing::system_facts facts;
    facts.processors = 9;
    facts.affinity = 0x1FF;
    platform::testing::set_system_facts(facts);
    ResetSystemReport();
    std::vector<D3DObject*> objects;
    for (int i = 0; i < 12; ++i) objects.push_back(load());
    for (size_t round = 0; round < 40; ++round) {
        const size_t count = 1 + round % objects.size();
        const float shift = static_cast<float>(round) * 0.25f;
        for (D3DObject* o : objects) {
            auto* bone1 = static_cast<D3DFrame*>(D3DXFrameFind(o->root, "Bone1"));
            D3DXMatrixTranslation(&bone1->combined, 1 + shift, 1, 0);
        }
        ThreadedSkinningDepth = 1;
        for (size_t i = 0; i < count; ++i) QueueSkinning(objects[i], body(objects[i]));
        ThreadedSkinningDepth = 0;
        WaitForSkinningWorkers();
        ASSERT_FALSE(SkinningPending);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_NEAR(x_of(body(objects[i]), 0), shift, 1e-5f) << round << " " << i;
            ASSERT_NEAR(x_of(body(objects[i]), 2), 1.5f + shift * 0.5f, 1e-5f) << round << " " << i;
        }
    }
    EXPECT_EQ(SkinningWorkerCount(), 8);
    for (D3DObject* o : objects) o->Release();
}

TEST_F(Skinning, ReleaseAllMeshesEmptiesTheLists) {
    load();
    load();
    ReleaseAllMeshes();
    EXPECT_TRUE(D3DObject::List().empty());
    EXPECT_TRUE(D3DMesh::List().empty());
}

}  // namespace
