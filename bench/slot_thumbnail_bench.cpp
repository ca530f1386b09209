// A page of slot thumbnails, beside its baseline in the same run: ten
// 256 x 144 thumbnails loaded into textures (block check, plain BMP,
// texture from memory, aspect clamp) against reading the same ten files'
// bytes alone.
#include "bench_device.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "system/save_data.h"
#include "system/slot_files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Times loading one page of thumbnails against reading their files. world_t prepares both sides
// once: it points the paths into a temporary folder, opens the null device and writes the same
// generated picture for kPage slots. The benchmarks then go through slots 0 to kPage - 1 and free
// what they get within each pass, so one iteration leaves nothing for the next.
constexpr int kPage = 10;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A 256 x 144 24-bit BMP with a little gradient.
std::vector<uint8_t> picture() {
    // BMP rows are padded to a multiple of 4 bytes; 256 * 3 = 768 already is one, so no padding is
    // needed. The size is 54 + 768 * 144 = 110,646 bytes.
    const uint32_t w = 256, h = 144, stride = w * 3, size = 54 + stride * h;
    std::vector<uint8_t> b(size);
    // Writes the low byte first, as BMP headers need: 110,646 is 0x1B036 and is stored as 36 B0 01
    // 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // The 54 header bytes hold the file size, the offset of the pixels, the 40-byte info header's
    // size, width, height, one plane and 24 bits a pixel. Fields not set stay zero from the
    // vector, which for the compression field means plain pixels.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    // The product is cut to its low byte, so the first pixel byte is 54 * 7 = 378, stored as 122,
    // and the pattern repeats after 256 bytes.
    for (size_t i = 54; i < b.size(); ++i) b[i] = uint8_t(i * 7);
    return b;
}

struct world_t {
    std::filesystem::path folder;

    world_t() {
        char pattern[] = "/tmp/thumb_bench_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / "program");
        std::filesystem::create_directories(folder / "docs");
        platform::set_program_folder(wide((folder / "program").string()));
        platform::testing::set_documents_folder(wide((folder / "docs").string()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        // The folder is created before the thumbnails are written into it.
        std::filesystem::create_directories(std::filesystem::path(platform::native_path(save_file_path(1))).parent_path());
        dunvel::bench::open_null_app_device();
        for (int s = 0; s < kPage; ++s) {
            std::vector<uint8_t> bmp = picture();
            if (!WriteThumbnailWithInfo(slot_file_path(s, u".bmp").c_str(), s, "a scene", bmp.data(), bmp.size(), false))
                std::abort();
        }
    }
    ~world_t() { std::filesystem::remove_all(folder); }
};

world_t& world() {
    static world_t* w = new world_t;
    return *w;
}

void BM_LoadThumbnailPage(benchmark::State& state) {
    world();
    for (auto _ : state) {
        for (int s = 0; s < kPage; ++s) {
            // Starts as null for each slot, so the release below is skipped when no texture was
            // handed back.
            D3DTexture* t = nullptr;
            std::string text;
            if (load_slot_thumbnail(s, &t, nullptr, &text) != 0) state.SkipWithError("thumbnail not loaded");
            if (t) t->Release();
        }
    }
}
BENCHMARK(BM_LoadThumbnailPage)->Unit(benchmark::kMillisecond);

// The baseline: the same files read whole, nothing else.
void BM_ReadThumbnailFiles(benchmark::State& state) {
    world();
    for (auto _ : state) {
        size_t total = 0;
        for (int s = 0; s < kPage; ++s) {
            DWORD size = 0;
            void* block = LoadFile(slot_file_path(s, u".bmp").c_str(), &size, 0);
            // The sizes are summed so that the reads have a result that DoNotOptimize can keep.
            total += size;
            LocalFree(block);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadThumbnailFiles)->Unit(benchmark::kMillisecond);

}  // namespace
