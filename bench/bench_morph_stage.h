// The stage of a Morph2D benchmark: the demo character's files in a folder
// of the run's own, the Framework on an allocator of the process, and a
// headless OpenGL device as the app's device with the layer started on it.
#pragma once

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "mdl3write/mdl3_writer.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3d9.h"
#include "platform/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace dunvel::bench {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo character's files in a folder of the run's own, named after
// `prefix` and the process.
inline std::filesystem::path demo_folder(const std::string& prefix) {
    const std::string source = std::string(DV_SOURCE_DIR) + "/content/demo/model/";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    for (const char* file : {"hina/texture_00.png", "hina/hina.physics3.json", "hina/hina.pose3.json",
                             "hina/hina.userdata3.json", "hina/expressions/smile.exp3.json",
                             "hina/motions/idle_00.motion.json", "hina/motions/idle_01.motion.json",
                             "hina/motions/touch_00.motion.json", "hina.morph.json"}) {
        std::filesystem::create_directories((folder / file).parent_path());
        std::ofstream(folder / file, std::ios::binary) << read_text(source + file);
    }
    mdl3w::model m;
    int version = 4;
    std::string error;
    if (mdl3w::parse_description(read_text(source + "hina/hina.mdl3.txt"), m, version, error)) {
        const auto image = mdl3w::write(m, version, false);
        std::ofstream(folder / "hina/hina.mdl3", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    }
    return folder;
}

class malloc_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void DeallocateAligned(void* memory) override { std::free(memory); }
};

// The Framework starts once a process and keeps its first allocator; the
// layer is started and stopped once a benchmark run, so the Framework runs
// on an allocator that outlives them all.
inline void start_framework_once() {
    static malloc_allocator allocator;
    static MorphFramework::Options options;
    if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&allocator, &options);
}

// The Framework, a headless OpenGL device of width x height as the app's
// device (the screen settings and content rectangle of that size), and the
// layer started on it. False, with the reason in `why`, when any of it is
// missing.
inline bool open_morph_stage(int width, int height, std::string* why) {
    start_framework_once();
    if (!platform::testing::d3d9_pixels_available(why)) return false;
    platform::testing::use_null_d3d9(false);
    graphic_services::reset();
    if (!D3DApp::Create(false)) return *why = "no device manager", false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL) != S_OK) return *why = "no device", false;
    settings::Settings().ScreenWidth = width;
    settings::Settings().ScreenHeight = height;
    auto& state = startup::AppState();
    startup::ComputeContentRect(width, height, state.content_scale, state.content_rect, state.content_aspect);
    Morph2DStartUp(D3DApp::instance()->device);
    return true;
}

// The layer and the device stopped, and the demo folder removed.
inline void close_morph_stage(const std::filesystem::path& folder) {
    Morph2DShutdown();
    MorphRenderer_D3D9::SetConstantSettings(0, nullptr);
    D3DApp::Destroy();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace dunvel::bench
