/*
 * Checks how the Direct3D 9 object is created and how the application object manages its device.
 * The first tests replace the runtime's entry points with recording stubs, or switch on the null
 * Direct3D 9, and need no real device. The others run on the fixture's application object and
 * examine the log, the published wrapper, the reset callbacks and the release of textures. Stub
 * state and the callback list are shared between tests, so each test sets or cleans up what it
 * uses.
 */
#include "device/d3d_app.h"

#include "device/d3d_runtime.h"
#include "device/texture.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dunvel::testing_support::d3d_app_test;

// ---- creation order ----

struct fake_runtime {
    // The entry points are plain function pointers without a context argument, so the stubs can
    // reach their settings and records through static members alone. The calls have to be cleared
    // before each case.
    static inline std::vector<std::string> calls;
    static inline bool ex_works = true;
    static inline bool on12_works = true;
    static inline IDirect3D9Ex* ex_object = nullptr;
    static inline IDirect3D9Ex* on12_object = nullptr;
    static inline dunvel::device::d3d9on12_args_t last_args{};
    static inline UINT last_count = 0;

    static HRESULT create9ex(UINT sdk, IDirect3D9Ex** out) {
        calls.push_back("9Ex/" + std::to_string(sdk));
        *out = ex_works ? ex_object : nullptr;
        return ex_works ? S_OK : E_FAIL;
    }
    static HRESULT create9on12(UINT sdk, dunvel::device::d3d9on12_args_t* args, UINT count, IDirect3D9Ex** out) {
        calls.push_back("9On12/" + std::to_string(sdk));
        // Copied, because the caller's record need not outlive the call. After the loop it still
        // holds the arguments of the latest 9On12 call.
        last_args = *args;
        last_count = count;
        *out = on12_works ? on12_object : nullptr;
        return on12_works ? S_OK : E_FAIL;
    }
};

TEST(D3DRuntimeTest, CreationFollowsThePreference) {
    // These addresses are mere markers to tell which stub's result came back. They point to no
    // object, so nothing may call or release them.
    auto* ex = reinterpret_cast<IDirect3D9Ex*>(0x1000);
    auto* on12 = reinterpret_cast<IDirect3D9Ex*>(0x2000);
    fake_runtime::ex_object = ex;
    fake_runtime::on12_object = on12;
    struct Case {
        bool exported, prefer, ex_works, on12_works;
        std::vector<std::string> calls;
        IDirect3D9Ex* result;
    };
    // The strings give the expected order of attempts as well as their number; 32 is
    // D3D_SDK_VERSION. A successful first attempt must end the search, and a null result is right
    // when every available attempt fails.
    const Case cases[] = {
        // Without the translation layer's entry point: 9Ex alone, whatever the preference.
        {false, true, true, true, {"9Ex/32"}, ex},
        {false, false, true, true, {"9Ex/32"}, ex},
        {false, true, false, true, {"9Ex/32"}, nullptr},
        // Preferred: 9On12 first, 9Ex only when it fails.
        {true, true, true, true, {"9On12/32"}, on12},
        {true, true, true, false, {"9On12/32", "9Ex/32"}, ex},
        {true, true, false, false, {"9On12/32", "9Ex/32"}, nullptr},
        // Not preferred: 9Ex first, 9On12 when it fails.
        {true, false, true, true, {"9Ex/32"}, ex},
        {true, false, false, true, {"9Ex/32", "9On12/32"}, on12},
        {true, false, false, false, {"9Ex/32", "9On12/32"}, nullptr},
    };
    for (const Case& c : cases) {
        fake_runtime::calls.clear();
        fake_runtime::ex_works = c.ex_works;
        fake_runtime::on12_works = c.on12_works;
        dunvel::device::runtime_entry_points_t entry;
        entry.create9ex = &fake_runtime::create9ex;
        // Left unset, this entry models a runtime that does not export the 9On12 function.
        if (c.exported) entry.create9on12ex = &fake_runtime::create9on12;
        EXPECT_EQ(dunvel::device::create_direct3d(c.prefer, entry), c.result)
            << c.exported << c.prefer << c.ex_works << c.on12_works;
        EXPECT_EQ(fake_runtime::calls, c.calls) << c.exported << c.prefer << c.ex_works << c.on12_works;
    }
    // One override record that switches the layer on and names no device or queue.
    EXPECT_EQ(fake_runtime::last_count, 1u);
    EXPECT_EQ(fake_runtime::last_args.Enable9On12, TRUE);
    EXPECT_EQ(fake_runtime::last_args.pD3D12Device, nullptr);
    EXPECT_EQ(fake_runtime::last_args.NumQueues, 0u);
    EXPECT_EQ(fake_runtime::last_args.NodeMask, 0u);
}

