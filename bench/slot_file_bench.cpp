// Save slots, each beside its baseline in the same run, over a game whose
// save document is about 200 KB:
//   - the slot scan over 111 slot files against reading and inflating the
//     same files alone;
//   - saving a Normal slot (image, document, deflate, safe write) against
//     zlib's own deflate of the same image, and loading it (read, inflate,
//     checks, scene reset, document) against zlib's own inflate.
// The image size is reported as a counter.
#include "data/game_data.h"
#include "data/sections.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "system/save_data.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the save system on a generated game and sets zlib on the same bytes beside it. The set-up
// happens once, in world_t: it makes a temporary folder, points the path tables into it, fills the
// game data, saves one slot and copies that file to the other slots. Each benchmark calls world()
// before its timed loop, so the files and the inflated image are ready by then. The save benchmark
// writes through the live game data, while the two zlib baselines work on the image kept in
// world_t.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct world_t {
    std::filesystem::path folder;
    std::vector<uint8_t> image;  // the inflated image of slot 0

    world_t() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/slot_bench_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / "program");
        std::filesystem::create_directories(folder / "docs");
        // Both folders are set before the path tables are reset and registered, and before the
        // first save.
        platform::set_program_folder(wide((folder / "program").string()));
        platform::testing::set_documents_folder(wide((folder / "docs").string()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        dunvel::data::reset_game_data();
        // The fixed seed gives the same values and strings in each run, so timings from separate
        // runs are over the same data.
        std::mt19937 rng(11);
        for (int32_t i = 0; i < 4000; ++i) dunvel::data::set_ivalue(i, static_cast<int32_t>(rng() % 100000));
        // These lines make up the bulk of the document: 28 characters and at most 10 digits each,
        // so 5200 of them come to at most 197,600 characters. The random number keeps the lines
        // from being identical.
        for (int32_t i = 0; i < 5200; ++i)
            dunvel::data::svalues().value.push_back(
                dunvel::string_t(("a line of story text number " + std::to_string(rng())).c_str()));
        for (int32_t i = 0; i < 300; ++i) SetScriptVar("Var" + std::to_string(i), static_cast<int32_t>(rng()));
        // The script data is saved before the game data, the same order BM_SaveNormalSlot uses.
        // Both calls return 0 on success, and without a saved slot nothing below can work, so a
        // failure aborts.
        if (SaveScriptData("Bench", "scene", false, true, 0) != 0) std::abort();
        if (SaveGameData(kSaveKeyBase, true) != 0) std::abort();
        image = inflate_slot_bytes(read(save_file_path(1)));
        // File numbers are one above slot indexes: slot 0 is file 1, and slot 110 is file 111. The
        // copies give the scan a full set of files without running the save for each.
        for (int s = 1; s < kSaveSlotCount; ++s)
            std::filesystem::copy_file(native(save_file_path(1)), native(save_file_path(s + 1)),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    ~world_t() {
        ShutdownScriptHost();
        std::filesystem::remove_all(folder);
    }
    static std::string native(const std::u16string& path) { return platform::native_path(path); }
    // Copies the block into a vector so that callers need not free it; the block itself goes back
    // through LocalFree. A file that cannot be read aborts the run.
    static std::vector<uint8_t> read(const std::u16string& path) {
        DWORD size = 0;
        void* block = LoadFile(path.c_str(), &size, 0);
        if (!block) std::abort();
        const auto* p = static_cast<const uint8_t*>(block);
        std::vector<uint8_t> bytes(p, p + size);
        LocalFree(block);
        return bytes;
    }
};

// The first call builds the world and later calls return the same one, so a call ahead of the
// timed loop keeps the set-up out of the figures.
world_t& world() {
    static world_t* w = new world_t;
    return *w;
}

void BM_ScanSaveSlots(benchmark::State& state) {
    world();
    for (auto _ : state) {
        scan_save_slots(true);
        benchmark::DoNotOptimize(SaveSlots()[110].used);
    }
    // Index 110 is the last of the 111 slots. If the scan did not list it, the time would be for
    // less work than intended, so the result is marked as an error.
    if (!SaveSlots()[110].used) state.SkipWithError("slot 110 not listed");
    state.counters["image_bytes"] = static_cast<double>(world().image.size());
}
BENCHMARK(BM_ScanSaveSlots)->Unit(benchmark::kMillisecond);

// The baseline: every slot file read whole and inflated, nothing else.
void BM_ReadAndInflateSlotFiles(benchmark::State& state) {
    world();
    for (auto _ : state) {
        // The inflated sizes are summed and handed to DoNotOptimize so that the result of the loop
        // counts as used.
        size_t total = 0;
        for (int s = 0; s < kSaveSlotCount; ++s) {
            const std::u16string path = save_file_path(s + 1);
            DWORD size = 0;
            void* blob = LoadFile(path.c_str(), &size, 0);
            DWORD raw = 0;
            void* image = ZipToByte(blob, size, &raw);
            total += raw;
            LocalFree(image);
            LocalFree(blob);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadAndInflateSlotFiles)->Unit(benchmark::kMillisecond);

void BM_SaveNormalSlot(benchmark::State& state) {
    world();
    for (auto _ : state) {
        // The || stops at the first failure, so the game data is saved only after the script data
        // was. The key is the one the set-up used, so iterations save to the same slot again.
        if (SaveScriptData("Bench", "scene", false, true, 0) != 0 || SaveGameData(kSaveKeyBase, true) != 0)
            state.SkipWithError("save failed");
    }
    state.counters["image_bytes"] = static_cast<double>(world().image.size());
}
BENCHMARK(BM_SaveNormalSlot)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflateImage(benchmark::State& state) {
    const std::vector<uint8_t>& image = world().image;
    // compressBound is zlib's upper limit for the compressed size, so the output buffer is large
    // enough for any content of the image.
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(image.size())));
    for (auto _ : state) {
        // compress2 reads the capacity from size and writes the compressed length back to it, so
        // it is set anew for each iteration.
        uLongf size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, image.data(), static_cast<uLong>(image.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_ZlibDeflateImage)->Unit(benchmark::kMillisecond);

void BM_LoadNormalSlot(benchmark::State& state) {
    world();
    for (auto _ : state) {
        if (LoadGameData(kLoadKeyBase) != 0) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadNormalSlot)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateImage(benchmark::State& state) {
    const std::vector<uint8_t>& image = world().image;
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(image.size())));
    uLongf packed_size = static_cast<uLongf>(packed.size());
    // Packed once ahead of the loop, at the level BM_ZlibDeflateImage uses, so that only the
    // inflating is timed.
    compress2(packed.data(), &packed_size, image.data(), static_cast<uLong>(image.size()), Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> out(image.size());
    for (auto _ : state) {
        // uncompress also takes the capacity in and gives the length back. The buffer is exactly
        // the image's size, which is enough because the packed data came from that image.
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, packed.data(), packed_size) != Z_OK) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_ZlibInflateImage)->Unit(benchmark::kMillisecond);

}  // namespace
