// Helpers of the application-layer tests: the Morph2D layer started over a
// device manager (null backend, or headless OpenGL for pixels) on a screen of
// the test's size, a folder holding the demo character's files (its mdl3
// written from the checked-in description) beside settings and motions the
// test writes, and a model that says when it is deleted.
#pragma once

#include "framework_support.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "mdl3write/mdl3_writer.h"
#include "mdl3write/morph_files.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/testing.h"
#include "support/pixel_device.h"
#include "support/present_parameters.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morph2d_test {

inline std::string demo_model_folder() { return DV_FIXTURES "/../../content/demo/model/"; }

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo character's mdl3 image, written from its description.
inline std::vector<uint8_t> demo_mdl3() {
    mdl3w::model m;
    int version = 4;
    std::string error;
    const bool parsed = mdl3w::parse_description(read_text(demo_model_folder() + "hina/hina.mdl3.txt"), m, version, error);
    EXPECT_TRUE(parsed) << error;
    return mdl3w::write(m, version, false).bytes;
}

// A motion of `seconds` without fades that moves one parameter.
inline std::string plain_motion(float seconds, const char* parameter = "ParamAngleX", float value = 10.0f) {
    mdl3w::motion_file motion;
    motion.duration = seconds;
    motion.fade_in = 0.0f;
    motion.fade_out = 0.0f;
    motion.curves = {{"Parameter", parameter, {}, {}, {0, value, 0, seconds, value}}};
    return mdl3w::to_json(motion);
}

// The demo setting's files, with the setting's own parts replaced by the
// test's where it gives them.
inline mdl3w::model_setting_file demo_setting(bool physics = true) {
    mdl3w::model_setting_file m;
    m.mdl = "hina/hina.mdl3";
    m.textures = std::vector<std::string>{"hina/texture_00.png"};
    if (physics) m.physics = "hina/hina.physics3.json";
    m.pose = "hina/hina.pose3.json";
    m.user_data = "hina/hina.userdata3.json";
    m.groups = std::vector<mdl3w::setting_group>{{"EyeBlink", {"ParamEyeLOpen", "ParamEyeROpen"}},
                                                 {"LipSync", {"ParamMouthOpenY"}}};
    m.hit_areas = std::vector<mdl3w::setting_hit_area>{{"ArtMesh_Face", "Head", {}, {}, {}, {}},
                                                       {"ArtMesh_Body", "Body", {}, {}, {}, {}}};
    return m;
}

// A model that reports its deletion and whether the Framework was still up.
class TrackedModel : public MAppModel {
public:
    TrackedModel(bool* deleted, bool* frameworkUp) : _deleted(deleted), _frameworkUp(frameworkUp) {}
    ~TrackedModel() override {
        if (_deleted) *_deleted = true;
        if (_frameworkUp) *_frameworkUp = MorphFramework::IsInitialized();
    }

private:
    bool* _deleted;
    bool* _frameworkUp;
};

// The Framework started by the test allocator, a device manager on a screen
// of the given size, the layer started on it; a folder with the demo files.
class AppFixture : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        start_layer(1280, 720, false);
    }

    void TearDown() override {
        stop_layer();
        FrameworkTest::TearDown();
    }

    // Pixels: a headless OpenGL device (false and a skip where there is none).
    bool start_layer(int width, int height, bool pixels) {
        platform::testing::capture_debug_output(true);
        dunvel::graphic_services::reset();
        if (pixels) {
            if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) {
                skipped = why;
                return false;
            }
            platform::testing::use_null_d3d9(false);
            EXPECT_TRUE(dunvel::testing_support::make_pixel_device(static_cast<UINT>(width), static_cast<UINT>(height),
                                                                   true));
        } else {
            platform::testing::use_null_d3d9(true);
            EXPECT_TRUE(D3DApp::Create(false));
            D3DPRESENT_PARAMETERS pp =
                dunvel::testing_support::windowed_parameters(static_cast<UINT>(width), static_cast<UINT>(height));
            EXPECT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        }
        set_screen(width, height);
        Morph2DStartUp(D3DApp::instance() ? D3DApp::instance()->device : nullptr);
        running = true;
        write_demo_files();
        take_log();
        return true;
    }

    void stop_layer() {
        if (running) Morph2DShutdown();
        running = false;
        ResetRenderTargetSize();
        MorphRenderer_D3D9::SetConstantSettings(0, nullptr);
        D3DApp::Destroy();
        TextureFileCache::Clear();
        platform::testing::use_null_d3d9(false);
        platform::testing::capture_debug_output(false);
        dunvel::graphic_services::reset();
        dunvel::settings::ResetSettings();
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
    }

    static void set_screen(int width, int height) {
        dunvel::settings::Settings().ScreenWidth = static_cast<DWORD>(width);
        dunvel::settings::Settings().ScreenHeight = static_cast<DWORD>(height);
        auto& state = dunvel::startup::AppState();
        dunvel::startup::ComputeContentRect(width, height, state.content_scale, state.content_rect,
                                            state.content_aspect);
        ResetRenderTargetSize();
    }

    void write_demo_files() {
        folder.write("hina/hina.mdl3", demo_mdl3());
        for (const char* file : {"hina/texture_00.png", "hina/hina.physics3.json", "hina/hina.pose3.json",
                                 "hina/hina.userdata3.json", "hina/expressions/smile.exp3.json",
                                 "hina/motions/idle_00.motion.json", "hina/motions/idle_01.motion.json",
                                 "hina/motions/touch_00.motion.json", "hina.morph.json"})
            folder.write(file, read_text(demo_model_folder() + file));
    }

    std::string path_of(const std::string& relative) const { return (folder.path() / relative).string(); }

    void write_setting(const std::string& name, const mdl3w::model_setting_file& setting) {
        folder.write(name, mdl3w::to_json(setting));
    }

    // A model loaded from a setting of the folder, owned by the registry.
    template <class Model = MAppModel, class... A>
    Model* load(const std::string& setting, A&&... args) {
        auto* model = new Model(std::forward<A>(args)...);
        if (!model->LoadAssets(path_of(setting).c_str(), 3)) {
            delete model;
            return nullptr;
        }
        return model;
    }

    static MAppMorph2DManager* registry() { return MAppMorph2DManager::GetInstance(); }
    static Morph2DView* view() { return MAppAllocator::GetInstance()->GetView(); }
    static IDirect3DDevice9Ex* device() { return D3DApp::instance()->device; }

    // Frames of `dt` seconds until `seconds` have passed.
    static void run(double seconds, double dt = 1.0 / 60.0) {
        for (double t = 0.0; t < seconds - 1e-9; t += dt) registry()->OnUpdate(dt);
    }

    static std::string take_log() {
        std::string out;
        for (char16_t c : platform::testing::take_debug_output()) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    testsupport::temp_folder folder;
    bool running = false;
    std::string skipped;
};

}  // namespace morph2d_test
