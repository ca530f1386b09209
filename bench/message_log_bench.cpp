// 10,000 five-line entries added to the message log (cleaning, folding and
// committing each), against the text work alone: the same texts cleaned and
// folded into lines without an entry, in the same run.
#include "script/message/message_log.h"
#include "script/host/system_flags.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times two loops over the same 10,000 generated texts: one clears the message log and adds each
// text as an entry, the other only turns each text into lines with MessageLogLines. The list is a
// function-local static, so the first benchmark to ask for it builds it, before its timed loop.
// Both report entries per second, and the gap between the two figures is what the log adds.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i) {
            out.push_back("{FF8000}&" + std::to_string(i % 10) + "Line one of entry " + std::to_string(i) +
                          "!\r\nThe lantern road goes on\n[aside] into the valley, far and wide [end]\n"
                          "where the fog lies low\r*and the bridge is gone.");
        }
        return out;
    }();
    return list;
}

void BM_AddTenThousandEntries(benchmark::State& state) {
    ResetSystemFlags();
    const auto& list = texts();
    for (auto _ : state) {
        // Clearing at the start of each pass keeps the log from growing from one pass to the next;
        // its cost is part of the figure.
        GetMessageLog().Clear();
        for (const std::string& t : list) GetMessageLog().AddEntry(t.c_str(), "Traveller", nullptr, nullptr);
        benchmark::DoNotOptimize(GetMessageLog().count());
    }
    GetMessageLog().Clear();
    state.counters["entries/s"] =
        benchmark::Counter(double(state.iterations()) * double(list.size()), benchmark::Counter::kIsRate);
}

void BM_CleanTenThousandTextsAlone(benchmark::State& state) {
    const auto& list = texts();
    for (auto _ : state) {
        size_t lines = 0;
        for (const std::string& t : list) lines += MessageLogLines(t.c_str()).size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["entries/s"] =
        benchmark::Counter(double(state.iterations()) * double(list.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_AddTenThousandEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanTenThousandTextsAlone)->Unit(benchmark::kMillisecond);
