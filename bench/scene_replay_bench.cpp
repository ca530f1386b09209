// The replay after a load, beside its baseline in the same run: a story of
// 200 pages replayed from its save point to its last page (the settle steps,
// the page commands, the log commits and the 0.1 s scene steps), against the
// same 200 pages run by the script steps alone, each click answered at once.
// And a story frame (update and draw of the "Script" process over the null
// device, the story waiting) with a save snapshot taken at its end, against
// the frame without.
#include "app/start/startup.h"
#include "bench_device.h"
#include "engine/path.h"
#include "engine/process.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/page_commands.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_reset.h"
#include "script/scene/scene_restore.h"
#include "script/host/story_state.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* kGlobal = R"(
function labels(stem, list)
  local running = {}
  _G["_" .. stem .. "_exist_"] = function(label) return list[label] ~= nil end
  _G["_" .. stem .. "_jump_"] = function(label) running[label] = coroutine.create(list[label]) end
  _G["_" .. stem .. "_loop_"] = function(label)
    local co = running[label]
    if not co or coroutine.status(co) == "dead" then return nil, nil, nil end
    local ok, command = coroutine.resume(co)
    if not ok then error(command, 0) end
    return command, "", ""
  end
end
function init() return "" end
)";

constexpr const char* kStory = R"(
labels("story", {
  idle = function()
    while true do coroutine.yield() end
  end,
  top = function()
    for i = 1, 200 do
      _text("Line " .. i .. " of the long road.")
      _page(i, 0, false)
      coroutine.yield()
    end
  end,
})
)";

class story_folder {
public:
    story_folder() {
        folder_ = std::filesystem::temp_directory_path() / ("replay_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "script");
        std::ofstream(folder_ / "script" / "_global.scb") << kGlobal;
        std::ofstream(folder_ / "script" / "story.scb") << kStory;
        std::u16string wide;
        for (char c : folder_.string()) wide += c == '/' ? u'\\' : char16_t(c);
        platform::set_program_folder(wide);
        RegisterPathTables(u"Maker\\trelvash");
    }
    ~story_folder() {
        ResetScene();
        platform::set_program_folder(u"");
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

// A fresh story at its first step.
void start_story(const char* label = "top") {
    ResetScene();
    InitScriptHost();
    if (!ExecScript(ScriptPath("story"), label)) std::abort();
}

void BM_Replay200Pages(benchmark::State& state) {
    story_folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        start_story();
        PageCommands().page_count = 200;
        state.ResumeTiming();
        benchmark::DoNotOptimize(RestoreSceneAfterLoad());
    }
    if (PageCommands().page_count != 200) state.SkipWithError("the replay did not reach page 200");
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Replay200Pages)->Unit(benchmark::kMicrosecond);

void BM_ScriptSteps200Pages(benchmark::State& state) {
    story_folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        start_story();
        state.ResumeTiming();
        while (PageCommands().page_count < 200) {
            Story().click_wait = 0;
            if (!RunScript()) break;
        }
    }
    if (PageCommands().page_count != 200) state.SkipWithError("the story did not reach page 200");
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ScriptSteps200Pages)->Unit(benchmark::kMicrosecond);

void story_frames(benchmark::State& state, bool snapshot) {
    dunvel::bench::open_null_app_device();
    dunvel::startup::AppState().content_rect = RECT{0, 0, 1280, 720};
    story_folder folder;
    start_story("idle");
    CProcess* process = CProcess::GetTopProcess();
    if (!process || process->name != "Script") {
        state.SkipWithError("no script process");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(process->Update(1.0 / 60.0));
        benchmark::DoNotOptimize(process->Draw());
        if (snapshot) TakeSaveSnapshot();
    }
    if (snapshot && !SaveSnapshot().texture) state.SkipWithError("no snapshot was taken");
    ResetScene();
    D3DApp::Destroy();
}

void BM_StoryFrameWithSnapshot(benchmark::State& state) { story_frames(state, true); }
BENCHMARK(BM_StoryFrameWithSnapshot)->Unit(benchmark::kMicrosecond);

void BM_StoryFrame(benchmark::State& state) { story_frames(state, false); }
BENCHMARK(BM_StoryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