// Hardware processing takes both the transform and light capability and a vertex shader version
// above 1.1. The values are creation flags: 0x26 is software processing 0x20 with multithreaded
// 0x4 and FPU preserve 0x2, and 0x46 has hardware processing 0x40 instead.
TEST(D3DRuntimeTest, VertexProcessingNeedsMoreThanShaderOneOne) {
    struct Case {
        DWORD dev_caps, vs;
        DWORD behaviour;
        std::string label;
    };
    const Case cases[] = {
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1), 0x26, "Software vp"},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), 0x46, "Hardware vp"},
        {0, D3DVS_VERSION(3, 0), 0x26, "Software vp"},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps{};
        caps.DevCaps = c.dev_caps;
        caps.VertexShaderVersion = c.vs;
        const auto vp = dunvel::device::vertex_processing_for(caps);
        EXPECT_EQ(vp.behaviour, c.behaviour) << c.vs;
        EXPECT_EQ(vp.label, c.label) << c.vs;
    }
}

// Create makes the Direct3D object but no device, which is why device is still null; SetDevice
// supplies it. The null runtime must be on before the first Create and is switched off again at
// the end, since the switch would carry over to other tests.
TEST(D3DAppCreateTest, ReplacesTheManagerAndDestroyClearsTheWrapper) {
    platform::testing::use_null_d3d9(true);
    ASSERT_TRUE(D3DApp::Create(false));
    D3DApp* first = D3DApp::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->d3d, nullptr);
    EXPECT_EQ(first->device, nullptr);
    ASSERT_TRUE(D3DApp::Create(true));
    EXPECT_NE(D3DApp::instance(), nullptr);
    D3DApp::Destroy();
    EXPECT_EQ(D3DApp::instance(), nullptr);
    EXPECT_EQ(dunvel::graphic_services::d3d().device, nullptr);
    platform::testing::use_null_d3d9(false);
}

// ---- device ----

TEST_F(d3d_app_test, SetDeviceReportsTheDriverAndPublishesTheDevice) {
    D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters(640, 480);
    ASSERT_EQ(app().SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
    const std::string log = take_log();
    // Driver names and versions vary by machine, so just their labels are looked for. The mode
    // line stops at the second x for the same reason: what follows it is left open.
    for (const char* line : {"Display Driver Name: ", "Driver File Name: ", "Driver Version: ", "Device Type: HAL\r\n",
                             "Behavior: ", "Pixel Shader: ", "Vertex Shader: ", "Backend: Direct3D 9\r\n",
                             "Desktop: ", "\r\nChanged windowed mode: 640x480x", "Back Buffer:  640x480(X8R8G8B8)\r\n",
                             "Depth Buffer: 640x480(D24S8)\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // The wrapper is what graphic services hand out, so its device and back buffer size must agree
    // with the application object after SetDevice.
    const D3DApplication& wrapper = dunvel::graphic_services::d3d();
    EXPECT_EQ(wrapper.device, device());
    EXPECT_EQ(wrapper.back_buffer_width, 640u);
    EXPECT_EQ(wrapper.back_buffer_height, 480u);
    EXPECT_EQ(app().viewport.Width, 640u);
    EXPECT_EQ(app().viewport.Height, 480u);
    EXPECT_EQ(app().capability_flags & 2u, 2u);
}

TEST_F(d3d_app_test, SelectAdapterFailureIsLoggedWithAnEmptyName) {
    EXPECT_EQ(app().SelectAdapter(0, D3DDEVTYPE_REF), D3DERR_NOTAVAILABLE);
    // With position 0, rfind can match at the very start and nowhere else, so the log has to begin
    // with the colon after the empty name.
    EXPECT_EQ(take_log().rfind(": ", 0), 0u);
}

// Collects calls as "phase/result". The object is passed as the context pointer, so one static
// function can serve several logs; function and context together identify a registration.
struct callback_log {
    std::vector<std::string> calls;
    static void record(int phase, int result, void* context) {
        static_cast<callback_log*>(context)->calls.push_back(std::to_string(phase) + "/" + std::to_string(result));
    }
};

// The same pair is registered twice and removed once, so one reset must give a single set of
// calls. A successful reset reports phase 0 with result 0, then phase 1 with result 1. The last
// registration is removed before the local log goes out of scope.
TEST_F(d3d_app_test, ResetCallbacksAreRemovedOneMatchAtATime) {
    callback_log a;
    D3DApp::AddResetCallback(&callback_log::record, &a);
    D3DApp::AddResetCallback(&callback_log::record, &a);
    EXPECT_TRUE(D3DApp::RemoveResetCallback(&callback_log::record, &a));
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"0/0", "1/1"}));
    EXPECT_TRUE(D3DApp::RemoveResetCallback(&callback_log::record, &a));
    EXPECT_FALSE(D3DApp::RemoveResetCallback(&callback_log::record, &a));
}

