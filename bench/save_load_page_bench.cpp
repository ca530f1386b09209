// A page of the load menu, beside its baseline in the same run: the ten
// cells of a page of used slots built (thumbnail textures, scene texts cut
// to their width, dates, the toolkit's slot menu) against loading the same
// ten thumbnails alone.
#include "bench_device.h"
#include "device/texture.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/slot_files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPage = 10;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A 256 x 144 24-bit BMP with a little gradient.
std::vector<uint8_t> picture() {
    const uint32_t w = 256, h = 144, stride = w * 3, size = 54 + stride * h;
    std::vector<uint8_t> b(size);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    for (size_t i = 54; i < b.size(); ++i) b[i] = uint8_t(i * 7);
    return b;
}

// The menus' surroundings without a scene to freeze or sounds to play.
struct quiet_services_t final : dunvel::system_menu::toplevel_services_i {
    void play_sound(const char*) override {}
    void freeze_scene() override {}
    void thaw_scene() override {}
    void draw_still() override {}
};

struct world_t {
    std::filesystem::path folder;
    quiet_services_t services;
    std::shared_ptr<dunvel::system_menu::save_load_menu_t> menu;

    world_t() {
        char pattern[] = "/tmp/page_bench_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / "program");
        std::filesystem::create_directories(folder / "docs");
        platform::set_program_folder(wide((folder / "program").string()));
        platform::testing::set_documents_folder(wide((folder / "docs").string()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        std::filesystem::create_directories(std::filesystem::path(platform::native_path(save_file_path(1))).parent_path());
        dunvel::bench::open_null_app_device();
        (void)dunvel::system_menu::set_toplevel_services(&services);
        SaveState().slots_loaded = true;
        for (int s = 0; s < kPage; ++s) {
            std::vector<uint8_t> bmp = picture();
            const std::string scene = "a long scene text that the cell must cut down to the room it has " + std::to_string(s);
            if (!WriteThumbnailWithInfo(slot_file_path(s, u".bmp").c_str(), s, scene.c_str(), bmp.data(), bmp.size(),
                                        false))
                std::abort();
            save_slot_t& record = SaveSlots()[size_t(s)];
            record.used = true;
            set_field_text(record.header.title, "Chapter " + std::to_string(s));
            record.saved_at = {DWORD(s) * 10000000u, 0x01dd0000u};
        }
        menu = dunvel::system_menu::make_save_load_menu(false, false, 0, false, 0, 0);
        menu->build(nullptr);
    }
    ~world_t() { std::filesystem::remove_all(folder); }
};

world_t& world() {
    static world_t* w = new world_t;
    return *w;
}

// Every change of the action state with a rebuild drops the page and builds it again.
void BM_BuildSlotPage(benchmark::State& state) {
    world_t& w = world();
    for (auto _ : state) {
        (void)w.menu->set_action_state(0, true, -1);
        if (!w.menu->cell(kPage - 1) || !w.menu->cell(kPage - 1)->used) state.SkipWithError("page not built");
    }
}
BENCHMARK(BM_BuildSlotPage)->Unit(benchmark::kMillisecond);

// The baseline: the same ten thumbnails loaded, nothing else.
void BM_LoadPageThumbnails(benchmark::State& state) {
    world();
    for (auto _ : state) {
        for (int s = 0; s < kPage; ++s) {
            D3DTexture* t = nullptr;
            std::string text;
            if (load_slot_thumbnail(s, &t, nullptr, &text) != 0) state.SkipWithError("thumbnail not loaded");
            if (t) t->Release();
        }
    }
}
BENCHMARK(BM_LoadPageThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace
