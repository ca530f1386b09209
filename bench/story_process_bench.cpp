// A frame of the story process, beside its baseline in the same run: 1,000
// headless frames of update and draw of a "Script" process over a story
// whose loop waits every frame (the input, the page logic, one script step
// through the label protocol, the scene steps), against 1,000 frames of an
// empty process's update and draw. Per frame: the time divided by 1,000.
#include "engine/path.h"
#include "engine/process.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/host/script_process.h"
#include "script/scene/scene_reset.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* kStory = R"(
frames = 0
function _story_exist_(label) return label == "top" end
function _story_jump_(label) end
function _story_loop_(label)
  frames = frames + 1
  return nil, nil, nil
end
)";

class story_scene {
public:
    story_scene() {
        folder_ = std::filesystem::temp_directory_path() / ("story_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "script");
        std::ofstream(folder_ / "script" / "_global.scb") << "-- none\n";
        std::ofstream(folder_ / "script" / "story.scb") << kStory;
        std::u16string wide;
        for (char c : folder_.string()) wide += c == '/' ? u'\\' : char16_t(c);
        platform::set_program_folder(wide);
        RegisterPathTables(u"Maker\\trelvash");
        InitScriptHost();
        (void)CallScript(ScriptPath("story").c_str(), "top");
    }
    ~story_scene() {
        ResetScene();
        platform::set_program_folder(u"");
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

class empty_process final : public CProcess {
public:
    empty_process() : CProcess("Empty") {}
};

void BM_ScriptProcess1000Frames(benchmark::State& state) {
    story_scene scene;
    CProcess* process = CProcess::GetTopProcess();
    if (!process || process->name != "Script") {
        state.SkipWithError("no script process");
        return;
    }
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            benchmark::DoNotOptimize(process->Update(1.0 / 60.0));
            benchmark::DoNotOptimize(process->Draw());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScriptProcess1000Frames)->Unit(benchmark::kMicrosecond);

void BM_EmptyProcess1000Frames(benchmark::State& state) {
    auto* process = new empty_process;
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            benchmark::DoNotOptimize(process->Update(1.0 / 60.0));
            benchmark::DoNotOptimize(process->Draw());
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    process->Release();
}
BENCHMARK(BM_EmptyProcess1000Frames)->Unit(benchmark::kMicrosecond);

}  // namespace
