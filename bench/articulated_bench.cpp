// The SpriteRig key arithmetic and reader: 10^6 Bezier interpolations against
// as many linear ones, and a project load (a project, two packs of 24 parts
// with keyed attributes, a cell map) against reading the same files' bytes
// alone, each pair in the same run.
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_memory.h"
#include "puppet/articulated/sr_project.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times one keyframe interpolation call and one project load, each next to a cheaper partner.
// BM_Interpolate is instantiated once per curve type and feeds both the same curve and times. The
// loading pair shares project_files(), which on its first call writes the input to a temp folder,
// makes that the program folder and rebuilds the path tables. Both loaders pass bare file names,
// so they call it before their timed loops.
constexpr int kCalls = 1000000;

// Type is a template argument, so inside the loop the interpolation type is a constant. Fields of
// the curve not set here are zero from the braces, among them the value side of the handles.
template <int Type> void BM_Interpolate(benchmark::State& state) {
    SrKeyCurve curve{};
    curve.startHandleTime = 2.0f;
    curve.endHandleTime = -2.0f;
    curve.endKeyFrame = 10.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kCalls; ++i) {
            // The mask cycles i through 0 to 1023, so t sweeps from 0 to about 1 again and again:
            // i = 512 gives roughly 0.5005, and i = 1024 starts over at 0.
            const float t = static_cast<float>(i & 1023) * (1.0f / 1023.0f);
            sum += InterpolateKeyValue(Type, curve, t, 0.0f, 100.0f);
        }
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Interpolate<SR_IP_LINEAR>)->Name("InterpolateKeyValue/linear")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate<SR_IP_BEZIER>)->Name("InterpolateKeyValue/bezier")->Unit(benchmark::kMillisecond);

// The project's files in a folder of their own, made once.
const std::vector<std::string>& project_files() {
    // The lambda runs only when the static is first initialised, so later callers get the list
    // without touching the disk.
    static const std::vector<std::string> files = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dv_articulated_bench";
        std::filesystem::create_directories(dir);
        std::u16string wide;
        for (const char c : dir.string()) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        platform::set_program_folder(wide);
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        const auto write = [&](const std::string& name, const std::string& text) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the next one is written. Binary mode keeps the bytes exactly as built.
            std::ofstream(dir / name, std::ios::binary) << text;
        };
        write("b.srpj", "<SpriteRigProject><cellmapNames><value>m.srcm</value></cellmapNames><animepackNames>"
                        "<value>p1.srpk</value><value>p2.srpk</value></animepackNames></SpriteRigProject>");
        std::string cells;
        for (int i = 0; i < 24; ++i)
            cells += "<cell><name>c" + std::to_string(i) + "</name><pos>" + std::to_string(i * 8) +
                     " 0</pos><size>8 8</size><pivot>0 0</pivot><rotated>0</rotated></cell>";
        write("m.srcm", "<SpriteRigCellMap><name>m</name><imagePath>m.png</imagePath><cells>" + cells +
                            "</cells></SpriteRigCellMap>");
        std::string parts, animes;
        // The parts form one chain: part 0 has parent -1, part 1 has parent 0, and part 23 sits 23
        // levels deep.
        for (int i = 0; i < 24; ++i) {
            parts += "<value><name>p" + std::to_string(i) + "</name><arrayIndex>" + std::to_string(i) +
                     "</arrayIndex><parentIndex>" + std::to_string(i - 1) + "</parentIndex><type>normal</type>"
                     "<ineheritRates><ALPH>1</ALPH></ineheritRates></value>";
            std::string attributes;
            for (const char* tag : {"POSX", "POSY", "ROTZ", "ALPH"}) {
                attributes += std::string("<attribute tag=\"") + tag + "\">";
                // Keys fall at times 0, 5, 10 and 15 with values 0, 3, 6 and 9. Four tags of four
                // keys make 16 per part, or 384 per pack besides the CELL keys.
                for (int k = 0; k < 4; ++k)
                    attributes += "<key time=\"" + std::to_string(k * 5) +
                                  "\" ipType=\"bezier\"><curve>1 0 -1 0</curve><value>" + std::to_string(k * 3) +
                                  "</value></key>";
                attributes += "</attribute>";
            }
            animes += "<partAnime><partName>p" + std::to_string(i) + "</partName><attributes>"
                      "<attribute tag=\"CELL\"><key time=\"0\"><value><mapId>0</mapId><name>c" + std::to_string(i) +
                      "</name></value></key></attribute>" + attributes + "</attributes></partAnime>";
        }
        const std::string pack = "<SpriteRigAnimePack><name>p</name><Model><partList>" + parts +
                                 "</partList></Model><cellmapNames><value>m</value></cellmapNames><animeList>"
                                 "<anime><name>a</name><partAnimes>" + animes + "</partAnimes></anime></animeList>"
                                 "</SpriteRigAnimePack>";
        write("p1.srpk", pack);
        write("p2.srpk", pack);
        return std::vector<std::string>{"b.srpj", "m.srcm", "p1.srpk", "p2.srpk"};
    }();
    return files;
}

void BM_LoadProject(benchmark::State& state) {
    project_files();
    for (auto _ : state) {
        auto project = LoadSsProject("b.srpj");
        // The null test comes first, so a failed load never reaches animePacks. Two is the number
        // of pack names written into b.srpj.
        if (!project || project->animePacks.size() != 2) state.SkipWithError("the project did not load");
        benchmark::DoNotOptimize(project);
    }
}
BENCHMARK(BM_LoadProject)->Name("ProjectLoad/parsed")->Unit(benchmark::kMicrosecond);

void BM_ReadProjectBytes(benchmark::State& state) {
    const auto& files = project_files();
    for (auto _ : state) {
        for (const std::string& name : files) {
            const std::u16string wide(name.begin(), name.end());
            DWORD size = 0;
            void* bytes = LoadFile(wide.c_str(), &size, 0);
            benchmark::DoNotOptimize(bytes);
            // The buffer is released within the timed loop, just as BM_LoadProject drops its
            // project there, so both figures include cleanup.
            LocalFree(bytes);
        }
    }
}
BENCHMARK(BM_ReadProjectBytes)->Name("ProjectLoad/bytes_only")->Unit(benchmark::kMicrosecond);

}  // namespace
