// The start-up's scan of the save folder through the real program: an
// Interrupt slot whose body was set aside by its load and never written
// again comes back from the aside copy at the next start, its stale
// thumbnail gone, before the story reads the slots. The program runs as in
// the end-to-end play (demo_program.h).
#include "demo_program.h"
#include "play_driver.h"

#include "engine/path.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "system/save_data.h"
#include "system/slot_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace save_folder_startup_demo_test {

using namespace playtest;
namespace fs = std::filesystem;

struct save_files_t {
    std::string body, aside, thumbnail;
};

save_files_t save_files() {
    return {platform::native_path(slot_file_path(kInterruptSlot, u".dat")),
            platform::native_path(save_file_path(kInterruptAsideFileNumber)),
            platform::native_path(slot_file_path(kInterruptSlot, u".bmp"))};
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveFolderStartup : public demo_program_test {
protected:
    void TearDown() override {
        platform::testing::capture_debug_output(false);
        demo_program_test::TearDown();
    }
};

TEST_F(SaveFolderStartup, TheInterruptSlotComesBackFromItsAsideCopy) {
    // The load of an Interrupt slot left only its aside copy, and its
    // thumbnail, behind in the program's save folder (the paths as the
    // start-up registers them; the play checks that they agree).
    RegisterPathTables((std::u16string(dunvel::kMakerKeyNameW) + u"\\trelvash_27").c_str());
    const save_files_t files = save_files();
    reset();
    fs::create_directories(fs::path(files.aside).parent_path());
    std::ofstream(files.aside, std::ios::binary) << "aside";
    std::ofstream(files.thumbnail, std::ios::binary) << "old picture";

    platform::testing::capture_debug_output(true);
    (void)platform::testing::take_debug_output();
    bool restored_before_first_frame = false;
    driver_t driver([&](driver_t& d) -> play_t {
        EXPECT_EQ(save_files().body, files.body);
        restored_before_first_frame = fs::exists(files.body);
        co_await d.frame();
    });
    run(driver, 120);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(restored_before_first_frame);
    EXPECT_EQ(contents(files.body), "aside");
    EXPECT_FALSE(fs::exists(files.aside));
    EXPECT_FALSE(fs::exists(files.thumbnail));
    const std::u16string log = platform::testing::take_debug_output();
    EXPECT_EQ(log.find(u"(stand-in)"), std::u16string::npos);
}

}  // namespace save_folder_startup_demo_test
