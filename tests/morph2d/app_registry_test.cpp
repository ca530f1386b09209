// The host and the model registry: aligned blocks, the 2 ms pacing under the
// clock's speed, models that were never started, the delayed deletion of
// released models and shutdown with models still queued.
#include "app_support.h"

#include "engine/log.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using morph2d_test::AppFixture;
using morph2d_test::TrackedModel;

TEST(MAppAllocatorTest, AlignedBlocksKeepTheirRawPointerAndRefuseSizesTheyCannotHold) {
    // A host of its own, outside the layer, for its allocation entry points.
    MAppAllocator* host = MAppAllocator::GetInstance();
    // Filling all 100 bytes before freeing checks that the block is fully usable and that writing
    // to it does not damage the stored raw pointer that the release needs.
    for (uint32_t alignment : {16u, 64u, 4096u}) {
        void* p = host->AllocateAligned(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        std::memset(p, 0xAB, 100);
        host->DeallocateAligned(p);
    }
    // size + alignment + the stored pointer does not fit the allocator's size.
    EXPECT_EQ(host->AllocateAligned(std::numeric_limits<uint32_t>::max() - 8, 64), nullptr);
    host->DeallocateAligned(nullptr);
    // This host was created by the test and not by a fixture, so it is released here; otherwise it
    // would live on into the next test.
    MAppAllocator::ReleaseInstance();
    EXPECT_FALSE(MAppAllocator::HasInstance());
}

class RegistryTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        model = load("hina.morph.json");
        ASSERT_NE(model, nullptr);
        // Starting a motion is what makes the registry update the model; without it the clocks
        // below would stay at 0.
        model->PlayMotionByName("Idle", 2);
    }
    MAppModel* model = nullptr;
};

TEST_F(RegistryTest, FramesOfOneMillisecondStepEverySecondFrameByTwo) {
    struct Case {
        double speed;
        std::vector<float> clocks;  // the model clock after each 1 ms frame
    };
    // Scaled time is gathered until it reaches 2 ms. At speed 1 the first frame gathers 1 ms and
    // does nothing, and the second steps by 0.002. At speed 2 each frame already brings 2 ms, and
    // at speed 0 the sum never grows.
    const Case cases[] = {
        {1.0, {0.0f, 0.002f, 0.002f, 0.004f}},
        {2.0, {0.002f, 0.004f, 0.006f, 0.008f}},
        {0.0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // A remainder left by the previous case would shift which frames step, so the sum starts
        // from zero.
        GetMorph2DClock()->accumulated = 0.0;
        GetMorph2DClock()->speed = c.speed;
        const float start = model->GetModelClock();
        for (size_t frame = 0; frame < c.clocks.size(); ++frame) {
            registry()->OnUpdate(0.001);
            EXPECT_NEAR(model->GetModelClock() - start, c.clocks[frame], 1e-6) << "speed " << c.speed << " frame " << frame;
        }
    }
    // A zero frame time leaves everything as it was.
    GetMorph2DClock()->speed = 1.0;
    const float before = model->GetModelClock();
    registry()->OnUpdate(0.0);
    EXPECT_EQ(model->GetModelClock(), before);
}

TEST_F(RegistryTest, TheModelsOwnSpeedScalesTheStepAndAModelNeverStartedIsNeverUpdated) {
    MAppModel* idle = load("hina.morph.json");
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->IsUpdating());
    EXPECT_FALSE(idle->IsInitialized());
    model->SetSpeed(0.5);
    const float start = model->GetModelClock();
    // Ten frames of 0.01 s at half speed give 0.05 s. The second model gets the same calls but was
    // never started, so its clock stays at 0.
    for (int i = 0; i < 10; ++i) registry()->OnUpdate(0.01);
    EXPECT_NEAR(model->GetModelClock() - start, 0.05f, 1e-5);
    EXPECT_EQ(idle->GetModelClock(), 0.0f);
    EXPECT_EQ(registry()->GetModelCount(), 2);
}

TEST_F(RegistryTest, AReleasedModelSurvivesOneDrawnFrameAndTheSecondDrainDeletesIt) {
    bool deleted = false;
    TrackedModel* tracked = load<TrackedModel>("hina.morph.json", &deleted, nullptr);
    ASSERT_NE(tracked, nullptr);
    registry()->ReleaseAllModels();
    EXPECT_EQ(registry()->GetModelCount(), 0);
    EXPECT_TRUE(tracked->IsReleasing());
    // The queue holds the fixture's model as well as the tracked one.
    ASSERT_EQ(registry()->GetReleaseQueue().GetSize(), 2);

    // Released models are neither updated nor drawn, but still whole.
    const float clock = tracked->GetModelClock();
    registry()->OnUpdate(0.1);
    EXPECT_EQ(tracked->GetModelClock(), clock);
    tracked->Draw();
    // The first drain only marks a frame as passed and keeps both models; the next one deletes
    // them.
    registry()->DrainReleaseQueue();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(registry()->GetReleaseQueue().GetSize(), 2);
    registry()->DrainReleaseQueue();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(registry()->GetReleaseQueue().GetSize(), 0);
}

