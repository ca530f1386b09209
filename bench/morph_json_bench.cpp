// The Framework JSON reader on a 200 kB motion-like document against a plain
// pass over the same bytes in the same run, and id lookups by pointer (as the
// model compares ids) against lookups by text in the registry.
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class malloc_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        // Room for the block, the shift to the next boundary and a pointer to what malloc
        // returned, kept right before the aligned address. With 8-byte pointers and alignment 16,
        // raw 1008 gives 1031 / 16 * 16 = 1024, and the pointer sits at 1016.
        const uintptr_t raw = reinterpret_cast<uintptr_t>(std::malloc(size + alignment + sizeof(void*)));
        const uintptr_t aligned = (raw + sizeof(void*) + alignment - 1) / alignment * alignment;
        reinterpret_cast<void**>(aligned)[-1] = reinterpret_cast<void*>(raw);
        return reinterpret_cast<void*>(aligned);
    }
    // Reads the malloc address back from the slot AllocateAligned filled; free must get that one,
    // not the aligned address, so the two methods belong together.
    void DeallocateAligned(void* memory) override { std::free(static_cast<void**>(memory)[-1]); }
};

void start_framework() {
    static malloc_allocator allocator;
    static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
    if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&allocator, &options);
    if (!MorphFramework::IsInitialized()) MorphFramework::Initialize();
}

// Curves of Bezier segments, as a motion file holds them, up to 200 kB.
const std::string& motion_document() {
    static const std::string text = [] {
        std::string t = "{\n\t\"Version\": 3,\n\t\"Meta\": {\"Duration\": 10.0, \"Fps\": 30.0, \"Loop\": true},\n\t\"Curves\": [\n";
        // The size is tested before a curve is added, so the text ends with the first curve that
        // takes it to 204,600 bytes or more.
        for (int curve = 0; t.size() < 200 * 1024 - 200; ++curve) {
            if (curve) t += ",\n";
            t += "\t\t{\"Target\": \"Parameter\", \"Id\": \"ParamCurve" + std::to_string(curve) + "\", \"Segments\": [0, 0";
            for (int s = 0; s < 20; ++s) {
                // Segment s covers half a second, with control times about a third and two thirds
                // in; s = 2 gives (1.166, -1.25), (1.333, 5) and (1.5, 1). Twenty of them reach
                // 10, the Duration above.
                t += ", 1, " + std::to_string(s * 0.5 + 0.166) + ", " + std::to_string(s % 7 - 3.25) + ", " +
                     std::to_string(s * 0.5 + 0.333) + ", " + std::to_string(s % 5 * 2.5) + ", " +
                     std::to_string(s * 0.5 + 0.5) + ", " + std::to_string(s % 3 - 1);
            }
            t += "]}";
        }
        t += "\n\t]\n}\n";
        return t;
    }();
    return text;
}

void BM_PlainPassOverBytes(benchmark::State& state) {
    const std::string& text = motion_document();
    for (auto _ : state) {
        uint32_t lines = 0, sum = 0;
        for (unsigned char c : text) {
            sum += c;
            lines += c == '\n';
        }
        // Without these the loop's results would be unused and the compiler could drop the loop.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_MorphJsonParse(benchmark::State& state) {
    start_framework();
    const std::string& text = motion_document();
    for (auto _ : state) {
        MorphJson* json = MorphJson::Create(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
        if (!json) {
            state.SkipWithError("the motion document was refused");
            break;
        }
        benchmark::DoNotOptimize(json->GetRoot()["Curves"].GetSize());
        // Deleting inside the loop counts the release of the document in the figure and keeps
        // documents from piling up over the iterations.
        MorphJson::Delete(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A model's worth of parameter ids; each lookup looks for every one of them.
std::vector<std::string> id_texts() {
    std::vector<std::string> texts;
    // 7919 shares no factor with 1000, so the 200 numbers differ, and they come out of order: 0,
    // 919, 838. The pointer search needs distinct ids to end at the wanted index.
    for (int i = 0; i < 200; ++i) texts.push_back("ParamBenchId" + std::to_string(i * 7919 % 1000));
    return texts;
}

void BM_IdLookupByPointer(benchmark::State& state) {
    start_framework();
    const auto texts = id_texts();
    mphVector<MorphId*> ids;
    for (const auto& t : texts) ids.Add(MorphFramework::GetIdRegistry()->GetId(t.c_str()));
    for (auto _ : state) {
        int64_t found = 0;
        for (int32_t want = 0; want < ids.GetSize(); ++want) {
            MorphId* id = ids[want];
            // A linear search: the id at index k takes k + 1 comparisons, which makes 20,100 for
            // one pass over the 200 ids.
            for (int32_t i = 0; i < ids.GetSize(); ++i) {
                if (ids[i] == id) {
                    found += i;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_IdLookupByText(benchmark::State& state) {
    start_framework();
    const auto texts = id_texts();
    // Registers the texts before timing starts, so that FindId below has entries to find.
    for (const auto& t : texts) MorphFramework::GetIdRegistry()->GetId(t.c_str());
    for (auto _ : state) {
        int64_t found = 0;
        for (const auto& t : texts) found += MorphFramework::GetIdRegistry()->FindId(t.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

BENCHMARK(BM_PlainPassOverBytes);
BENCHMARK(BM_MorphJsonParse);
BENCHMARK(BM_IdLookupByPointer);
BENCHMARK(BM_IdLookupByText);

}  // namespace
