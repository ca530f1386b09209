// Jointed figures evaluated every frame: 50 figures of 40 parts with 8 keyed
// attributes each, every frame dirty, against as many bare
// InterpolateKeyValue calls in the same run. Allocations are counted (global
// operator new of this program): after warm-up a frame makes none.
#include "engine/path.h"
#include "platform/win32/win32_folders.h"
#include "puppet/articulated/frame_evaluation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {
// Times keyframe evaluation of a crowd of figures and reports an error if a warmed-up pass
// allocates. The replaced operator new raises this counter for the whole program, and
// BM_EvaluateFrames compares its value before and after the timed loop. figures() writes a small
// project to a temp folder once, creates the figures from it and keeps them for later runs.
// BM_BareInterpolation makes one plain call per figure, part and attribute, so both report the
// same number of items per iteration.
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; the compiler sees only the
// operators' names and would call that a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The count goes up before malloc, so a failed request counts too. The standard array form of
    // new forwards here and is counted as well, while direct malloc calls are not.
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so a zero-size request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form instead of the plain one; both must release with free
// because the memory came from malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kFigures = 50;
constexpr int kParts = 40;
// Must equal the number of attribute tags written per part below: CELL, HIDE, POSX, POSY, ROTZ,
// SCLX, SCLY and ALPH. One frame is then 50 * 40 * 8 = 16000 items.
constexpr int kAttributes = 8;

std::vector<articulated::CArticulated::Handle>& figures() {
    static std::vector<articulated::CArticulated::Handle> all = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dv_articulated_eval_bench";
        std::filesystem::create_directories(dir / "articulated");
        std::u16string wide;
        for (const char c : dir.string()) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        platform::set_program_folder(wide);
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        const auto write = [&](const std::string& name, const std::string& text) {
            std::ofstream(dir / "articulated" / name, std::ios::binary) << text;
        };
        write("walkers.srpj", "<SpriteRigProject><cellmapNames><value>m.srcm</value></cellmapNames><animepackNames>"
                              "<value>p.srpk</value></animepackNames></SpriteRigProject>");
        write("m.srcm", "<SpriteRigCellMap><name>m</name><cells><cell><name>c</name><size>16 16</size></cell>"
                        "</cells></SpriteRigCellMap>");
        std::string parts, animes;
        // Three keys at times 0, 5 and 10 go from a to b and back to a: POSX with 0 and 10 yields
        // 0, 10, 0.
        const auto keys = [](const char* tag, const char* type, int a, int b) {
            std::string out = std::string("<attribute tag=\"") + tag + "\">";
            for (int k = 0; k < 3; ++k)
                out += "<key time=\"" + std::to_string(k * 5) + "\" ipType=\"" + type + "\"><curve>1 0 -1 0</curve><value>" +
                       std::to_string(k == 1 ? b : a) + "</value></key>";
            return out + "</attribute>";
        };
        for (int i = 0; i < kParts; ++i) {
            // Every eighth part is a root, which gives five chains of eight: part 8 has parent -1,
            // part 9 has parent 8, and part 15 ends that chain.
            parts += "<value><name>p" + std::to_string(i) + "</name><arrayIndex>" + std::to_string(i) +
                     "</arrayIndex><parentIndex>" + std::to_string(i % 8 == 0 ? -1 : i - 1) +
                     "</parentIndex><type>normal</type><show>1</show><alphaBlendType>mix</alphaBlendType></value>";
            animes += "<partAnime><partName>p" + std::to_string(i) + "</partName><attributes>"
                      "<attribute tag=\"CELL\"><key time=\"0\"><value><mapId>0</mapId><name>c</name></value></key></attribute>"
                      "<attribute tag=\"HIDE\"><key time=\"0\"><value>0</value></key></attribute>" +
                      keys("POSX", "linear", 0, 10) + keys("POSY", "bezier", 0, 5) + keys("ROTZ", "hermite", 0, 30) +
                      keys("SCLX", "acceleration", 1, 2) + keys("SCLY", "deceleration", 1, 2) +
                      keys("ALPH", "linear", 1, 0) + "</attributes></partAnime>";
        }
        // The frame count of 10 matches the wrap in BM_EvaluateFrames. The last key, at time 10,
        // lies just past frame 9, so frames 6 to 9 still have a key on either side.
        write("p.srpk", "<SpriteRigAnimePack><name>p</name><settings><sortMode>prio</sortMode></settings><Model><partList>" +
                            parts + "</partList></Model><cellmapNames><value>m</value></cellmapNames><animeList><anime>"
                            "<name>walk</name><settings><fps>10</fps><frameCount>10</frameCount></settings><partAnimes>" +
                            animes + "</partAnimes></anime></animeList></SpriteRigAnimePack>");
        std::vector<articulated::CArticulated::Handle> made;
        for (int i = 0; i < kFigures; ++i) {
            auto f = articulated::CArticulated::Create("walkers");
            // A failed creation leaves the list short; BM_EvaluateFrames sees that from the size
            // and reports it.
            if (!f) break;
            f->Advance(0.0);
            made.push_back(std::move(f));
        }
        return made;
    }();
    return all;
}

void BM_EvaluateFrames(benchmark::State& state) {
    auto& all = figures();
    if (all.size() != kFigures) {
        state.SkipWithError("the figures did not load");
        return;
    }
    int frame = 0;
    const auto evaluate_all = [&] {
        // The captured frame number advances on each pass and wraps after 9, so no pass repeats
        // the frame before it. The three warm-up passes use 1, 2 and 3, and the timed loop goes on
        // from 4.
        frame = (frame + 1) % 10;
        for (const auto& f : all) {
            f->frame = frame;
            articulated::ConvertKeyframes(*f, {f->currentPack, f->currentAnimation});
        }
    };
    for (int i = 0; i < 3; ++i) evaluate_all();  // warm-up: pooled states, draw lists
    // Read after the warm-up, so what the first passes allocate stays out of the result.
    const long before = g_allocations.load();
    for (auto _ : state) evaluate_all();
    const long made = g_allocations.load() - before;
    // This is the total over all timed iterations, not an average, so even a single allocation
    // shows and trips the check below.
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0) state.SkipWithError("a warmed-up frame allocated");
    state.SetItemsProcessed(state.iterations() * kFigures * kParts * kAttributes);
}
BENCHMARK(BM_EvaluateFrames)->Name("JointedFrame/evaluate")->Unit(benchmark::kMicrosecond);

void BM_BareInterpolation(benchmark::State& state) {
    SrKeyCurve curve{};
    curve.endKeyFrame = 5.0f;
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 10;
        float sum = 0.0f;
        // Type numbers 0 to 5 take turns, so the calls mix curve types as the keyed attributes do.
        // The position depends on the frame alone: frame 7 gives 2 / 5 = 0.4.
        for (int i = 0; i < kFigures * kParts * kAttributes; ++i)
            sum += InterpolateKeyValue(i % 6, curve, static_cast<float>(frame % 5) / 5.0f, 0.0f, 10.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFigures * kParts * kAttributes);
}
BENCHMARK(BM_BareInterpolation)->Name("JointedFrame/bare_interpolation")->Unit(benchmark::kMicrosecond);

}  // namespace