// A callback may unregister another during the walk: that one is not called any more.
TEST_F(d3d_app_test, CallbackRemovedDuringTheWalkIsNotCalled) {
    // The remover is registered ahead of its victim, so it runs first and removes it in phase 0
    // before its turn comes. It also passes both phases on to the victim's log by hand. A direct
    // call to the removed callback would show up there as a second "0/0".
    callback_log first, second;
    struct remover {
        callback_log* victim;
        static void run(int phase, int result, void* context) {
            auto* self = static_cast<remover*>(context);
            callback_log::record(phase, result, self->victim);
            if (phase == 0) D3DApp::RemoveResetCallback(&callback_log::record, self->victim);
        }
    } remove_first{&first};
    D3DApp::AddResetCallback(&remover::run, &remove_first);
    D3DApp::AddResetCallback(&callback_log::record, &first);
    D3DApp::AddResetCallback(&callback_log::record, &second);
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    // `first` heard only what the remover passed on; `second` both phases.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"0/0", "1/1"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"0/0", "1/1"}));
    // The victim is already gone from the list; the other two must leave it before these locals
    // end.
    D3DApp::RemoveResetCallback(&remover::run, &remove_first);
    D3DApp::RemoveResetCallback(&callback_log::record, &second);
}

TEST_F(d3d_app_test, DestroyReleasesATextureWhateverItsCount) {
    D3DTexture* texture = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), S_OK);
    texture->AddRef();
    texture->AddRef();
    ASSERT_EQ(texture->refcount, 3);
    IDirect3DBaseTexture9* object = texture->texture;
    // An own reference keeps the Direct3D object alive past Destroy, so it can still be asked for
    // its count. The pointer is fetched beforehand because the wrapper must not be used
    // afterwards. If Destroy had lowered the wrapper's count of 3 by just one, Release would not
    // return 0.
    object->AddRef();
    D3DApp::Destroy();
    EXPECT_TRUE(D3DTexture::List().empty());
    EXPECT_EQ(object->Release(), 0u);  // ours was the last reference
}

// The display report says what this machine draws with, not that a Windows
// runtime failed to load.
TEST_F(d3d_app_test, DispInfoReportsMemoryAdapterAndMode) {
    D3D_DispInfo();
    const std::string log = take_log();
    EXPECT_EQ(log.rfind("\r\nAvailableTextureMem     : ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nDisplay Adapter         : " + std::string(D3DApp::instance()->adapter_identifier.Description)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\r\nDisplay Mode            : "), std::string::npos) << log;
    EXPECT_EQ(log.find("D3D_DispInfo"), std::string::npos) << log;
    // 0x8007 is the prefix of HRESULT values made from Win32 error codes, such as a library that
    // could not be loaded.
    EXPECT_EQ(log.find("0x8007"), std::string::npos) << log;
}

}  // namespace