TEST_F(RegistryTest, ShutdownDeletesQueuedModelsBeforeTheFrameworkIsDisposed) {
    bool deleted = false, frameworkUp = false;
    ASSERT_NE(load<TrackedModel>("hina.morph.json", &deleted, &frameworkUp), nullptr);
    registry()->ReleaseAllModels();
    // One drain leaves the model a step short of deletion, so it is the shutdown that has to
    // finish the job.
    registry()->DrainReleaseQueue();
    ASSERT_FALSE(deleted);
    Morph2DShutdown();
    // Tells the fixture that the layer is already down.
    running = false;
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(frameworkUp);
    EXPECT_FALSE(MorphFramework::IsInitialized());
    EXPECT_EQ(GetMorph2DClock(), nullptr);
    EXPECT_FALSE(MAppAllocator::HasInstance());
    EXPECT_FALSE(MAppMorph2DManager::HasInstance());
    // A second shutdown has nothing to do.
    Morph2DShutdown();
}

TEST_F(RegistryTest, DeviceLossDropsEveryRendererAndTheRestoreRebuildsThemWithNewTextureIds) {
    const uint64_t first = model->GetBoundTextureIds()[0];
    ASSERT_NE(model->GetRenderer(), nullptr);
    IDirect3DDevice9Ex* d = device();
    for (int loss = 0; loss < 3; ++loss) {
        platform::testing::d3d9_lose_device(d);
        platform::testing::d3d9_restore_device(d);
        // The reset must follow the restore, since it is what rebuilds the resources. Three rounds
        // would also expose a handler registered again on each reset.
        ASSERT_EQ(D3DApp::instance()->Reset(nullptr), S_OK) << loss;
    }
    ASSERT_NE(model->GetRenderer(), nullptr);
    ASSERT_EQ(model->GetBoundTextureIds().GetSize(), 1);
    EXPECT_GT(model->GetBoundTextureIds()[0], first);
    EXPECT_NE(view()->GetSprite(), nullptr);
    EXPECT_NE(MAppAllocator::GetInstance()->GetSpriteEffect(), nullptr);
    // One registration of the view's handler, however many resets.
    EXPECT_TRUE(D3DApp::RemoveResetCallback(&Morph2DView::OnDeviceReset, view()));
    // The removal above took out the single registration, so a second one finds nothing.
    EXPECT_FALSE(D3DApp::RemoveResetCallback(&Morph2DView::OnDeviceReset, view()));
}

TEST_F(AppFixture, TheLogLineEndsInCrLfAndIsCutAfter65531Characters) {
    Morph2DLog("[APP]%s", "x");
    EXPECT_EQ(take_log(), "[APP]x\r\n");
    const std::string longText(70000, 'a');
    Morph2DLog("%s", longText.c_str());
    const std::string line = take_log();
    // The cut applies to the text alone; CR and LF are added after it, which makes 65533
    // characters.
    EXPECT_EQ(line.size(), 65531u + 2u);
    EXPECT_EQ(line.substr(line.size() - 3), "a\r\n");
    LogEnabled = 0;
    Morph2DLog("quiet");
    // The switch is global, so it is turned back on at once for the tests that follow.
    LogEnabled = 1;
    EXPECT_EQ(take_log(), "");
}

TEST_F(AppFixture, ReadModelFileGivesTheBytesWithFourZerosOrNullForAMissingFile) {
    folder.write("a.json", std::string("{}"));
    // A preset of 99 shows that the size is really written, as 2 on success and as 0 on failure.
    uint32_t size = 99;
    uint8_t* bytes = ReadModelFile(path_of("a.json").c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 2u);
    // Compares six bytes although the size says 2: the four zeros lie behind the counted data.
    EXPECT_EQ(std::memcmp(bytes, "{}\0\0\0\0", 6), 0);
    // The caller owns the buffer and must free it with LocalFree, not with delete or free.
    LocalFree(bytes);
    EXPECT_EQ(ReadModelFile(path_of("missing.json").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(take_log().find("File not found."), std::string::npos);
}

}  // namespace
