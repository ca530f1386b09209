// Archive hot paths, each beside its baseline in the same run:
//   - mounting an archive of 50,000 entries (read, inflate, check and merge
//     its directory) against listing the same 50,000 files in a folder tree;
//   - LoadFile of large archived entries against a one-call inflate of the
//     same stored bytes from memory into a fresh buffer of the right size:
//     libdeflate's (the anchor) and zlib's (a second anchor).
#include "engine/archive.h"
#include "engine/pak_format.h"
#include "engine/path.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_memory.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pak = dunvel::pak;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 500;  // 50,000 files
constexpr int kBigEntries = 4;
// 16 * 2^20 = 16,777,216 plain bytes per big entry.
constexpr size_t kBigSize = 16u << 20;

// Text-like data that deflates about 3:1.
std::vector<uint8_t> payload(size_t n, uint32_t seed) {
    static const char* words[] = {"the ", "dungeon ", "floor ", "unit ", "item ", "attack ", "skill ", "valet ",
                                  "trap ", "camp ", "shop ", "scroll ", "potion ", "level ", "curse ", "youkon "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    // The slack saves a reallocation at the end: the last round starts at n - 1 bytes at most and
    // adds no more than 10 (an eight-letter word with its space, a digit, a newline), reaching n +
    // 9. The resize below then cuts the text to exactly n.
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        if (rng() % 8 == 0) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
        if (rng() % 12 == 0) out.push_back('\n');
    }
    out.resize(n);
    return out;
}

// Turns the separators into backslashes, the form that the archive entries' paths and the
// Win32-style calls are given here.
std::u16string wide(const fs::path& p) {
    std::u16string s = p.u16string();
    for (auto& c : s)
        if (c == u'/') c = u'\\';
    return s;
}

struct fixture {
    fs::path root;
    fs::path manyArchive;
    fs::path manyFolder;
    fs::path bigArchive;
    std::vector<std::vector<uint8_t>> bigStored;  // the stored streams of the big entries
    std::vector<uint8_t> bigPlain;

    fixture() {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "dvbench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        manyArchive = root / "many.pak";
        manyFolder = root / "many";
        bigArchive = root / "big.pak";

        std::vector<pak::source_file> files;
        for (int d = 0; d < kFolders; ++d) {
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::string folder = "folder" + std::to_string(d);
                std::string name = "file" + std::to_string(f) + ".dat";
                pak::source_file s;
                s.path = wide(fs::path(folder) / name);
                s.data.assign(16, static_cast<uint8_t>(f));
                // Folder number times 1000 plus file number differs for each entry, as file
                // numbers stay below 500: folder 3, file 7 gives 3007.
                s.written = {static_cast<DWORD>(d * 1000 + f), 1};
                files.push_back(std::move(s));
                fs::create_directories(manyFolder / folder);
                // The content differs from the archived copy but has the same 16 bytes of length,
                // which is enough because the folder benchmark lists names and opens no file. The
                // temporary stream closes at the end of the statement.
                std::ofstream(manyFolder / folder / name, std::ios::binary).write("0123456789abcdef", 16);
            }
        }
        write(manyArchive, files);

        // Without this the big archive would also carry the 50,000 small entries.
        files.clear();
        bigPlain = payload(kBigSize, 7);
        for (int i = 0; i < kBigEntries; ++i) {
            pak::source_file s;
            // Names run from big0.bin to big3.bin, and BM_LoadFileArchived builds them the same
            // way. One character holds the number, so this works for up to ten entries.
            s.path = u"big" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".bin";
            s.data = bigPlain;
            files.push_back(std::move(s));
            // Deflated a second time into memory, with the same 6 that write() passes on, so the
            // baselines can inflate without going through the archive.
            bigStored.push_back(pak::deflate_raw(bigPlain, 6));
        }
        write(bigArchive, files);
    }
    // Archives are reset before their files are deleted. The error_code form of remove_all reports
    // a failed delete there instead of throwing out of the destructor.
    ~fixture() {
        ResetArchives();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void write(const fs::path& p, const std::vector<pak::source_file>& files) {
        std::vector<uint8_t> image;
        std::string reason;
        // No benchmark here can do without its data, so a failed build ends the program.
        if (!pak::build_archive(files, 0, 6, image, reason)) std::abort();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
    }
};

// Built on first use and kept until the program exits. Callers reach it before their timed loop,
// which keeps the costly setup out of the figures.
fixture& data() {
    static fixture f;
    return f;
}

void BM_MountArchive50k(benchmark::State& state) {
    const std::u16string path = wide(data().manyArchive);
    for (auto _ : state) {
        state.PauseTiming();
        // Each round must mount into an empty set, so the previous mount is dropped with the clock
        // stopped.
        ResetArchives();
        state.ResumeTiming();
        if (!MountArchive(path.c_str(), nullptr)) state.SkipWithError("mount failed");
    }
    ResetArchives();
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
// Real time is used so that waiting on the disk counts too, which CPU time would leave out; the
// folder listing does the same to stay comparable.
BENCHMARK(BM_MountArchive50k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts files by recursion; a folder adds its contents and not itself. A folder that cannot be
// opened counts as 0, which the caller notices as a wrong total.
size_t list(const std::u16string& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) count += list(folder + u"\\" + found.cFileName);
        else ++count;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return count;
}

void BM_ListFolder50k(benchmark::State& state) {
    const std::u16string folder = wide(data().manyFolder);
    for (auto _ : state) {
        size_t n = list(folder);
        if (n != size_t{kFolders} * kFilesPerFolder) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_ListFolder50k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFileArchived(benchmark::State& state) {
    ResetArchives();
    if (!MountArchive(wide(data().bigArchive).c_str(), nullptr)) state.SkipWithError("mount failed");
    int i = 0;
    for (auto _ : state) {
        // The counter cycles through the entries: 0, 1, 2, 3, then 0 again.
        std::u16string name = u"big" + std::u16string(1, static_cast<char16_t>(u'0' + i++ % kBigEntries)) + u".bin";
        DWORD size = 0;
        void* block = LoadFile(name.c_str(), &size, 0);
        if (!block || size != kBigSize) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(block);
        // Freeing is inside the timed part, as it is in both baselines.
        LocalFree(block);
    }
    ResetArchives();
    // Counts inflated bytes, not stored ones, as the baselines do, so the three rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_LoadFileArchived)->Unit(benchmark::kMillisecond);

// The same inflated bytes straight from memory: one inflate call into a
// buffer of the right size, allocated per call as LoadFile does.
void BM_RawInflateBaseline(benchmark::State& state) {
    const auto& streams = data().bigStored;
    int i = 0;
    for (auto _ : state) {
        const auto& in = streams[static_cast<size_t>(i++ % kBigEntries)];
        auto* out = static_cast<Bytef*>(LocalAlloc(LMEM_FIXED, kBigSize + 4));
        // Zeroed fields make zlib use its default allocator and start with no input.
        z_stream z{};
        // Negative window bits select raw deflate, with no zlib header or checksum, and a window
        // of 2^15 bytes. This has to match what deflate_raw produced.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out;
        z.avail_out = static_cast<uInt>(kBigSize);
        // With Z_FINISH the whole stream must fit in this one call, so any result other than
        // Z_STREAM_END is a failure.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        // The state is set up and released for each entry, so this baseline includes that cost.
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
        LocalFree(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_RawInflateBaseline)->Unit(benchmark::kMillisecond);

// The anchor: libdeflate's whole-buffer inflate of the same stored bytes,
// with one decompressor kept across calls.
void BM_LibdeflateBaseline(benchmark::State& state) {
    const auto& streams = data().bigStored;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    int i = 0;
    for (auto _ : state) {
        const auto& in = streams[static_cast<size_t>(i++ % kBigEntries)];
        auto* out = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, kBigSize + 4));
        // With a null last argument libdeflate accepts nothing but an output of exactly kBigSize
        // bytes, so a short result is also reported as an error.
        if (libdeflate_deflate_decompress(d, in.data(), in.size(), out, kBigSize, nullptr) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
        LocalFree(out);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_LibdeflateBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
