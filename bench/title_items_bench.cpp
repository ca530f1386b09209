// Loading a title page of 100 cells (one 10 x 10 record with 50 tracks)
// with LoadTitleItem, beside its baseline in the same run: reading the same
// item and track files whole, as the load itself does first.
#include "engine/path.h"
#include "platform/win32.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds a small title page on disk, points the program folder at it, then times its load against
// a bare read of the same two files. Both benchmarks call folder() first, so whichever runs first
// writes the files and fills TitleData, and the other reuses them. The load also needs InitTitle,
// because its items are counted in the title manager's list. When the static folder is destroyed
// at exit, the title state and data are reset and the files deleted.
struct folder_t {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "title_items_bench";

    folder_t() {
        std::filesystem::create_directories(root / "data");
        title_item_record_t r;
        r.id = 1;
        r.images[0] = r.images[1] = r.images[2] = "*";
        r.columns = r.rows = 10;
        r.max_cells = 100;
        r.arrangement = 1;
        r.cell_width = r.cell_height = 40;
        r.step_x = r.step_y = 50;
        r.script = "*";
        r.label = "go";
        r.click_id = 0;
        r.show = 2;
        std::vector<uint8_t> items, tracks;
        r.write(items);
        for (int i = 0; i < 50; ++i) {
            title_track_t t;
            // Odd i gives item id 1, the record above; even i gives id 2, for which this page has
            // no record. So 25 of the 50 tracks name the record, five of each kind from 1 to 5.
            t.item_id = i % 2 ? 1 : 2;
            t.duration = 1.0f;
            t.kind = 1 + i % 5;
            t.write(tracks);
        }
        write("page", items);
        write("page_tracks", tracks);
        std::u16string wide = root.u16string();
        for (char16_t& c : wide)
            if (c == u'/') c = u'\\';
        platform::set_program_folder(wide);
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        TitleData().entries.assign(100, "x");
        TitleData().flags.assign(100, 1);
    }
    ~folder_t() {
        ResetTitleState();
        ResetTitleData();
        std::error_code ec;
        // The error code overload reports a failure instead of throwing, which would end the
        // program from a destructor.
        std::filesystem::remove_all(root, ec);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(root / "data" / (name + ".dat"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

folder_t& folder() {
    static folder_t f;
    return f;
}

void BM_LoadTitleItem(benchmark::State& state) {
    (void)folder();
    InitTitle();
    for (auto _ : state) {
        // Emptied first so that the count of 100 below cannot include items from an earlier load.
        TitleManager()->items.clear();
        if (!LoadTitleItem("page", "page_tracks") || TitleManager()->items.size() != 100)
            state.SkipWithError("the page did not load");
        benchmark::DoNotOptimize(TitleManager()->items.data());
    }
}
BENCHMARK(BM_LoadTitleItem);

void BM_ReadTitleFilesBaseline(benchmark::State& state) {
    (void)folder();
    std::vector<uint8_t> items, tracks;
    for (auto _ : state) {
        if (!ReadTitleDataFile("page", items) || !ReadTitleDataFile("page_tracks", tracks))
            state.SkipWithError("the files could not be read");
        benchmark::DoNotOptimize(items.data());
        benchmark::DoNotOptimize(tracks.data());
    }
}
BENCHMARK(BM_ReadTitleFilesBaseline);

}  // namespace
