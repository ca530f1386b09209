// Saves belong to their files, not to the settings store: saves copied into
// a fresh data folder, with no settings store at all, are listed by the
// title's load menu as they are on disk.
#include "demo_program.h"
#include "play_driver.h"

#include "engine/byte_io.h"
#include "engine/savefile.h"
#include "engine/process.h"
#include "platform/win32/win32_memory.h"
#include "system/save_data.h"
#include "system/save_load_menu.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace saves_without_settings_test {

using namespace playtest;
namespace sm = dunvel::system_menu;

std::shared_ptr<sm::save_load_menu_t> front_load_menu() {
    const auto& menus = sm::toplevel_menus();
    if (menus.empty() || menus.front()->kind() != sm::toplevel_menu_t::kind_t::load_menu) return nullptr;
    return std::dynamic_pointer_cast<sm::save_load_menu_t>(menus.front());
}

// A slot file as the game writes it: a whole header titled `title` and an
// empty body.
std::vector<uint8_t> slot_file(const std::string& title) {
    save_image_t image;
    image.header.sentinel = -1;
    set_field_text(image.header.ProductName, kSaveProductName);
    set_field_text(image.header.title, title);
    const std::vector<uint8_t> raw = serialize_save_image(image);
    DWORD size = 0;
    void* blob = ByteToZip(-1, raw.data(), static_cast<DWORD>(raw.size()), &size);
    const auto* p = static_cast<const uint8_t*>(blob);
    std::vector<uint8_t> out(p, p + size);
    LocalFree(blob);
    return out;
}

std::vector<std::string> listed;  // the titles of slots 1-4 as the load menu shows them

play_t play_open_the_load_menu(driver_t& d) {
    PLAY_UNTIL(d, CProcess::IsTopProcess("Title"), 600);
    for (int i = 0; i < 60; ++i) co_await d.frame();
    for (int try_ = 0; try_ < 4 && !front_load_menu(); ++try_) {
        d.click(640, 410);  // "CONTINUE"
        for (int f = 0; f < 30 && !front_load_menu(); ++f) co_await d.frame();
    }
    PLAY_UNTIL(d, front_load_menu() != nullptr, 120);
    for (int i = 0; i < 5; ++i) co_await d.frame();
    const auto menu = front_load_menu();
    for (int slot = 1; slot <= 4; ++slot) {
        const sm::save_slot_item_t* cell = menu->cell(slot);
        listed.push_back(cell && cell->used && cell->selectable ? cell->title.text : "-");
    }
}

class SavesWithoutSettings : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        setenv("TRELVASH_DEMO_TITLE", "1", 1);
        // Whatever an earlier play in this process listed is not this one's.
        ResetSaveState();
    }
    void TearDown() override {
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        ResetSaveState();
        demo_program_test::TearDown();
    }
};

TEST_F(SavesWithoutSettings, SavesCopiedIntoAFreshDataFolderAreListed) {
    const std::filesystem::path folder = root_.path() / "data" / "dunvel" / "trelvash_27" / "save";
    std::filesystem::create_directories(folder);
    for (int number = 2; number <= 5; ++number) {
        const std::vector<uint8_t> bytes = slot_file("Save " + std::to_string(number));
        std::ofstream(folder / ("save00" + std::to_string(number) + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_FALSE(std::filesystem::exists(root_.path() / "config"));
    listed.clear();
    driver_t driver(&play_open_the_load_menu);
    run(driver, 60 * 60);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(listed, (std::vector<std::string>{"Save 2", "Save 3", "Save 4", "Save 5"}));
}

}  // namespace saves_without_settings_test
